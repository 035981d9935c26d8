// The base of the main window, its panels and pages and the three workflow
// dialogs: Enter and Escape go to the focused control as ordinary keys and
// never end a page, a panel or one of those dialogs.
#pragma once
#include "platform/ui/dialog.h"

class QuintaraDialog : public plat::ui::Dialog {
 public:
  using plat::ui::Dialog::Dialog;
  bool PreTranslateKey(const plat::ui::KeyMessage& key) override;
};
