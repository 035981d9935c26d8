// Popup menus: a list of entries shown at a screen point, the chosen entry's
// command id returned (as TrackPopupMenu with TPM_RETURNCMD). Entry texts are
// CP932; "&" marks the mnemonic letter.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace plat::ui {

class Window;

struct MenuItem {
  int id = 0;            // 0: a separator
  std::string text;      // CP932
  bool enabled = true;   // a grayed entry is shown but never chosen
};

// Shows the menu until an entry is chosen or the menu is dismissed; the
// entry's id, or 0.
unsigned TrackPopupMenu(Window* owner, Point screen, const std::vector<MenuItem>& items);

// For tests: the hook answers in place of the user (the menu is not shown).
using MenuHook = std::function<unsigned(const std::vector<MenuItem>& items, Point screen)>;
void SetMenuHook(MenuHook hook);

}  // namespace plat::ui
