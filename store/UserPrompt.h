// What the controller asks of the user and of the desktop, declared here so
// that the store does not depend on the window layer: the program sets
// implementations made on its dialog service, tests set scripted ones.
#pragma once
#include <string>

class IUserPrompt {
 public:
  enum Buttons { kOk, kYesNo };
  enum Icon { kIconNone, kIconError, kIconWarning };
  enum Answer { kAnswerOk, kAnswerYes, kAnswerNo };
  virtual ~IUserPrompt() = default;
  // Shows text with the buttons and icon; returns the button pressed.
  virtual Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer defaultAnswer) = 0;
};

class IShell {
 public:
  virtual ~IShell() = default;
  // Opens a document with the program the desktop associates with it.
  virtual bool OpenDocument(const std::string& path) = 0;
};
