/*
 * Drives dialogs, controls, report lists, splitters and the UI service with simulated input and
 * checks what they notify, draw and return. Dialogs are built from templates, and overridden
 * handlers write what they receive into vectors, which the tests compare as sequences because the
 * order of notifications matters. Modal loops and message boxes are answered by ModalDrivers and
 * ScriptedUi, which must be given their answers before the call and report missing or unused ones
 * as failures. Where work may still be queued, ProcessEvents runs before sizes, pixels or
 * notifications are read.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "platform/sys/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/report_list.h"
#include "platform/ui/service.h"
#include "platform/ui/splitter.h"

using namespace plat::ui;
namespace t = plat::ui::testing;

namespace {

// Numbers must read the C way even in a UTF-8 locale; set before the
// toolkit starts in this binary.
const bool kLocaleSet = [] {
  // LC_ALL overrides the other locale variables, and the last argument replaces a value already
  // set. As the initialiser of a namespace-level constant this runs before main.
  setenv("LC_ALL", "C.UTF-8", 1);
  return true;
}();

// The tests depend on these ids: 10 and 11 are edits, 12 is the combo box, 13 the button that ends
// a Traced dialog and 14 a label. Rectangles are in dialog units, not pixels.
DialogTemplate Sample(unsigned style = kDialogCaption) {
  DialogTemplate d;
  d.width = 200;
  d.height = 120;
  d.caption = "設定";
  d.style = style;
  d.controls = {
      {10, ControlKind::Edit, "", Rect{4, 4, 100, 16}, 0},
      {11, ControlKind::Edit, "", Rect{4, 20, 100, 32}, 0},
      {12, ControlKind::ComboBox, "", Rect{4, 36, 100, 90}, 0},
      {13, ControlKind::Button, "OK", Rect{110, 100, 150, 114}, 0},
      {14, ControlKind::Static, "ラベル", Rect{110, 4, 190, 14}, 0},
  };
  return d;
}

// Records each command in order and counts the colour questions per control. It gives red text to
// edit 11, ends with 1 when button 13 is clicked, and can take the Tab key before the dialog sees
// it.
class Traced : public Dialog {
 public:
  explicit Traced(DialogTemplate t) : Dialog(std::move(t)) {}
  void OnCommand(int id, int code) override {
    commands.push_back({id, code});
    if (id == 13 && code == kBnClicked) EndDialog(1);
  }
  std::optional<CtlColor> OnCtlColor(int id) override {
    // Counted before the answer is chosen, so controls that get no colour are counted as well. A
    // first question starts from 0.
    ++asked[id];
    // The text colour is set; kNoColour leaves the background unspecified.
    if (id == 11) return CtlColor{Rgb(255, 0, 0), kNoColour};
    return std::nullopt;
  }
  bool PreTranslateKey(const KeyMessage& key) override {
    // Returning true takes the key away from the dialog's own handling. Other keys, and Tab while
    // the flag is off, go to the base class.
    if (eat_tab && key.down && key.vk == kVkTab) return true;
    return Dialog::PreTranslateKey(key);
  }
  std::vector<std::pair<int, int>> commands;
  std::map<int, int> asked;
  bool eat_tab = false;
};

}  // namespace

TEST_F(UiTest, TemplateUnitsBecomePixelsFromTheFontsBaseUnits) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  Traced d(Sample());
  ASSERT_TRUE(d.CreateChild(&top));
  // The base units depend on the font found at run time, so the expected pixels are worked out
  // from them and not written as fixed numbers.
  const Size base = d.BaseUnits();
  EXPECT_GT(base.cx, 3);
  EXPECT_GT(base.cy, 10);
  EXPECT_EQ(d.Template().width, 200) << "the template size stays readable";
  const Rect client = d.GetClientRect();
  // A base unit is 4 dialog units wide and 8 high, and half the divisor is added to round. With
  // base units of 6 by 13 this gives 1202 / 4 = 300 and 1564 / 8 = 195.
  EXPECT_EQ(client.right, (200 * base.cx + 2) / 4);
  EXPECT_EQ(client.bottom, (120 * base.cy + 4) / 8);
  const Rect edit = d.GetItem(11)->GetWindowRect();
  const Rect want = d.MapDialogRect(Rect{4, 20, 100, 32});
  EXPECT_EQ(edit.left, want.left);
  EXPECT_EQ(edit.top, want.top);
  EXPECT_EQ(edit.right, want.right);
  EXPECT_EQ(edit.bottom, want.bottom);
  EXPECT_EQ(d.GetItem(99), nullptr);
  // Item 10 exists but is an edit; asking for the wrong kind gives null, just as an unknown id
  // does.
  EXPECT_EQ(d.GetItemAs<ComboBox>(10), nullptr);
  EXPECT_NE(d.GetItemAs<ComboBox>(12), nullptr);

  // A dialog without a sizing border is still sized by the program.
  Dialog top_level(Sample());
  ASSERT_TRUE(top_level.CreateModeless());
  top_level.Move(0, 0, 600, 400);
  // The client area gets the full size passed to Move, so the caption takes nothing from it.
  EXPECT_EQ(top_level.GetClientRect().right, 600);
  EXPECT_EQ(top_level.GetClientRect().bottom, 400);

  DialogTemplate twice = Sample();
  // Id 11 already belongs to the second edit of the sample.
  twice.controls.push_back({11, ControlKind::Button, "x", Rect{0, 0, 1, 1}, 0});
  Dialog bad(twice);
  EXPECT_FALSE(bad.CreateChild(&top)) << "an id used twice fails the template";
}

TEST_F(UiTest, EnterAndEscapeEndOnlyTheAboutBox) {
  t::ModalDrivers drivers;
  // The driver runs inside DoModal, so it has to be registered before that call.
  drivers.Expect([](Dialog& d) {
    Control* edit = d.GetItem(10);
    edit->SetFocus();
    t::Key(*edit, kVkReturn);
    t::Key(*edit, kVkEscape);
    // Escape goes to the dialog itself as well, since a key can arrive there without passing
    // through a control.
    t::Key(d, kVkEscape);
    EXPECT_TRUE(d.InModal()) << "Enter and Escape closed a dialog";
    // The click reaches Traced::OnCommand, which calls EndDialog(1), and that is the value DoModal
    // returns.
    t::ClickButton(*d.GetItem(13));
  });
  Traced d(Sample());
  EXPECT_EQ(d.DoModal(), 1);
  // Shows that the driver really ran; otherwise the checks inside it would be skipped without
  // notice.
  EXPECT_EQ(drivers.Runs(), 1);

  struct Case {
    unsigned vk;
    int result;
  } cases[] = {{kVkReturn, 1}, {kVkEscape, 2}};
  for (const Case& c : cases) {
    // Capturing c by reference is sound because the driver runs within this pass of the loop,
    // during DoModal below.
    drivers.Expect([&c](Dialog& about) { t::Key(about, c.vk); });
    Dialog about(Sample(kDialogCaption | kDialogAboutBox));
    EXPECT_EQ(about.DoModal(), c.result);
  }
  // The close box ends with 2.
  drivers.Expect([](Dialog& d) { d.OnClose(); });
  Dialog closing(Sample());
  EXPECT_EQ(closing.DoModal(), 2);
}

// A dialog that changes its size in its initialisation and keeps its place
// is placed again for its new size: centred over its owner, inside the work
// area; one that moves itself stays where it went.
TEST_F(UiTest, ADialogResizedInItsInitialisationIsPlacedAgain) {
  // Resizes itself in OnInitDialog. Without a point it passes its current corner to Move, which
  // counts as keeping its place; with a point it counts as having moved itself.
  class Growing : public Dialog {
   public:
    Growing(Size to, std::optional<Point> at) : Dialog(Sample()), m_to(to), m_at(at) {}
    bool OnInitDialog() override {
      const Rect w = GetWindowRect();
      const Point p = m_at.value_or(Point{w.left, w.top});
      Move(p.x, p.y, m_to.cx, m_to.cy);
      return true;
    }

   private:
    Size m_to;
    std::optional<Point> m_at;
  };
  const Rect work = Ui().WorkArea();
  // A window manager's frame (the offscreen one draws 2 pixels) may take a
  // few pixels at the edges.
  const int frame = 4;
  // The four outcomes: centred over the owner and inside the work area, just inside it, top-left
  // corner visible because the rest cannot fit, or exactly where the dialog put itself.
  enum Want { kCentred, kInside, kTopLeftShown, kWhereItWent };
  struct Case {
    const char* name;
    Rect owner;
    Size to;
    std::optional<Point> at;
    Want want;
  };
  // In the bottom-right case the owner's centre is 150 pixels from the right edge, while a dialog
  // 600 wide reaches 300 to each side. Centring alone would push it 150 pixels out of the work
  // area, so it has to be shifted back.
  const std::vector<Case> cases = {
      {"grown over a full-screen owner", work, {1018, 626}, std::nullopt, kCentred},
      {"grown over an owner in the bottom-right corner",
       Rect{work.right - 300, work.bottom - 200, work.right, work.bottom}, {600, 400}, std::nullopt, kInside},
      {"grown over an owner in the top-left corner",
       Rect{work.left, work.top, work.left + 100, work.top + 100}, {600, 400}, std::nullopt, kInside},
      {"grown beyond the work area", work, {work.Width() + 50, work.Height() + 50}, std::nullopt,
       kTopLeftShown},
      {"moved by itself", work, {300, 200}, Point{work.left + 7, work.top + 9}, kWhereItWent},
  };
  for (const Case& c : cases) {
    Window owner;
    ASSERT_TRUE(owner.Create(nullptr, c.owner, kStyleVisible));
    // Shared by the modal and the modeless run, so both ways of opening a dialog must place it
    // alike.
    auto check = [&](Dialog& d) {
      const Rect r = d.GetWindowRect();
      const Rect o = owner.GetWindowRect();
      EXPECT_EQ(r.Width(), c.to.cx) << c.name;
      switch (c.want) {
        case kCentred:
          // Left plus right is twice the centre, which avoids halving. The tolerance of 1 allows
          // for an odd difference in width: a dialog of 301 over an owner of 600 can only be
          // centred to half a pixel.
          EXPECT_NEAR(r.left + r.right, o.left + o.right, 1) << c.name;
          EXPECT_NEAR(r.top + r.bottom, o.top + o.bottom, 1) << c.name;
          // A centred dialog must also lie inside the work area, so it goes through the next
          // checks too.
          [[fallthrough]];
        case kInside:
          EXPECT_GE(r.left, work.left) << c.name;
          EXPECT_GE(r.top, work.top) << c.name;
          EXPECT_LE(r.right, work.right) << c.name;
          EXPECT_LE(r.bottom, work.bottom) << c.name;
          break;
        case kTopLeftShown:
          // The dialog is 50 pixels larger than the work area both ways, so right and bottom are
          // not checked; the corner with the start of the caption must stay in view.
          EXPECT_NEAR(r.left, work.left, frame) << c.name;
          EXPECT_NEAR(r.top, work.top, frame) << c.name;
          break;
        case kWhereItWent:
          // Compared exactly, without the frame allowance: 7 and 9 are the offsets given in the
          // case.
          EXPECT_EQ(r.left, work.left + 7) << c.name;
          EXPECT_EQ(r.top, work.top + 9) << c.name;
          break;
      }
    };
    t::ModalDrivers drivers;
    drivers.Expect([&check](Dialog& d) { check(d); });
    Growing modal(c.to, c.at);
    modal.DoModal(&owner);
    Growing modeless(c.to, c.at);
    ASSERT_TRUE(modeless.CreateModeless(&owner));
    check(modeless);
  }
  // Without an owner a dialog places itself (the programs' main windows).
  Growing main(Size{400, 300}, std::nullopt);
  ASSERT_TRUE(main.CreateModeless());
  const Rect r = main.GetWindowRect();
  // No centring takes place here: the dialog stays near the screen's origin although it was
  // resized.
  EXPECT_NEAR(r.left, 0, frame);
  EXPECT_NEAR(r.top, 0, frame);
  EXPECT_EQ(r.Width(), 400);
}

TEST_F(UiTest, AModalDialogWithoutADriverFailsInsteadOfBlocking) {
  // Passes if the block raises exactly one non-fatal failure and its text contains the given
  // words. The check on DoModal counts as well: a result other than 2 would be a second failure.
  EXPECT_NONFATAL_FAILURE(
      {
        t::ModalDrivers drivers;
        Dialog d(Sample());
        EXPECT_EQ(d.DoModal(), 2);
      },
      "no driver registered");
  // No dialog is run, so the failure has to come when the drivers go out of scope at the end of
  // the block.
  EXPECT_NONFATAL_FAILURE(
      {
        t::ModalDrivers drivers;
        drivers.Expect([](Dialog&) {});
      },
      "left unused");
}

TEST_F(UiTest, Cp932TextThroughControls) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  Traced d(Sample());
  ASSERT_TRUE(d.CreateChild(&top));
  Control* edit = d.GetItem(10);
  // Trail bytes 0x5C and 0x7C, and bytes that are no CP932 at all.
  const std::string texts[] = {"表示ソフト", "ポ|\\", std::string("a\x81\x20z\xFD", 5), ""};
  for (const std::string& s : texts) {
    // Bytes that are no valid text must come back unchanged as well, so a control cannot simply
    // convert to Unicode and back with replacement characters.
    edit->SetText(s);
    EXPECT_EQ(edit->GetText(), s);
  }
  edit->SetText("");
  // Goes through the keyboard input path, which converts separately from SetText.
  t::TypeText(*edit, "装置ソ");
  EXPECT_EQ(edit->GetText(), "装置ソ");
  // What the user types that CP932 cannot hold reads back as "?".
  edit->SetText("");
  t::TypeUtf8(*edit, "a\xF0\x9F\x98\x80\xE8\xA1\xA8");  // a, an emoji, 表
  // The emoji takes four bytes in UTF-8 and two units in UTF-16, yet becomes a single question
  // mark.
  EXPECT_EQ(edit->GetText(), "a?表");
  edit->SetTextW(u"\u53D7\u4FE1 PortNo.");  // UTF-16 window code
  EXPECT_EQ(edit->GetText(), "受信 PortNo.");
  EXPECT_EQ(edit->GetTextW(), u"\u53D7\u4FE1 PortNo.");
  auto* combo = d.GetItemAs<ComboBox>(12);
  combo->AddString("受入試験");
  // The length is given so that the text ends in a lead byte without its trail byte. The check
  // below fixes just the three letters before it.
  combo->AddString(std::string("bad\x81", 4));
  // Adding strings selects nothing; the selection stays at -1 until it is set.
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->GetLBText(0), "受入試験");
  EXPECT_EQ(combo->GetLBText(1).substr(0, 3), "bad");
  // An index past the end gives an empty string.
  EXPECT_EQ(combo->GetLBText(5), "");
  // The program's numbers are the C locale's, whatever the environment.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char buf[32];
  // A locale with a decimal comma would print "1,50" and spoil numbers the program writes or
  // reads.
  std::snprintf(buf, sizeof buf, "%.2f", 1.5);
  EXPECT_STREQ(buf, "1.50");
}

TEST_F(UiTest, ControlColoursAreAskedAgainAfterEachChange) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  Traced d(Sample());
  ASSERT_TRUE(d.CreateChild(&top));
  EXPECT_EQ(d.asked[11], 1) << "asked at creation";
  d.GetItem(11)->SetText("x");
  // The count is taken afresh after SetText, since one change may lead to more than one question.
  // The typing below is then measured against this value.
  const int after_text = d.asked[11];
  EXPECT_GE(after_text, 2);
  t::TypeText(*d.GetItem(11), "y");
  EXPECT_GT(d.asked[11], after_text);
  const int before = d.asked[12];
  auto* combo = d.GetItemAs<ComboBox>(12);
  combo->AddString("a");
  combo->AddString("b");
  combo->SetCurSel(1);
  t::ChooseComboItem(*combo, 0);
  // Two added strings, the selection set by the program and the one chosen by the user make four
  // changes, with at least one question for each.
  EXPECT_GE(d.asked[12], before + 4);
  EXPECT_EQ(d.commands.back(), (std::pair<int, int>{12, kCbnSelChange}));
  // The colour given is applied: the edit's text is red.
  d.GetItem(11)->SetText("■■■");
  auto shot = d.GetItem(11)->CaptureClient();
  int red = 0;
  for (int y = 0; y < shot->Height(); ++y) {
    // The comparison adds 1 for a match and 0 otherwise.
    for (int x = 0; x < shot->Width(); ++x) red += t::PixelAt(*shot, x, y) == Rgb(255, 0, 0);
  }
  EXPECT_GT(red, 10);
}

// A drop-down list shows the background its dialog gives as a flat fill,
// and changes with the next answer.
TEST_F(UiTest, ADropDownListTakesItsBackgroundColour) {
  struct Coloured : Dialog {
    using Dialog::Dialog;
    std::optional<CtlColor> OnCtlColor(int id) override {
      // Gives combo box 12 the background held in the member, so a test can change the answer
      // while the dialog is open.
      if (id == 12) return CtlColor{kNoColour, colour};
      return std::nullopt;
    }
    Colour colour = Rgb(171, 225, 250);
  } d(Sample());
  ASSERT_TRUE(d.CreateModeless());
  auto* combo = d.GetItemAs<ComboBox>(12);
  combo->AddString("a");
  combo->SetCurSel(0);
  // The first colour equals the member's default; the second shows that an earlier answer is not
  // kept.
  for (Colour c : {Rgb(171, 225, 250), Rgb(255, 192, 0)}) {
    d.colour = c;
    // Changing the member alone tells the control nothing, so the question has to be asked again
    // and the repaint processed before the picture is taken.
    d.RefreshCtlColor(12);
    t::ProcessEvents();
    auto shot = combo->CaptureClient();
    ASSERT_TRUE(shot);
    // The middle of the box lies clear of the single letter shown in it, so this pixel is
    // background.
    EXPECT_EQ(t::PixelAt(*shot, shot->Width() / 2, shot->Height() / 2), c);
  }
  d.Destroy();
}

TEST_F(UiTest, APreTranslationHookCanTakeTab) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  Traced d(Sample());
  ASSERT_TRUE(d.CreateChild(&top));
  Control* first = d.GetItem(10);
  first->SetFocus();
  ASSERT_TRUE(first->HasFocus());
  d.eat_tab = true;
  // The focus stays put because PreTranslateKey returns true. The same key with the flag off then
  // moves it, which proves that the hook made the difference.
  t::Key(*first, kVkTab);
  EXPECT_TRUE(first->HasFocus()) << "the hook took Tab";
  d.eat_tab = false;
  t::Key(*first, kVkTab);
  EXPECT_FALSE(first->HasFocus()) << "without the hook Tab moves the focus";
}

TEST_F(UiTest, ComboCloseUpIsNotified) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  Traced d(Sample());
  ASSERT_TRUE(d.CreateChild(&top));
  auto* combo = d.GetItemAs<ComboBox>(12);
  combo->AddString("a");
  combo->ShowDropDown(true);
  combo->ShowDropDown(false);
  // The close-up notice may still be queued, so events are processed before the commands are read.
  t::ProcessEvents();
  ASSERT_GE(d.commands.size(), 2u);
  // Opening must come first and closing last; whatever is reported between them is left open.
  EXPECT_EQ(d.commands.front(), (std::pair<int, int>{12, kCbnDropDown}));
  EXPECT_EQ(d.commands.back(), (std::pair<int, int>{12, kCbnCloseUp}));
}

// ---- report list

namespace {
// A list that stores no texts: each one is made from row and column when asked for. Notifications
// go into one trace, so the order of state changes and double clicks can be compared.
class OwnerList : public ReportList {
 public:
  std::vector<std::string> trace;
  std::string OnGetItemText(int row, int column) override {
    return "r" + std::to_string(row) + "c" + std::to_string(column);
  }
  void OnItemChanged(const ItemChange& c) override {
    // Reads as row:old>new, with the states as bit sums. "1:0>3" says that row 1 went from nothing
    // to selected and focused at once.
    trace.push_back(std::to_string(c.row) + ":" + std::to_string(c.old_state) + ">" +
                    std::to_string(c.new_state));
  }
  void OnDblClick(int row, int column) override {
    trace.push_back("dbl " + std::to_string(row) + "," + std::to_string(column));
  }
  bool OnPaintCell(Painter& p, const CellPaint& cell) override {
    // Paints one cell itself; returning false leaves the others to the list's own drawing.
    if (cell.row != 1 || cell.column != 1) return false;
    p.FillRect(cell.rect, Rgb(0, 200, 0));
    return true;
  }
};

class ListHost : public Dialog {
 public:
  ListHost()
      : Dialog(DialogTemplate{300, 200, "list", "MS UI Gothic", 9, kDialogCaption,
                              {{20, ControlKind::ReportList, "", Rect{0, 0, 280, 180},
                                kCtlOwnerData}}}) {
    // Ties the member to template id 20, so that creating the dialog uses this object and
    // GetItem(20) returns its address.
    Bind(20, list);
  }
  OwnerList list;
};
}  // namespace

TEST_F(UiTest, ReportListNotifiesInTheSystemOrder) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  ListHost host;
  ASSERT_TRUE(host.CreateChild(&top));
  OwnerList& l = host.list;
  ASSERT_EQ(host.GetItem(20), &l);
  l.InsertColumn(0, "番号", 60);
  l.InsertColumn(1, "名前", 120, 1);
  // Just the number of rows is given; the texts come from OnGetItemText.
  l.SetItemCount(5);
  EXPECT_EQ(l.GetItemText(3, 1), "r3c1");
  EXPECT_EQ(l.GetColumnTitle(0), "番号");
  EXPECT_EQ(l.GetColumnWidth(1), 120);
  t::ProcessEvents();

  const Rect r1 = l.GetSubItemRect(1, 0);
  const Rect r3 = l.GetSubItemRect(3, 0);
  // A few pixels in from the left and halfway down, which hits the row whatever height the font
  // gives it.
  t::Click(l, Point{r1.left + 5, (r1.top + r1.bottom) / 2});
  EXPECT_EQ(l.trace, (std::vector<std::string>{"1:0>3"}));
  l.trace.clear();
  t::Click(l, Point{r3.left + 5, (r3.top + r3.bottom) / 2});
  EXPECT_EQ(l.trace, (std::vector<std::string>{"1:3>0", "3:0>3"}))
      << "old row cleared first, then the new row selected and focused in one change";
  l.trace.clear();
  t::Click(l, Point{r1.left + 5, (r1.top + r1.bottom) / 2});
  t::DoubleClickEvent(l, Point{r1.left + 5, (r1.top + r1.bottom) / 2});
  EXPECT_EQ(l.trace.back(), "dbl 1,0");
  EXPECT_EQ(l.GetSelectedCount(), 1);
  // The search begins after the given row, so -1 includes row 0.
  EXPECT_EQ(l.GetNextItem(-1, kLvisSelected), 1);

  l.trace.clear();
  // Row -1 addresses all rows. The mask names the bits to change and the new value clears them; of
  // the five rows just row 1 had them set.
  l.SetItemState(-1, 0, kLvisSelected | kLvisFocused);
  EXPECT_EQ(l.trace, (std::vector<std::string>{"1:3>0"})) << "only rows that change report";
  // The mask holds the selected bit alone, so row 4 becomes selected without taking the focus.
  l.SetItemState(4, kLvisSelected, kLvisSelected);
  EXPECT_EQ(l.GetItemState(4, kLvisSelected | kLvisFocused), kLvisSelected);

  l.SetSortMark(1, false);
  EXPECT_EQ(l.SortMarkColumn(), 1);
  // The paint hook drew cell (1, 1).
  auto shot = l.CaptureClient();
  const Rect c11 = l.GetSubItemRect(1, 1);
  // The hook fills the whole cell, so a point near its top-left corner is green. The next check
  // looks three pixels below the cell, in row 2, where the green must not appear.
  EXPECT_EQ(t::PixelAt(*shot, c11.left + 3, c11.top + 3), Rgb(0, 200, 0));
  EXPECT_NE(t::PixelAt(*shot, c11.left + 3, c11.bottom + 3), Rgb(0, 200, 0));
}

// The header's sort mark points up for an ascending column and down for a
// descending one, as users of the system's lists know it: the mark's dark
// pixels are fewer in its top row than in its bottom row when it points up.
TEST_F(UiTest, ReportListSortMarkPointsUpForAscending) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  ListHost host;
  ASSERT_TRUE(host.CreateChild(&top));
  OwnerList& l = host.list;
  // Empty titles leave the sort mark as the dark thing to find in the header.
  l.InsertColumn(0, "", 60);
  l.InsertColumn(1, "", 120);
  l.SetItemCount(3);
  for (const bool ascending : {true, false}) {
    l.SetSortMark(1, ascending);
    t::ProcessEvents();
    auto shot = l.CaptureClient();
    ASSERT_TRUE(shot);
    const Rect h = l.GetHeaderRect();
    // Rows of the mark inside the second section, its edges left out.
    std::vector<int> widths;
    for (int y = h.top + 2; y < h.bottom - 2; ++y) {
      int dark = 0;
      // The second section begins after the first column's 60 pixels and is 120 wide, so it spans
      // 60 to 180; three pixels at either side keep the dividing lines out.
      for (int x = h.left + 60 + 3; x < h.left + 180 - 3; ++x) {
        const Colour c = t::PixelAt(*shot, x, y);
        // The plain mean of the three channels, so their order in the colour value does not
        // matter.
        const int luma = (int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF)) / 3;
        if (luma < 128) ++dark;
      }
      // Rows without dark pixels are dropped, so the first and last entries are the top and bottom
      // rows of the mark.
      if (dark > 0) widths.push_back(dark);
    }
    // One row alone has no direction; two are needed to compare.
    ASSERT_GE(widths.size(), 2u) << "no sort mark drawn";
    if (ascending) {
      // An arrow with rows of 1, 3, 5 and 7 pixels points up, as 1 is less than 7; upside down it
      // starts with 7.
      EXPECT_LT(widths.front(), widths.back()) << "ascending: the mark points up";
    } else {
      EXPECT_GT(widths.front(), widths.back()) << "descending: the mark points down";
    }
  }
}

// Clicks and keys with Ctrl and Shift, as the system's list view takes
// them: Ctrl toggles a row, Shift selects the range from the anchor (the row
// last clicked without Shift), Ctrl+Shift adds that range; a
// single-selection list takes each as a plain click on its row. The clicked
// row reports last, selected and focused in one change.
TEST_F(UiTest, ReportListCtrlAndShiftSelection) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  // A click on a row or, with row -1, a key press; mk holds the Ctrl and Shift state for either.
  struct Step {
    int row;          // a click on it, or -1 for the key
    unsigned mk;
    unsigned vk = 0;  // a key pressed in place of a click
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> multi;   // rows selected afterwards
    std::vector<int> single;  // the same in a single-selection list
  };
  // Two cases share their first steps: row 0, then Ctrl on 3, which makes 3 the anchor. Shift on 5
  // gives 3 to 5 and drops 0, while Ctrl+Shift keeps 0. In the upward case the anchor stays at 4,
  // so the second Shift-click shrinks 2 to 4 down to 3 and 4. Shift+Up from 2 moves the focus to
  // 1, and Down alone then selects just 2.
  const std::vector<Case> cases = {
      {"Ctrl-clicks add rows", {{1, kMkControl}, {3, kMkControl}}, {1, 3}, {3}},
      {"Shift-click selects the range", {{1, 0}, {3, kMkShift}}, {1, 2, 3}, {3}},
      {"Shift-click upwards, anchor kept", {{4, 0}, {2, kMkShift}, {3, kMkShift}}, {3, 4}, {3}},
      {"a plain click ends the range", {{1, 0}, {3, kMkShift}, {5, 0}}, {5}, {5}},
      {"Ctrl+Shift adds the range", {{0, 0}, {3, kMkControl}, {5, kMkControl | kMkShift}}, {0, 3, 4, 5}, {5}},
      {"Shift without Ctrl replaces it", {{0, 0}, {3, kMkControl}, {5, kMkShift}}, {3, 4, 5}, {5}},
      {"Shift+Down twice", {{2, 0}, {-1, kMkShift, kVkDown}, {-1, kMkShift, kVkDown}}, {2, 3, 4}, {4}},
      {"Shift+Up, then Down alone", {{2, 0}, {-1, kMkShift, kVkUp}, {-1, 0, kVkDown}}, {2}, {2}},
      {"Shift+End", {{3, 0}, {-1, kMkShift, kVkEnd}}, {3, 4, 5}, {5}},
  };
  for (const Case& c : cases) {
    // The same steps run on a multiple and a single selection list, with a new dialog and list
    // each time so that no selection or anchor is carried over.
    for (const bool single : {false, true}) {
      Dialog host(DialogTemplate{300, 200, "list", "MS UI Gothic", 9, kDialogCaption,
                                 {{20, ControlKind::ReportList, "", Rect{0, 0, 280, 180},
                                   kCtlOwnerData | (single ? kCtlSingleSel : 0u)}}});
      OwnerList l;
      host.Bind(20, l);
      ASSERT_TRUE(host.CreateChild(&top));
      l.InsertColumn(0, "番号", 60);
      l.SetItemCount(6);
      t::ProcessEvents();
      int last = -1;
      for (const Step& s : c.steps) {
        // Cleared before each step, so that after the loop the trace holds the last step's
        // changes.
        l.trace.clear();
        if (s.row < 0) {
          // Keys go to the window with the focus, so the list takes it first.
          l.SetFocus();
          t::Key(l, s.vk, s.mk);
          continue;
        }
        last = s.row;
        const Rect r = l.GetSubItemRect(s.row, 0);
        const Point p{r.left + 5, (r.top + r.bottom) / 2};
        // Press and release are sent separately, both with the same modifier keys held.
        t::MouseDown(l, p, MouseButton::Left, s.mk);
        t::MouseUp(l, p, MouseButton::Left, s.mk);
      }
      std::vector<int> selected;
      // Collects the selection in rising order by searching on from the last row found until the
      // result is negative.
      for (int r = l.GetNextItem(-1, kLvisSelected); r >= 0; r = l.GetNextItem(r, kLvisSelected)) {
        selected.push_back(r);
      }
      EXPECT_EQ(selected, single ? c.single : c.multi) << c.name << (single ? ", single" : "");
      // Applies when the last step was a click; a key step has row -1 and cannot match.
      if (last >= 0 && c.steps.back().row == last) {
        ASSERT_FALSE(l.trace.empty()) << c.name;
        // Searching backwards from position 0 is a test for a prefix: a click on row 3 has to end
        // in an entry such as "3:0>3".
        EXPECT_EQ(l.trace.back().rfind(std::to_string(last) + ":", 0), 0u) << c.name;
        EXPECT_EQ(l.trace.back().substr(l.trace.back().size() - 2), ">3") << c.name;
      }
    }
  }
}

// One-click activation: a plain click activates its row after the selection
// change, also a row already selected; without the style only a double
// click does.
TEST_F(UiTest, ReportListOneClickActivation) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  // Activations go into the same trace as the state changes, so their order can be seen.
  struct ActivatingList : OwnerList {
    void OnItemActivate(int row) override { trace.push_back("activate " + std::to_string(row)); }
  };
  for (const bool oneClick : {false, true}) {
    Dialog host(DialogTemplate{300, 200, "list", "MS UI Gothic", 9, kDialogCaption,
                               {{20, ControlKind::ReportList, "", Rect{0, 0, 280, 180}, kCtlOwnerData}}});
    ActivatingList l;
    host.Bind(20, l);
    ASSERT_TRUE(host.CreateChild(&top));
    l.InsertColumn(0, "番号", 60);
    l.SetItemCount(4);
    if (oneClick) l.SetExtendedStyle(kLvsExOneClickActivate | kLvsExGridLines);
    t::ProcessEvents();
    const Rect r = l.GetSubItemRect(2, 0);
    const Point p{r.left + 5, (r.top + r.bottom) / 2};
    t::Click(l, p);
    // The second click changes no state, so with the style it adds an activation and without it
    // nothing. It must also stay a single click: a double click would add a "dbl 2,0" entry.
    t::Click(l, p);
    const std::vector<std::string> want =
        oneClick ? std::vector<std::string>{"2:0>3", "activate 2", "activate 2"} : std::vector<std::string>{"2:0>3"};
    EXPECT_EQ(l.trace, want) << oneClick;
  }
}

TEST_F(UiTest, AnInPlaceEditorIsDestroyedAfterItsFocusLoss) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  ListHost host;
  ASSERT_TRUE(host.CreateChild(&top));
  // An editor that removes itself when it loses the focus, noting whether its window still exists
  // at that moment.
  struct Editor : Control {
    bool alive_in_handler = false;
    void OnKillFocus() override {
      alive_in_handler = Exists();
      // Puts the destruction off until events are processed. Destroying the window here would
      // remove it while its own handler is still running.
      DestroyLater();
    }
  };
  // The test owns this object. Destroying the window leaves the object alive, which is why Exists
  // can be asked afterwards and the delete at the end is needed.
  auto* editor = new Editor();
  ASSERT_TRUE(editor->CreateControl(&host.list, ControlTemplate{0, ControlKind::Edit, "値",
                                                                Rect{}, 0},
                                    Rect{4, 20, 80, 40}));
  editor->SetFocus();
  ASSERT_TRUE(editor->HasFocus());
  // Moving the focus to the list calls OnKillFocus before SetFocus returns.
  host.list.SetFocus();
  EXPECT_TRUE(editor->alive_in_handler);
  EXPECT_TRUE(editor->Exists()) << "never destroyed inside its own focus loss";
  // The delayed destruction happens here.
  t::ProcessEvents();
  EXPECT_FALSE(editor->Exists());
  delete editor;
}

TEST_F(UiTest, SplitterRowsKeepTheirMinimum) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 400, 400}, kStyleVisible));
  Splitter s;
  ASSERT_TRUE(s.Create(&top, Rect{0, 0, 300, 300}));
  Window a, b;
  ASSERT_TRUE(a.Create(&s, Rect{0, 0, 10, 10}, kStyleVisible));
  ASSERT_TRUE(b.Create(&s, Rect{0, 0, 10, 10}, kStyleVisible));
  ASSERT_TRUE(s.SetPane(0, a));
  ASSERT_TRUE(s.SetPane(1, b));
  // Wanted height first, minimum second; it takes effect with RecalcLayout.
  s.SetRowInfo(0, 100, 32);
  s.RecalcLayout();
  t::ProcessEvents();
  EXPECT_EQ(s.GetRowHeight(0), 100);
  EXPECT_EQ(a.GetClientRect().bottom, 100) << "the pane heard its size";
  // A wish for 5 is below the minimum, so the row gets 32.
  s.SetRowInfo(0, 5, 32);
  s.RecalcLayout();
  EXPECT_EQ(s.GetRowHeight(0), 32);
  // Of 300 pixels this would leave 10 at most for the second row. That row was given no sizes
  // here, yet it has to keep at least 32, so the first row must give way.
  s.SetRowInfo(0, 290, 32);
  s.RecalcLayout();
  EXPECT_GE(s.GetRowHeight(1), 32);
  // The active pane is the one that holds the focus.
  b.SetFocus();
  EXPECT_EQ(s.GetActivePane(), &b);
}

// A bar the user dragged stays where it was left when the splitter is laid
// out again.
TEST_F(UiTest, SplitterKeepsTheDraggedBar) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 400, 400}, kStyleVisible));
  Splitter s;
  ASSERT_TRUE(s.Create(&top, Rect{0, 0, 300, 300}));
  Window a, b;
  ASSERT_TRUE(a.Create(&s, Rect{0, 0, 10, 10}, kStyleVisible));
  ASSERT_TRUE(b.Create(&s, Rect{0, 0, 10, 10}, kStyleVisible));
  ASSERT_TRUE(s.SetPane(0, a));
  ASSERT_TRUE(s.SetPane(1, b));
  s.SetRowInfo(0, 100, 32);
  s.RecalcLayout();
  t::ProcessEvents();
  ASSERT_EQ(s.GetRowHeight(0), 100);
  // Small steps: each move lands on the bar, which follows the pointer.
  std::vector<Point> path;
  // The drag starts on the bar just below the first row and moves down 60 pixels in steps of one,
  // which takes the row from 100 to 160.
  for (int y = 102; y <= 162; ++y) path.push_back(Point{150, y});
  t::Drag(s, path);
  t::ProcessEvents();
  ASSERT_EQ(s.GetRowHeight(0), 160);
  s.Move(Rect{0, 0, 300, 350});
  // Laying out again must not go back to the 100 given to SetRowInfo. The 50 pixels gained from
  // the taller splitter go to the lower row.
  s.RecalcLayout();
  EXPECT_EQ(s.GetRowHeight(0), 160);
}

// ---- the UI service

TEST_F(UiTest, ScriptedAnswersInOrderAndNothingElse) {
  {
    t::ScriptedUi ui;
    // Answers are queued before the calls and used up in this order; nullopt stands for a
    // cancelled dialog.
    ui.ExpectMessageBox(plat::kIdYes);
    ui.ExpectSaveFile(std::string("C:\\データ\\結果.csv"));
    ui.ExpectPickFolder(std::nullopt);
    // plat::MessageBox reaches the service the window layer installed.
    EXPECT_EQ(plat::MessageBox("終了しますか？", "Quintara", plat::kMbYesNo), plat::kIdYes);
    std::string path;
    FileDialogRequest req;
    req.filter = "CSV Files(*.csv)|*.csv||";
    EXPECT_TRUE(Ui().SaveFile(req, &path));
    EXPECT_EQ(path, "C:\\データ\\結果.csv");
    // A recognisable value, to show that a cancelled choice leaves the caller's string untouched.
    std::string folder = "unchanged";
    EXPECT_FALSE(Ui().PickFolder(nullptr, "フォルダ", "", &folder));
    EXPECT_EQ(folder, "unchanged");
    ASSERT_EQ(ui.Calls().size(), 3u);
    EXPECT_EQ(ui.Calls()[0].text, "終了しますか？");
    EXPECT_EQ(ui.Calls()[0].type, plat::kMbYesNo);
  }
  // With no answer queued, the box must fail the test and still return, giving No for a yes/no
  // question. A different return value would raise a second failure and break this check.
  EXPECT_NONFATAL_FAILURE(
      {
        t::ScriptedUi ui;
        EXPECT_EQ(plat::MessageBox("x", "y", plat::kMbYesNo), plat::kIdNo);
      },
      "Unexpected MessageBox");
  // The unused answer is reported when the scripted service goes out of scope.
  EXPECT_NONFATAL_FAILURE(
      {
        t::ScriptedUi ui;
        ui.ExpectOpenDocument(true);
      },
      "left unused");
  // A picked name CP932 cannot hold is refused (the dialog answers Cancel).
  std::string program;
  // (UTF-8 spelled out: the literals of this file are CP932.)
  EXPECT_TRUE(PickedPathToProgram("/tmp/\xE8\xA1\xA8\xE7\xA4\xBA/\xE7\xB5\x90\xE6\x9E\x9C.csv",
                                  &program));
  // Slashes become backslashes, while the backslash byte inside the first character of the folder
  // name stays part of that character.
  EXPECT_EQ(program, "\\tmp\\表示\\結果.csv");
  EXPECT_FALSE(PickedPathToProgram("/tmp/\xF0\x9F\x98\x80.csv", &program));
  // The accented letter is refused, not replaced by a similar one: a changed name would point to a
  // different file.
  EXPECT_FALSE(PickedPathToProgram("/tmp/caf\xC3\xA9.csv", &program));
  // Four parts make two pairs of label and pattern, and the closing bars add no empty third one.
  EXPECT_EQ(SplitFilter("CSV Files(*.csv)|*.csv|All(*.*)|*.*||").size(), 2u);
}

namespace {
// Records mouse presses before the list acts on them: the button's number, single or double, and
// the position. With take_double set it takes double clicks for itself and lets single presses
// through.
class HookedList : public OwnerList {
 public:
  std::vector<std::string> actions;
  bool take_double = false;
  bool OnMouseAction(unsigned button, bool dbl, Point p) override {
    actions.push_back(std::to_string(button) + (dbl ? " dbl " : " down ") + std::to_string(p.x) + "," +
                      std::to_string(p.y));
    return dbl && take_double;
  }
};
class HookedHost : public Dialog {
 public:
  HookedHost()
      : Dialog(DialogTemplate{300, 200, "list", "MS UI Gothic", 9, kDialogCaption,
                              {{20, ControlKind::ReportList, "", Rect{0, 0, 280, 100}, kCtlOwnerData}}}) {
    Bind(20, list);
  }
  HookedList list;
};
}  // namespace

TEST_F(UiTest, ReportListMouseHookAndViewRect) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  HookedHost host;
  ASSERT_TRUE(host.CreateChild(&top));
  HookedList& l = host.list;
  l.InsertColumn(0, "a", 60);
  l.SetItemCount(2);
  t::ProcessEvents();
  const Rect view = l.GetViewRect();
  const Rect client = l.GetClientRect();
  EXPECT_LT(view.right, client.right) << "the border is not part of the view";
  EXPECT_GT(view.top, 0) << "the header lies above the rows";

  const Rect r1 = l.GetSubItemRect(1, 0);
  const Point p{r1.left + 5, (r1.top + r1.bottom) / 2};
  l.take_double = true;
  // Arrives at the hook as two actions, a press and then a double click.
  t::DoubleClick(l, p);
  ASSERT_EQ(l.actions.size(), 2u);
  EXPECT_EQ(l.actions[0], "1 down " + std::to_string(p.x) + "," + std::to_string(p.y))
      << "in the list's client coordinates, as the rectangles are";
  // Just the kind of action is compared here; the position was checked on the first press.
  EXPECT_EQ(l.actions[1].substr(0, 6), "1 dbl ");
  // The hook returned true for the double click, so OnDblClick is not called and the trace has no
  // "dbl 1,0".
  EXPECT_EQ(l.trace, (std::vector<std::string>{"1:0>3"})) << "the press still selects; the double click is taken";
  t::Click(l, p, MouseButton::Right);
  EXPECT_EQ(l.actions.back().substr(0, 7), "2 down ");

  // With more rows than fit, the shown scroll bar narrows the view.
  l.SetItemCount(50);
  t::ProcessEvents();
  ASSERT_TRUE(l.HasVerticalScrollBar());
  // Compared with the view measured earlier, when two rows needed no scroll bar.
  EXPECT_LT(l.GetViewRect().right, view.right);
}

// Rows of a set height: row rectangles and the rows per page follow it.
TEST_F(UiTest, ReportListRowHeight) {
  // Without kCtlOwnerData this list keeps its own rows, so they are added with InsertItem and not
  // by a count.
  Dialog d(DialogTemplate{200, 120, "list", "MS UI Gothic", 9, kDialogCaption,
                          {{20, ControlKind::ReportList, "", Rect{0, 0, 190, 110}, 0}}});
  ASSERT_TRUE(d.CreateModeless());
  auto* list = d.GetItemAs<ReportList>(20);
  ASSERT_NE(list, nullptr);
  list->InsertColumn(0, "a", 100);
  for (int i = 0; i < 3; ++i) list->InsertItem(i, std::to_string(i));
  list->SetRowHeight(14);
  t::ProcessEvents();
  EXPECT_EQ(list->GetRowHeight(), 14);
  // Rows follow one another without a gap, so the distance between two tops is the set height.
  EXPECT_EQ(list->GetItemRect(1).top - list->GetItemRect(0).top, 14);
  // A height of 0 is ignored and the earlier one stays.
  list->SetRowHeight(0);
  EXPECT_EQ(list->GetRowHeight(), 14);
  d.Destroy();
}

namespace {
// Counts the notices about scroll bar use, to tell the user's scrolling from the program's.
class ScrollWatchList : public OwnerList {
 public:
  int actions = 0;
  void OnScrollBarAction() override { ++actions; }
};
class ScrollHost : public Dialog {
 public:
  ScrollHost()
      : Dialog(DialogTemplate{300, 200, "list", "MS UI Gothic", 9, kDialogCaption,
                              {{20, ControlKind::ReportList, "", Rect{0, 0, 200, 100}, kCtlOwnerData}}}) {
    Bind(20, list);
  }
  ScrollWatchList list;
};
}  // namespace

TEST_F(UiTest, ReportListTellsItsOwnerOfScrollBarActions) {
  Window top;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible));
  ScrollHost host;
  ASSERT_TRUE(host.CreateChild(&top));
  host.list.InsertColumn(0, "a", 60);
  // Far more rows than fit, so that the vertical bar appears.
  host.list.SetItemCount(100);
  t::ProcessEvents();
  ASSERT_TRUE(host.list.HasVerticalScrollBar());
  host.list.Scroll(0, 3);
  EXPECT_EQ(host.list.actions, 0) << "scrolling by the program is no user action";
  // A click on the bar's lower part pages down.
  const Rect view = host.list.GetViewRect();
  // The bar begins where the view ends, so three pixels further right lies on it. With 100 rows
  // scrolled close to the top the thumb sits high, and a point near the bottom falls below it.
  t::Click(host.list, Point{view.right + 3, view.bottom - 25});
  t::ProcessEvents();
  // One click may report more than one action, so the exact number is left open.
  EXPECT_GE(host.list.actions, 1);
}
