/*
 * Puts the notification icon, the popup menu and the descriptor watch on top of Qt. A press on the
 * icon is posted to the owner window by handle, a menu choice reaches the owner as a direct
 * OnCommand call, and a readable descriptor runs a plain callback. One process-wide hook can stand
 * in for the menu on the screen; what it returns passes the same check as a real choice.
 */
#include "platform/ui/shell.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include "platform/ui/qt_internal.h"
#include "platform/ui/testing_hooks.h"

namespace plat::ui {

namespace {
PopupMenuHook g_popup_menu_hook;
}

void SetPopupMenuHook(PopupMenuHook hook) { g_popup_menu_hook = std::move(hook); }

// ---- tray icon

struct TrayIcon::Impl {
  std::unique_ptr<QSystemTrayIcon> icon;
};

TrayIcon::TrayIcon() : m_impl(std::make_unique<Impl>()) {}
TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayIcon::Add(Window& owner, unsigned message, unsigned id, const IconPicture& icon, const std::string& tip) {
  // Kept before the tray check, so that Press still posts to the owner after Add has returned
  // false.
  m_owner = owner.Handle();
  m_message = message;
  m_id = id;
  m_tip = tip;
  if (!Available()) return false;
  QImage image(icon.width, icon.height, QImage::Format_ARGB32);
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      // Row by row: at width 16, pixel (3, 2) is argb[2 * 16 + 3] = argb[35]. Pixels past the end
      // of a short argb become 0, fully transparent.
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(icon.width) + static_cast<size_t>(x);
      image.setPixel(x, y, i < icon.argb.size() ? icon.argb[i] : 0);
    }
  }
  m_impl->icon = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(image)));
  m_impl->icon->setToolTip(ToQString(tip));
  // Capturing this holds because TrayIcon cannot be copied and its destructor drops the icon,
  // which ends the connection. A double click posts directly, since Press only makes the two
  // button-down messages.
  QObject::connect(m_impl->icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Context) Press(MouseButton::Right);
    if (r == QSystemTrayIcon::Trigger) Press(MouseButton::Left);
    if (r == QSystemTrayIcon::DoubleClick) Post(m_owner, m_message, m_id, kWmLButtonDblClk);
  });
  m_impl->icon->show();
  return true;
}

void TrayIcon::Remove() {
  if (m_impl->icon) {
    m_impl->icon->hide();
    m_impl->icon.reset();
  }
}

bool TrayIcon::Shown() const { return m_impl->icon && m_impl->icon->isVisible(); }

void TrayIcon::Press(MouseButton button) {
  Post(m_owner, m_message, m_id, button == MouseButton::Right ? kWmRButtonDown : kWmLButtonDown);
}

// ---- popup menu

PopupMenu::PopupMenu(std::string title, std::vector<MenuItem> items)
    : m_title(std::move(title)), m_items(std::move(items)) {}
PopupMenu::~PopupMenu() = default;

void PopupMenu::EnableItem(int position, bool enable) {
  if (position >= 0 && position < static_cast<int>(m_items.size())) m_items[position].enabled = enable;
}

bool PopupMenu::IsItemEnabled(int position) const {
  return position >= 0 && position < static_cast<int>(m_items.size()) && m_items[position].enabled;
}

int PopupMenu::TrackAtCursor(Window& owner) {
  int chosen = 0;
  if (g_popup_menu_hook) {
    chosen = g_popup_menu_hook(*this);
  } else {
    QMenu menu(ToQString(m_title));
    std::vector<std::pair<QAction*, int>> actions;
    for (const MenuItem& item : m_items) {
      // Id 0 marks a separator; it is also the result for no choice, so no real item may use it.
      if (item.id == 0) {
        menu.addSeparator();
        continue;
      }
      QAction* a = menu.addAction(ToQString(item.text));
      a->setEnabled(item.enabled);
      actions.emplace_back(a, item.id);
    }
    // exec runs its own event loop and returns null when the menu is left without a choice; no
    // stored action is null, so chosen then stays 0.
    QAction* picked = menu.exec(QCursor::pos());
    for (auto& [a, id] : actions) {
      if (a == picked) chosen = id;
    }
  }
  bool allowed = false;
  // A hook may return any number, so the id is checked against the items: a grayed, unknown or
  // zero id ends as 0 without an OnCommand.
  for (const MenuItem& item : m_items) allowed |= item.id == chosen && item.id != 0 && item.enabled;
  if (!allowed) return 0;
  // As the system sends the command: once the menu has gone.
  owner.OnCommand(chosen, 0);
  return chosen;
}

// ---- descriptor watch

struct FdWatch::Impl {
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void()> readable;
};

FdWatch::FdWatch(int fd, std::function<void()> readable) : m_impl(std::make_unique<Impl>()) {
  m_impl->readable = std::move(readable);
  // A negative descriptor leaves the watch idle: there is no notifier and the callback never runs.
  if (fd < 0) return;
  m_impl->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  Impl* impl = m_impl.get();
  QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, [impl] {
    if (impl->readable) impl->readable();
  });
}

FdWatch::~FdWatch() {
  // Only the watching stops; the descriptor is not closed and stays the caller's.
  if (m_impl->notifier) m_impl->notifier->setEnabled(false);
}

}  // namespace plat::ui
