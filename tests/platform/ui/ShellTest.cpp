// What the window layer offers of the shell: the tray icon's presses as posted notifications, popup
// menus with grayed items, and a descriptor watched from the program's loop
// and from inside a modal dialog.
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/shell.h"
#include "tests/platform/ui/UiFixture.h"

namespace {

namespace t = plat::ui::testing;
using namespace plat::ui;

class Owner : public Window {
 public:
  void OnMessage(unsigned msg, uintptr_t w, intptr_t l) override { posted.push_back({msg, w, l}); }
  void OnCommand(int id, int code) override { commands.push_back({id, code}); }
  struct Posted {
    unsigned msg;
    uintptr_t w;
    intptr_t l;
  };
  std::vector<Posted> posted;
  std::vector<std::pair<int, int>> commands;
};

TEST_F(UiTest, TrayPressesArePostedAsNotifications) {
  Owner owner;
  ASSERT_TRUE(owner.Create(nullptr, Rect{0, 0, 100, 100}, 0));
  TrayIcon tray;
  IconPicture icon{2, 2, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}};
  // Offscreen there is no notification area: nothing is shown, presses
  // still reach the owner as the notification would.
  EXPECT_EQ(tray.Add(owner, kWmApp + 1002, 0, icon, "Tidewell"), TrayIcon::Available());
  EXPECT_EQ(tray.Tip(), "Tidewell");
  tray.Press(MouseButton::Right);
  tray.Press(MouseButton::Left);
  ASSERT_TRUE(t::WaitFor([&] { return owner.posted.size() == 2; }));
  EXPECT_EQ(owner.posted[0].msg, kWmApp + 1002);
  EXPECT_EQ(owner.posted[0].l, kWmRButtonDown);
  EXPECT_EQ(owner.posted[1].l, kWmLButtonDown);
  tray.Remove();
  EXPECT_FALSE(tray.Shown());
}

TEST_F(UiTest, PopupMenuGraysByPositionAndSendsTheChosenCommand) {
  Owner owner;
  ASSERT_TRUE(owner.Create(nullptr, Rect{0, 0, 100, 100}, 0));
  PopupMenu menu("popup", {{32773, "show"}, {32775, "settings"}, {32774, "exit"}});
  t::MenuDrivers drivers;
  drivers.Expect([](PopupMenu& m) {
    EXPECT_TRUE(m.IsItemEnabled(0));
    return 32775;
  });
  EXPECT_EQ(menu.TrackAtCursor(owner), 32775);
  ASSERT_EQ(owner.commands.size(), 1u);
  EXPECT_EQ(owner.commands[0], std::make_pair(32775, 0));

  menu.EnableItem(1, false);
  menu.EnableItem(2, false);
  drivers.Expect([](PopupMenu& m) {
    EXPECT_FALSE(m.IsItemEnabled(1));
    EXPECT_FALSE(m.IsItemEnabled(2));
    return 32774;  // a grayed item cannot be chosen
  });
  drivers.Expect([](PopupMenu&) { return 0; });  // left without a choice
  EXPECT_EQ(menu.TrackAtCursor(owner), 0);
  EXPECT_EQ(menu.TrackAtCursor(owner), 0);
  EXPECT_EQ(owner.commands.size(), 1u);
}

TEST_F(UiTest, WatchedDescriptorIsServedInsideModalLoops) {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(fd, 0);
  int calls = 0;
  FdWatch watch(fd, [&] {
    uint64_t v;
    if (read(fd, &v, sizeof v) == sizeof v) ++calls;
  });
  uint64_t one = 1;
  ASSERT_EQ(write(fd, &one, sizeof one), 8);
  ASSERT_TRUE(t::WaitFor([&] { return calls == 1; }));

  DialogTemplate tpl;
  tpl.width = 100;
  tpl.height = 50;
  tpl.caption = "modal";
  tpl.controls = {{1, ControlKind::Button, "OK", Rect{10, 10, 60, 24}, 0}};
  Dialog dialog(tpl);
  t::ModalDrivers drivers;
  drivers.Expect([&](Dialog& d) {
    ASSERT_EQ(write(fd, &one, sizeof one), 8);
    EXPECT_TRUE(t::WaitFor([&] { return calls == 2; })) << "not served while the dialog runs";
    d.EndDialog(1);
  });
  EXPECT_EQ(dialog.DoModal(), 1);
  close(fd);
}

}  // namespace
