// What a program that lives behind a notification-area icon needs of the
// shell: the icon with its tip, whose mouse presses are posted to a window
// as the system's notification message does; a popup menu opened at the
// cursor, its items grayed by position; and a descriptor watched by the
// event loop, so that events another part of the program queues are taken
// on the user-interface thread, also while a message box, a modal dialog or
// a popup menu runs its own loop.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace plat::ui {

// Mouse messages carried in the lparam of a tray notification.
enum : intptr_t { kWmLButtonDown = 0x0201, kWmLButtonDblClk = 0x0203, kWmRButtonDown = 0x0204 };

// An icon picture: width x height pixels, 0xAARRGGBB, rows top down.
struct IconPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();  // removes the icon
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Whether the desktop has a notification area (never offscreen).
  static bool Available();
  // Shows the icon; each press on it posts (message, id, kWm*ButtonDown) to
  // the owner. False (nothing shown) without a notification area.
  bool Add(Window& owner, unsigned message, unsigned id, const IconPicture& icon, const std::string& tip);
  void Remove();
  bool Shown() const;
  std::string Tip() const { return m_tip; }
  // Posts what a press of the button would post (tests, and without a tray).
  void Press(MouseButton button);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  WindowHandle m_owner = 0;
  unsigned m_message = 0;
  unsigned m_id = 0;
  std::string m_tip;
};

class PopupMenu {
 public:
  PopupMenu(std::string title, std::vector<MenuItem> items);
  ~PopupMenu();
  // Grays or enables the item at a position (0-based, separators count).
  void EnableItem(int position, bool enable);
  bool IsItemEnabled(int position) const;
  const std::vector<MenuItem>& Items() const { return m_items; }
  // Opens the menu at the cursor and runs until the user chooses or leaves
  // it; a chosen item reaches the owner as OnCommand(id, 0) after the menu
  // closed. Returns the id chosen, 0 for none. A grayed item is never chosen.
  int TrackAtCursor(Window& owner);

 private:
  std::string m_title;
  std::vector<MenuItem> m_items;
};

// Calls back on the user-interface thread whenever the descriptor is
// readable, from the program's loop and from every loop that runs inside it.
class FdWatch {
 public:
  FdWatch(int fd, std::function<void()> readable);
  ~FdWatch();
  FdWatch(const FdWatch&) = delete;
  FdWatch& operator=(const FdWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace plat::ui
