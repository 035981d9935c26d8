#include "ui/QuintaraDialog.h"

bool QuintaraDialog::PreTranslateKey(const plat::ui::KeyMessage& key) {
  // Not handled here, so the focused control gets the key and no dialog
  // handling ever sees it.
  if (key.down && (key.vk == plat::ui::kVkReturn || key.vk == plat::ui::kVkEscape)) return false;
  return plat::ui::Dialog::PreTranslateKey(key);
}
