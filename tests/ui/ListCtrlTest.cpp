/*
 * Runs the list controls inside a real dialog and checks column layout, selection reports, painted
 * colours and in-place cell editing. A test usually creates a Host, lays out columns, fills rows
 * and then attaches a recording listener, so the trace holds just what the action under test sent.
 * Part of the layout work is posted, so tests that depend on settled positions pump
 * t::ProcessEvents() before reading widths, rectangles or the editor. EditTest builds on the same
 * setup and leaves the cell at row 1, column 1 ready for editing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/service.h"
#include "platform/ui/testing/ui_testing.h"
#include "ui/ListCtrl.h"

namespace t = plat::ui::testing;
using plat::ui::ControlKind;
using plat::ui::DialogTemplate;
using plat::ui::Point;
using plat::ui::Rect;
using plat::ui::Rgb;

namespace {

// A list of 8 rows "r<row>c<col>" in a dialog, sized in pixels.
template <class List>
class Host : public plat::ui::Dialog {
 public:
  // The style goes to the list alone. The button with id 21 gives tests a second control that can
  // take the focus away from the list, and it sits outside the 100 by 100 area where the list
  // starts.
  explicit Host(unsigned style = 0)
      : Dialog(DialogTemplate{400, 300, "list", "MS UI Gothic", 9, plat::ui::kDialogCaption,
                              {{20, ControlKind::ReportList, "", Rect{0, 0, 100, 100}, style},
                               {21, ControlKind::Button, "other", Rect{300, 280, 350, 295}}}}) {
    // Ties the template's control 20 to the member, so the tests can call the list directly
    // through `list` once the dialog has been created.
    Bind(20, list);
  }
  // Records key presses that get as far as the dialog, then handles them as usual. The editing
  // tests expect this record to stay empty, which shows that the cell editor consumed its Enter
  // and Escape itself.
  bool PreTranslateKey(const plat::ui::KeyMessage& key) override {
    if (key.down) keys.push_back(key.vk);
    return Dialog::PreTranslateKey(key);
  }
  // Inserts at rows 0 to rows - 1, so rows that were there before are pushed down, not
  // overwritten. The columns must exist first, because cells past column 0 are set by column
  // index.
  void Fill(int rows, int cols) {
    for (int r = 0; r < rows; ++r) {
      list.InsertItem(r, "r" + std::to_string(r) + "c0");
      for (int c = 1; c < cols; ++c) list.SetItemText(r, c, "r" + std::to_string(r) + "c" + std::to_string(c));
    }
  }
  List list;
  std::vector<unsigned> keys;
};

class ListCtrlTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from this function alone. A derived SetUp goes on running after it and has
  // to ask IsSkipped() itself.
  void SetUp() override {
    if (!t::StartApp()) GTEST_SKIP() << "no font";
  }
  void TearDown() override { t::ProcessEvents(); }
  // The width of a vertical scroll bar, asked of the running UI because it is not a fixed number.
  // In mode -1 this is the room the filler column holds free for the bar.
  static int S() { return plat::ui::Ui().Metric(plat::ui::kSmCxVScroll); }
};

// Includes the filler column when the list has added one, so the length of the result also shows
// whether a filler exists.
std::vector<int> Widths(const ListCtrl& l) {
  std::vector<int> w;
  for (int i = 0; i < l.GetColumnCount(); ++i) w.push_back(l.GetColumnWidth(i));
  return w;
}

TEST_F(ListCtrlTest, ColumnWidthsByFillMode) {
  struct Case {
    const char* name;
    std::vector<ListColumnInfo> columns;
    int mode;
    int listWidth;
    // Expected widths with avail = client - 1 and s = scroll bar width; the
    // last entry is the filler column when there is one.
    std::function<std::vector<int>(int avail, int s)> expected;
  };
  // A negative width marks the stretch column and its absolute value is the minimum. With a client
  // width of 400, avail is 399: in mode 0 the columns 80, -50 and 40 become 80, 279 and 40. In the
  // 150 pixel list the rest after column 0 is below 100, so the minimum wins and the columns run
  // past the right edge.
  const std::vector<Case> cases = {
      {"stretch column of at least 100 in a narrow list, mode -1",
       {{1, "a", 80}, {2, "b", -100}}, -1, 150,
       [](int, int s) { return std::vector<int>{80, 100, s}; }},
      {"mode -1 with room: the stretch column leaves the bar's width to the filler",
       {{1, "a", 80}, {2, "b", -100}}, -1, 400,
       [](int avail, int s) { return std::vector<int>{80, avail - 80 - s, s}; }},
      {"mode 0: the stretch column takes the rest, no filler",
       {{1, "a", 80}, {2, "b", -50}, {3, "c", 40}}, 0, 400,
       [](int avail, int) { return std::vector<int>{80, avail - 120, 40}; }},
      {"mode 0 without a stretch column: the filler takes the rest",
       {{1, "a", 80}, {2, "b", 40}}, 0, 400,
       [](int avail, int) { return std::vector<int>{80, 40, avail - 120}; }},
      {"mode 1: the first column grows", {{1, "a", 80}, {2, "b", 40}}, 1, 400,
       [](int avail, int) { return std::vector<int>{avail - 40, 40}; }},
      {"mode 2: the last column grows", {{1, "a", 80}, {2, "b", 40}}, 2, 400,
       [](int avail, int) { return std::vector<int>{80, avail - 80}; }},
      {"mode 3: spare space stays empty, no filler", {{1, "a", 80}, {2, "b", 40}}, 3, 400,
       [](int, int) { return std::vector<int>{80, 40}; }},
  };
  for (const auto& c : cases) {
    Host<ListCtrl> host;
    ASSERT_TRUE(host.CreateModeless());
    // The size is set and settled before the columns are given, so that they are fitted to this
    // width and not to the one from the dialog template.
    host.list.Move(0, 0, c.listWidth, 200);
    t::ProcessEvents();
    host.list.SetColumns(c.columns, c.mode);
    t::ProcessEvents();
    EXPECT_EQ(Widths(host.list), c.expected(host.list.ClientWidth() - 1, S())) << c.name;
    // Counts the columns the caller gave, without the filler. In the mode 0 case with two fixed
    // columns this is 2 although the control holds 3.
    EXPECT_EQ(host.list.m_column_count, static_cast<int>(c.columns.size()));
    host.Destroy();
  }
}

TEST_F(ListCtrlTest, TitleWidthKeysAndTheFillerColumn) {
  Host<ListCtrl> host;
  ASSERT_TRUE(host.CreateModeless());
  host.list.Move(0, 0, 400, 200);
  host.list.SetColumns({{7, "装置名", 0}, {8, "x", 50}}, 0);
  EXPECT_EQ(host.list.GetColumnWidth(0), host.list.GetTextExtent("装置名").cx) << "width 0: the title's width";
  ASSERT_EQ(host.list.GetColumnCount(), 3) << "filler column";
  EXPECT_EQ(host.list.GetColumnKey(0), 7);
  EXPECT_EQ(host.list.GetColumnKey(1), 8);
  EXPECT_EQ(host.list.GetColumnKey(2), 0) << "the filler's key";
  // A column index outside the list gives 0, the same answer as the filler. Callers can therefore
  // treat 0 as "no column of mine", provided that they don't use 0 as a key themselves.
  EXPECT_EQ(host.list.GetColumnKey(-1), 0);
  EXPECT_EQ(host.list.GetColumnKey(9), 0);
  // A new table replaces every column.
  host.list.SetColumns({{1, "a", 30}}, 3);
  EXPECT_EQ(host.list.GetColumnCount(), 1);
  EXPECT_EQ(host.list.GetColumnTitle(0), "a");
}

TEST_F(ListCtrlTest, RefitIsPostedAfterResizeAndKeepsDraggedWidths) {
  Host<ListCtrl> host;
  ASSERT_TRUE(host.CreateModeless());
  ListCtrl& l = host.list;
  l.Move(0, 0, 300, 200);
  t::ProcessEvents();
  l.SetColumns({{1, "a", 80}, {2, "b", -60}}, -1);
  t::ProcessEvents();
  // At 300 pixels the stretch column is already wider than its minimum of 60. That matters for the
  // sum below: the 200 added pixels go to it in full, since column 0 and the filler keep their
  // widths.
  const int before = l.GetColumnWidth(1);
  l.Move(0, 0, 500, 200);
  EXPECT_EQ(l.GetColumnWidth(1), before) << "not inside the size notification";
  t::ProcessEvents();
  EXPECT_EQ(l.GetColumnWidth(1), before + 200) << "refitted once the resize settled";
  // The user drags column 0 to 120: kept by the next layout.
  l.SetColumnWidth(0, 120);
  l.Move(0, 0, 520, 200);
  t::ProcessEvents();
  EXPECT_EQ(l.GetColumnWidth(0), 120);
  EXPECT_EQ(l.GetColumnWidth(1), l.ClientWidth() - 1 - 120 - S());
  // With rows past the bottom the bar shows: the stretch column keeps its
  // width, the filler gives its width to the bar.
  const int stretch = l.GetColumnWidth(1);
  host.Fill(40, 2);
  t::ProcessEvents();
  // With the bar shown, the client area is S() narrower. Column 0 and the stretch column still add
  // up to that smaller width, so the filler ends at 0 and no horizontal scrolling is needed.
  l.AdjustColumnWidth();
  t::ProcessEvents();
  ASSERT_TRUE(l.HasVerticalScrollBar());
  EXPECT_EQ(l.GetColumnWidth(1), stretch);
  EXPECT_EQ(l.GetColumnWidth(2), 0);
}

// The listener's trace.
struct Listener : IListCtrlNotify {
  std::vector<std::string> trace;
  // The state is recorded as a number: 2 is selected alone and 3 is selected together with
  // focused. A text such as "changed 4 3" therefore means that row 4 got both.
  void ItemChanged(const plat::ui::ItemChange& c, ListCtrl*) override {
    trace.push_back("changed " + std::to_string(c.row) + " " + std::to_string(c.new_state));
  }
  void ItemSelect(const ListNotifyHeader& h, ListCtrl*) override { trace.push_back("select " + std::to_string(h.row)); }
  void ItemDblClick(const ListItemActivate& a, ListCtrl*) override {
    trace.push_back("dblclick " + std::to_string(a.row) + "," + std::to_string(a.column));
  }
};

TEST_F(ListCtrlTest, SelectionOperationsSendExactlyOneNotification) {
  struct Case {
    const char* name;
    std::vector<int> before;  // selected rows first
    std::vector<int> saved;
    std::function<void(ListCtrl&)> call;
    std::vector<std::string> trace;
    std::vector<int> after;
  };
  // The list has five rows, so 4 is the last row and 7 is out of range. Operations on several rows
  // report once, for the last row they touch: SelectItems({0, 2, 4}) gives "changed 4 3" and
  // "select 4", with nothing for rows 0 and 2. A "select" follows when the row ends up selected
  // and focused, which is why clearing, with state 0, has none.
  const std::vector<Case> cases = {
      {"-1 with nothing selected: the last row set, then cleared", {}, {},
       [](ListCtrl& l) { l.SelectItem(-1, 0); }, {"changed 4 0"}, {}},
      {"-1 with rows selected", {1, 2}, {}, [](ListCtrl& l) { l.SelectItem(-1, 0); }, {"changed 4 0"}, {}},
      {"-2: every row", {}, {}, [](ListCtrl& l) { l.SelectItem(-2, 0); }, {"changed 4 3", "select 4"},
       {0, 1, 2, 3, 4}},
      {"row 7, mode 1: row 0", {3}, {}, [](ListCtrl& l) { l.SelectItem(7, 1); }, {"changed 0 3", "select 0"}, {0}},
      {"row 7, mode 0: nothing", {3}, {}, [](ListCtrl& l) { l.SelectItem(7, 0); }, {}, {}},
      {"row 2, mode 0", {1}, {}, [](ListCtrl& l) { l.SelectItem(2, 0); }, {"changed 2 3", "select 2"}, {2}},
      {"row 2, mode -1 keeps the others", {1}, {}, [](ListCtrl& l) { l.SelectItem(2, -1); },
       {"changed 2 3", "select 2"}, {1, 2}},
      {"row 2 already selected still reports", {2}, {}, [](ListCtrl& l) { l.SelectItem(2, 0); },
       {"changed 2 3", "select 2"}, {2}},
      {"-3: the saved rows", {0}, {1, 3}, [](ListCtrl& l) { l.SelectItem(-3, 0); }, {"changed 3 3", "select 3"},
       {1, 3}},
      {"-3 with none saved: as -1", {0}, {}, [](ListCtrl& l) { l.SelectItem(-3, 0); }, {"changed 4 0"}, {}},
      {"SelectItems", {1}, {}, [](ListCtrl& l) { l.SelectItems({0, 2, 4}); }, {"changed 4 3", "select 4"},
       {0, 2, 4}},
      {"SelectItems of none", {1}, {}, [](ListCtrl& l) { l.SelectItems({}); }, {}, {1}},
      {"selected without focus: changed only", {}, {},
       [](ListCtrl& l) { l.SetItemState(1, plat::ui::kLvisSelected, plat::ui::kLvisSelected); }, {"changed 1 2"},
       {1}},
      {"suppressed", {}, {},
       [](ListCtrl& l) {
         // The flag silences the listener but not the change itself: row 1 still ends up selected,
         // while the trace stays empty.
         l.m_suppress_notify = true;
         l.SetItemState(1, 3, 3);
         l.m_suppress_notify = false;
       },
       {}, {1}},
  };
  for (const auto& c : cases) {
    Host<ListCtrl> host;
    ASSERT_TRUE(host.CreateModeless());
    host.list.SetColumns({{1, "a", 60}}, 3);
    host.Fill(5, 1);
    // The starting selection is made before the listener is attached, otherwise these changes
    // would appear at the head of the trace.
    for (int r : c.before) host.list.SetItemState(r, 3, 3);
    host.list.m_saved_selection = c.saved;
    Listener listener;
    host.list.m_notify = &listener;
    c.call(host.list);
    EXPECT_EQ(listener.trace, c.trace) << c.name;
    std::vector<int> rows;
    host.list.GetSelectedItems(rows);
    EXPECT_EQ(rows, c.after) << c.name;
    // Operations that silence the intermediate changes must switch reporting on again before they
    // return, or the next selection by the user would go unreported.
    EXPECT_FALSE(host.list.m_suppress_notify);
    host.Destroy();
  }
  // An empty list: nothing at all.
  Host<ListCtrl> host;
  ASSERT_TRUE(host.CreateModeless());
  Listener listener;
  host.list.m_notify = &listener;
  // Neither call has a row to work on: "every row" has no last row to report, and the fallback to
  // row 0 finds no row 0.
  host.list.SelectItem(-2, 0);
  host.list.SelectItem(0, 1);
  EXPECT_TRUE(listener.trace.empty());
}

TEST_F(ListCtrlTest, ClicksReportSelectAndDoubleClick) {
  Host<ListCtrl> host;
  ASSERT_TRUE(host.CreateModeless());
  host.list.Move(0, 0, 300, 200);
  host.list.SetColumns({{1, "a", 60}, {2, "b", 60}}, 3);
  host.Fill(5, 2);
  Listener listener;
  host.list.m_notify = &listener;
  // Lets the layout settle before the cell's rectangle is read, since the click position is
  // computed from it.
  t::ProcessEvents();
  const Rect cell = host.list.GetSubItemRect(2, 1);
  // Five pixels in and at half height keeps the point clear of the cell's borders. Column 1 is
  // used so that the activation has to report the column hit and not just 0.
  t::DoubleClick(host.list, Point{cell.left + 5, (cell.top + cell.bottom) / 2});
  EXPECT_EQ(listener.trace, (std::vector<std::string>{"changed 2 3", "select 2", "dblclick 2,1", "select 2"}))
      << "click, then the double click and its activation";
}

TEST_F(ListCtrlTest, RowAndSelectionColoursAsPainted) {
  Host<ListCtrl> host;
  ASSERT_TRUE(host.CreateModeless());
  ListCtrl& l = host.list;
  l.Move(0, 0, 300, 200);
  l.SetColumns({{1, "a", 80}, {2, "b", 80}}, 3);
  host.Fill(4, 2);
  l.m_even_row_bk_color = Rgb(203, 203, 203);
  l.m_odd_row_bk_color = Rgb(230, 230, 230);
  l.m_inactive_sel_bk_color = Rgb(255, 255, 220);
  l.m_sel_bk_color = Rgb(0, 0, 160);
  l.m_cell_bk_colors[{3, 1}] = Rgb(171, 225, 250);
  l.SelectItem(2, 0);
  // Moves the focus out of the list, so that the selected row 2 is first painted in the inactive
  // selection colour.
  host.GetItem(21)->SetFocus();
  t::ProcessEvents();
  // Takes a new capture on each call, so a later probe sees the colours after a change of focus.
  // Two pixels below the top and three from the right edge avoid both text and borders.
  auto probe = [&](int row, int col) {
    auto shot = l.CaptureClient();
    const Rect r = l.GetSubItemRect(row, col);
    // Right part of the cell: past its text.
    return t::PixelAt(*shot, r.right - 3, r.top + 2);
  };
  // The rows show the order of precedence. Row 2 is even but selected, so the selection colour
  // replaces 203. Row 3 is odd, and its cell colour replaces 230 in column 1 while column 0 keeps
  // the row colour.
  EXPECT_EQ(probe(0, 1), Rgb(203, 203, 203)) << "even row";
  EXPECT_EQ(probe(1, 1), Rgb(230, 230, 230)) << "odd row";
  EXPECT_EQ(probe(2, 1), Rgb(255, 255, 220)) << "selected, list without focus";
  EXPECT_EQ(probe(3, 1), Rgb(171, 225, 250)) << "cell colour";
  EXPECT_EQ(probe(3, 0), Rgb(230, 230, 230));
  l.SetFocus();
  t::ProcessEvents();
  EXPECT_EQ(probe(2, 1), Rgb(0, 0, 160)) << "selected, list with focus";
  // Unset colours: the cell's own colour, else the list's.
  EXPECT_EQ(l.OnGetCellBkColor(0, 0), Rgb(203, 203, 203));
  // No text colour was set for this cell or its row, so the answer falls through to the system's
  // window text colour.
  EXPECT_EQ(l.OnGetCellTextColor(0, 0), plat::ui::Ui().SysColor(plat::ui::kColorWindowText));
}

// ---- editing

struct EditListener : IEditListCtrlNotify {
  std::vector<std::string> trace;
  bool accept = true;
  bool editor_alive_in_end = false;
  // Copies the cell's text into the editor as its start text and returns true to let the edit
  // begin. The row, column and text are traced first, so a refused or repeated opening would show.
  bool BeginCellEdit(const CellEditInfo& info, EditListCtrl*, std::string* text) override {
    trace.push_back("begin " + std::to_string(info.row) + "," + std::to_string(info.column) + " " + info.text);
    *text = info.text;
    return true;
  }
  // Looks at the editor during the callback, because it must still exist while its end is being
  // reported. The return value decides what follows: true closes the editor, false keeps it open
  // with the typed text.
  bool EndCellEdit(const CellEditInfo& info, EditListCtrl* list) override {
    editor_alive_in_end = list->Editor() != nullptr && list->Editor()->Exists();
    trace.push_back("end " + std::to_string(info.row) + "," + std::to_string(info.column) + " " +
                    (info.has_text ? "[" + info.text + "]" : "null"));
    return accept;
  }
};

class EditTest : public ListCtrlTest {
 protected:
  void SetUp() override {
    ListCtrlTest::SetUp();
    // After a skip in the base SetUp there is no running UI, so creating the host has to be left
    // out.
    if (IsSkipped()) return;
    m_host = std::make_unique<Host<EditListCtrl>>();
    ASSERT_TRUE(m_host->CreateModeless());
    EditListCtrl& l = m_host->list;
    l.Move(0, 0, 300, 200);
    l.SetColumns({{1, "a", 80}, {2, "b", 100}}, 3);
    m_host->Fill(5, 2);
    l.m_edit_notify = &m_listener;
    l.m_edit_trigger = 0x8001;
    // This is the one cell that can be edited unless a test adds another. The tests rely on the
    // neighbours, such as row 2, staying closed.
    l.SetCellEditable(1, 1, true);
    t::ProcessEvents();
  }
  void TearDown() override {
    // The host is null when SetUp was skipped. It is released here and not left to the destructor,
    // because m_listener is declared after m_host and would be destroyed first, leaving the list
    // with a pointer to a dead listener.
    if (m_host) m_host->Destroy();
    m_host.reset();
    ListCtrlTest::TearDown();
  }
  Point CellPoint(int row, int col) {
    const Rect r = m_host->list.GetSubItemRect(row, col);
    return Point{r.left + 10, (r.top + r.bottom) / 2};
  }
  // Opens the editor as a user would and pumps events before asking for it. The result is null
  // when nothing opened, so callers check it before use. The editor belongs to the list and is
  // gone once the edit ends.
  EditSubItem* Open() {
    t::DoubleClick(m_host->list, CellPoint(1, 1));
    t::ProcessEvents();
    return m_host->list.Editor();
  }
  std::unique_ptr<Host<EditListCtrl>> m_host;
  EditListener m_listener;
};

TEST_F(EditTest, DoubleClickOpensOnEditableCellsOnly) {
  EditListCtrl& l = m_host->list;
  t::Click(l, CellPoint(1, 1));
  EXPECT_EQ(l.GetSelectedCount(), 0) << "with editing on a click does not select";
  EXPECT_EQ(l.Editor(), nullptr);
  EXPECT_TRUE(l.HasFocus());
  t::DoubleClick(l, CellPoint(2, 1));
  EXPECT_EQ(l.Editor(), nullptr) << "not editable";
  EditSubItem* e = Open();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(m_listener.trace, (std::vector<std::string>{"begin 1,1 r1c1"}));
  EXPECT_EQ(e->GetText(), "r1c1");
  EXPECT_TRUE(e->HasFocus());
  // The editor lies inside the cell: 4 px in, 3 px short of its right edge.
  const Rect cell = l.GetSubItemRect(1, 1);
  const Rect box = e->GetWindowRect();
  // The offsets leave the cell's frame visible around the editor: a cell 100 pixels wide gets an
  // editor 93 pixels wide.
  EXPECT_EQ(box.left, cell.left + 4);
  EXPECT_EQ(box.right, cell.right - 3);
  EXPECT_EQ(l.m_edit_row, 1);
  EXPECT_EQ(l.m_edit_col, 1);
  int col = -1;
  EXPECT_EQ(l.HitTestSubItem(Point{cell.left + 1, cell.top + 1}, &col), 1);
  EXPECT_EQ(col, 1);
  // The two negative results tell a header hit from a hit below the last row, so a caller must not
  // test for -1 alone when it wants "no row".
  EXPECT_EQ(l.HitTestSubItem(Point{5, 2}, &col), -1) << "above the rows (the header)";
  EXPECT_EQ(l.HitTestSubItem(Point{5, 190}, &col), -2) << "below the rows";
  // Editing off: the list behaves as a plain list.
  l.m_edit_enabled = false;
  EXPECT_FALSE(l.IsCellEditable(1, 1));
}

TEST_F(EditTest, EndingReportsTheTextAsTheCaseNeeds) {
  struct Case {
    const char* name;
    std::vector<unsigned> keys;
    std::string typed;
    bool always;
    std::string expected;
  };
  // Text is typed first and the keys follow. Each case has to start from r1c1, so the case that
  // ends with a new text stands last. Escape discards "xyz" and reports the start text, whereas an
  // unchanged Enter reports no text unless m_always_report is set.
  const Case cases[] = {
      {"Escape reports the start text", {plat::ui::kVkEscape}, "xyz", false, "end 1,1 [r1c1]"},
      {"Enter unchanged: no text", {plat::ui::kVkReturn}, "", false, "end 1,1 null"},
      {"Enter unchanged, always reporting", {plat::ui::kVkReturn}, "", true, "end 1,1 [r1c1]"},
      {"Enter with a new text", {plat::ui::kVkReturn}, "12.5", false, "end 1,1 [12.5]"},
  };
  for (const auto& c : cases) {
    m_listener.trace.clear();
    m_host->keys.clear();
    m_host->list.m_always_report = c.always;
    EditSubItem* e = Open();
    ASSERT_NE(e, nullptr) << c.name;
    if (!c.typed.empty()) t::TypeText(*e, c.typed);
    for (unsigned k : c.keys) t::Key(*e, k);
    t::ProcessEvents();
    // Exactly one begin and one end. Enter also takes the focus away from the editor, so a second
    // end report from the focus loss would make this 3.
    ASSERT_EQ(m_listener.trace.size(), 2u) << c.name;
    EXPECT_EQ(m_listener.trace[1], c.expected) << c.name;
    EXPECT_TRUE(m_listener.editor_alive_in_end) << "never destroyed inside its focus loss";
    EXPECT_EQ(m_host->list.Editor(), nullptr) << c.name;
    EXPECT_TRUE(m_host->keys.empty()) << c.name << ": the editor's keys never reach the dialog";
    EXPECT_TRUE(m_host->list.HasFocus());
  }
}

TEST_F(EditTest, RefusedEndKeepsTheEditorOpen) {
  EditSubItem* e = Open();
  ASSERT_NE(e, nullptr);
  m_listener.accept = false;
  t::TypeText(*e, "bad");
  t::Key(*e, plat::ui::kVkReturn);
  t::ProcessEvents();
  // It is the same object as before, not a new editor with the same text, so the pointer held here
  // can still be used for the second Enter.
  EXPECT_EQ(m_host->list.Editor(), e);
  EXPECT_TRUE(e->HasFocus()) << "the focus is put back";
  EXPECT_EQ(e->GetText(), "bad");
  m_listener.accept = true;
  t::Key(*e, plat::ui::kVkReturn);
  t::ProcessEvents();
  EXPECT_EQ(m_host->list.Editor(), nullptr);
  EXPECT_EQ(m_listener.trace.back(), "end 1,1 [bad]");
}

TEST_F(EditTest, TheEditorGrowsToTheRightUpToTheListsEdge) {
  EditSubItem* e = Open();
  ASSERT_NE(e, nullptr);
  const Rect start = e->GetWindowRect();
  // Typed key by key: each character is measured once it is in the text.
  auto type = [&](int n) {
    // Virtual key 0x30 is the digit 0, so the keys run from 0 to 9 and start over. type(20) gives
    // two full rounds.
    for (int i = 0; i < n; ++i) t::Key(*e, 0x30 + i % 10);
    t::ProcessEvents();
  };
  type(20);
  ASSERT_EQ(e->GetText(), "01234567890123456789") << "the start text was selected: typing replaced it";
  const Rect grown = e->GetWindowRect();
  EXPECT_EQ(grown.left, start.left);
  // The editor must hold the whole text plus at least 5 spare pixels, so the caret and the next
  // character have room without the text scrolling inside the box.
  EXPECT_GE(grown.right - grown.left, e->GetTextExtent(e->GetText()).cx + 5);
  EXPECT_GT(grown.right, start.right);
  // Makes 80 digits in all, more than fits between the cell and the right edge of the 300 pixel
  // list, so growth has to stop at that edge.
  type(60);
  const Rect edge = e->GetWindowRect();
  EXPECT_EQ(edge.right, m_host->list.GetViewRect().right) << "never beyond the list";
  EXPECT_EQ(edge.top, start.top);
  EXPECT_EQ(edge.bottom, start.bottom);
}

TEST_F(EditTest, ACellScrolledOutOfViewIsScrolledBack) {
  EditListCtrl& l = m_host->list;
  // Two columns of 250 exceed the 300 pixel list, which makes horizontal scrolling possible.
  // Scrolling by 200 then puts the left part of column 0 out of view.
  l.SetColumns({{1, "a", 250}, {2, "b", 250}}, 3);
  l.SetCellEditable(1, 0, true);
  t::ProcessEvents();
  l.Scroll(200, 0);
  t::ProcessEvents();
  // Checks the starting position: if the cell were still in view, the later comparison would hold
  // without any scrolling back.
  ASSERT_LT(l.GetSubItemRect(1, 0).left, l.GetViewRect().left);
  EditSubItem* e = l.BeginEditSubItem(1, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(l.GetSubItemRect(1, 0).left, l.GetViewRect().left) << "column 0 starts at the left edge";
  // No listener: no editor.
  l.SetFocus();
  t::ProcessEvents();
  // The listener is removed after the focus change has ended the first edit, so that edit could
  // still report its end. Without a listener nobody could supply or accept the text, and opening
  // is refused.
  l.m_edit_notify = nullptr;
  EXPECT_EQ(l.BeginEditSubItem(1, 0), nullptr);
  plat::ui::Rect r;
  EXPECT_EQ(l.GetSubItemEditRect(1, 5, &r), -1) << "no such column";
  l.SetColumnWidth(1, 4);
  EXPECT_EQ(l.GetSubItemEditRect(1, 1, &r), -1) << "narrower than 5 pixels";
}

}  // namespace

namespace {

TEST_F(EditTest, WorkingAScrollBarEndsTheEdit) {
  // Fill inserts ahead of the five rows from SetUp, giving 45 rows. Row 1 again reads r1c1, so
  // Open() and the expected trace still fit.
  m_host->Fill(40, 2);  // rows past the bottom: a vertical bar
  t::ProcessEvents();
  ASSERT_TRUE(m_host->list.HasVerticalScrollBar());
  ASSERT_NE(Open(), nullptr);
  const Rect view = m_host->list.GetViewRect();
  // Three pixels right of the view is inside the scroll bar, not in a cell. The click has to end
  // the edit even though it hits no row, or the editor would stay behind while the rows move under
  // it.
  t::Click(m_host->list, Point{view.right + 3, view.bottom - 25});
  t::ProcessEvents();
  EXPECT_EQ(m_host->list.Editor(), nullptr);
  EXPECT_EQ(m_listener.trace.back(), "end 1,1 null");
}

}  // namespace
