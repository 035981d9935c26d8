// The application's message box as a service: the window layer installs the
// real dialog, tests install scripted answers. With no handler installed the
// text goes to standard error and the default answer is returned.
#pragma once
#include <functional>
#include <string>

namespace plat {

enum : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbDefButton2 = 0x100,  // the second button is the default one
};

enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// text and caption are CP932; returns the button pressed.
using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

int MessageBox(const std::string& text, const std::string& caption, unsigned type);
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace plat
