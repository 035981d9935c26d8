/*
 * Shows a popup menu at a screen point by building a temporary QMenu from the entries and running
 * it until it closes, unless a hook is set, whose answer is returned instead.
 */
#include "platform/ui/menu.h"

#include <QAction>
#include <QMenu>

#include "platform/ui/qt_internal.h"

namespace plat::ui {

namespace {
MenuHook g_menu_hook;
}

void SetMenuHook(MenuHook hook) { g_menu_hook = std::move(hook); }

unsigned TrackPopupMenu(Window* owner, Point screen, const std::vector<MenuItem>& items) {
  if (g_menu_hook) return g_menu_hook(items, screen);
  // Without an existing owner the menu simply has no parent.
  QWidget* parent = (owner != nullptr && owner->Exists()) ? owner->impl()->widget.data() : nullptr;
  QMenu menu(parent);
  for (const MenuItem& item : items) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(ToQString(item.text));
    a->setData(item.id);
    a->setEnabled(item.enabled);
  }
  QAction* chosen = menu.exec(QPoint(screen.x, screen.y));
  return chosen != nullptr ? chosen->data().toUInt() : 0u;
}

}  // namespace plat::ui
