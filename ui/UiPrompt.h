// The controller's prompts and shell on the window layer's service: message
// boxes captioned "Quintara", documents opened through the service's
// document opening (never a shell command line).
#pragma once
#include "store/UserPrompt.h"

namespace plat::ui {
class Window;
}

class UiUserPrompt : public IUserPrompt {
 public:
  explicit UiUserPrompt(plat::ui::Window* owner = nullptr) : m_owner(owner) {}
  void SetOwner(plat::ui::Window* owner) { m_owner = owner; }
  Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer defaultAnswer) override;

 private:
  plat::ui::Window* m_owner;
};

class UiShell : public IShell {
 public:
  bool OpenDocument(const std::string& path) override;
};
