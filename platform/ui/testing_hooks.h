// Hooks the test helpers (platform_ui_testing) set; the program never does.
#pragma once
#include <functional>

namespace plat::ui {

class Dialog;
class PopupMenu;

// Called inside DoModal once the dialog is shown and initialised; it plays
// the user. When it returns with the dialog still running, the dialog ends
// with 2.
using ModalHook = std::function<void(Dialog&)>;
void SetModalHook(ModalHook hook);

// Called in place of the menu's own loop; returns the id the user chose
// (0 for none).
using PopupMenuHook = std::function<int(PopupMenu&)>;
void SetPopupMenuHook(PopupMenuHook hook);

}  // namespace plat::ui
