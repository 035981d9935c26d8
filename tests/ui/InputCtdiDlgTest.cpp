/*
 * Runs the CTDI input dialog modally from the result panel, typing and clicking in it, and checks
 * what it refuses, keeps and lays out. Each test calls Analysed and Show, then queues a driver
 * with ModalDrivers before DoModal, because that call returns only once the driver has closed the
 * dialog. The panel owns the dialog, so readings and grid state carry over from one opening to the
 * next, and several checks rely on that order. Test item 11 gives a four-column grid, items 9 and
 * 10 one with five reading columns.
 */
#include <gtest/gtest.h>

#include "platform/gfx/png_codec.h"
#include "platform/sys/message_box.h"
#include "tests/ui/ResultFixture.h"

namespace {

using D = InputCtdiDlg;
using plat::ui::testing::ClickButton;
using plat::ui::testing::ModalDrivers;
using plat::ui::testing::TypeText;

class InputCtdiDlgTest : public ResultFixture {
 protected:
  InputCtdiDlg& Dlg() { return Panel().m_ctdi_dlg; }
  static plat::ui::Control& At(plat::ui::Dialog& d, int id) {
    plat::ui::Control* c = d.GetItem(id);
    EXPECT_NE(c, nullptr) << id;
    return *c;
  }
  // Types into a cell through the list's own editor, as the user does.
  static void TypeCell(InputCtdiDlg& d, int row, int column, const std::string& text) {
    EditSubItem* editor = d.Grid().BeginEditSubItem(row, column);
    ASSERT_NE(editor, nullptr) << row << "," << column;
    // Clears the text already in the cell, so the typing replaces it and is not added to it.
    editor->SetText("");
    TypeText(*editor, text);
    plat::ui::testing::Key(*editor, plat::ui::kVkReturn);
    plat::ui::testing::ProcessEvents();
  }
  // With QUINTARA_SHOT_DIR set, the dialog as shown is kept there.
  static void Shot(InputCtdiDlg& d, const std::string& name) {
    const char* out = std::getenv("QUINTARA_SHOT_DIR");
    if (out == nullptr) return;
    plat::ui::testing::ProcessEvents();
    auto s = d.CaptureClient();
    ASSERT_TRUE(s);
    EXPECT_TRUE(plat::gfx::WritePng(*s, std::string(out) + "/" + name + ".png"));
  }
  // Writes cell text directly, without the editor. Column 0 holds the row number, so value c goes
  // to column c + 1: runs[1][0] lands in row 1, column 1.
  static void SetRuns(InputCtdiDlg& d, const std::vector<std::vector<const char*>>& runs) {
    for (size_t r = 0; r < runs.size(); ++r) {
      for (size_t c = 0; c < runs[r].size(); ++c) d.Grid().SetItemText(int(r), int(c) + 1, runs[r][c]);
    }
  }
  // Rectangles copied while the dialog is open, so tests can compare them after DoModal has
  // returned.
  struct Opened {
    plat::ui::Rect client;
    plat::ui::Rect grid;
    plat::ui::Rect templ;  // the template's size in pixels
  };
  // Opens the dialog for the current item, looks, cancels.
  Opened OpenAndCancel(const std::function<void(InputCtdiDlg&)>& look = {}) {
    Opened o;
    ModalDrivers md;
    md.Expect([&](plat::ui::Dialog& d) {
      auto& dlg = dynamic_cast<InputCtdiDlg&>(d);
      o.client = dlg.GetClientRect();
      o.grid = dlg.Grid().GetWindowRect();
      o.templ = dlg.MapDialogRect(plat::ui::Rect{0, 0, D::kTemplateWidth, D::kTemplateHeight});
      // Runs before the Cancel click, so the callback sees a live dialog and any edits it makes
      // are then discarded.
      if (look) look(dlg);
      ClickButton(At(d, D::kIdcCancel));
    });
    EXPECT_EQ(Dlg().DoModal(&Panel()), plat::kIdCancel);
    return o;
  }
};

TEST_F(InputCtdiDlgTest, RefusalKeepsTheTypingAndAFixedEntryIsKept) {
  Analysed(10, 1);
  Show();
  // Answers the one refusal expected below; the call count checked after DoModal proves the
  // corrected input raised no second box.
  m_ui.ExpectMessageBox(plat::kIdOk);
  ModalDrivers md;
  md.Expect([&](plat::ui::Dialog& d) {
    auto& dlg = dynamic_cast<InputCtdiDlg&>(d);
    TypeText(At(d, D::kIdcMonitor), "12.0");
    TypeText(At(d, D::kIdcPitch), "0.8");
    // Enter and Escape close nothing.
    plat::ui::testing::Key(At(d, D::kIdcPitch), plat::ui::kVkReturn);
    plat::ui::testing::Key(At(d, D::kIdcPitch), plat::ui::kVkEscape);
    EXPECT_TRUE(dlg.InModal());
    SetRuns(dlg, {{"9.9", "19.9", "19.9", "19.9", "19.9"},
                  {"10.0", "20.0", "20.0", "20.0", "20.0"},
                  {"10.1", "20.1", "20.1", "20.1", "20.1"}});
    // Common number parsers accept "nan" as a value, so this cell tests more than plain
    // non-numeric text would.
    TypeCell(dlg, 1, 3, "nan");
    Shot(dlg, "ctdi-item10");
    ClickButton(At(d, D::kIdcCalc));
    EXPECT_TRUE(dlg.InModal());
    EXPECT_EQ(dlg.Grid().GetItemText(1, 3), "nan");
    EXPECT_EQ(At(d, D::kIdcMonitor).GetText(), "12.0");
    EXPECT_TRUE(dlg.m_readings.empty());
    TypeCell(dlg, 1, 3, "20.0");
    ClickButton(At(d, D::kIdcCalc));
    EXPECT_FALSE(dlg.InModal());
  });
  EXPECT_EQ(Dlg().DoModal(&Panel()), plat::kIdOk);
  ASSERT_EQ(m_ui.Calls().size(), 1u);
  EXPECT_EQ(m_ui.Calls()[0].text, "無効な値が入力されています。");
  EXPECT_EQ(Dlg().m_monitor_value, 12.0);
  EXPECT_EQ(Dlg().m_ct_pitch, 0.8);
  // Reading list n comes from grid column n + 1, top to bottom, so list 0 is column 1 and list 4
  // is column 5. Indexes outside 0 to 4 give an empty list.
  EXPECT_EQ(Dlg().GetReadings(0), (std::vector<double>{9.9, 10.0, 10.1}));
  EXPECT_EQ(Dlg().GetReadings(4), (std::vector<double>{19.9, 20.0, 20.1}));
  EXPECT_TRUE(Dlg().GetReadings(5).empty());
  EXPECT_TRUE(Dlg().GetReadings(-1).empty());

  // Reopening shows the kept values; Cancel after changes keeps them.
  OpenAndCancel([](InputCtdiDlg& d) {
    // Kept numbers come back reformatted, not as typed: 12.0 shows as 12.00, 0.8 as 0.800 and 9.9
    // as 9.90.
    EXPECT_EQ(At(d, D::kIdcMonitor).GetText(), "12.00");
    EXPECT_EQ(At(d, D::kIdcPitch).GetText(), "0.800");
    EXPECT_EQ(d.Grid().GetItemText(0, 1), "9.90");
    EXPECT_EQ(d.Grid().GetItemText(2, 5), "20.10");
    EXPECT_EQ(d.Grid().GetItemText(3, 1), "");
    At(d, D::kIdcMonitor).SetText("99");
  });
  EXPECT_EQ(Dlg().m_monitor_value, 12.0);

  // An item-11 opening after a CTDIw check shows the Center list.
  m_ctl->m_test_item = 11;
  OpenAndCancel([](InputCtdiDlg& d) {
    EXPECT_FALSE(At(d, D::kIdcMonitor).IsVisible());
    EXPECT_EQ(d.Grid().GetColumnCount(), 4);
    EXPECT_EQ(d.Grid().GetItemText(0, 1), "9.90");
    EXPECT_EQ(d.Grid().GetItemText(2, 1), "10.10");
    EXPECT_EQ(d.Grid().GetItemText(0, 3), "");
    // Column 2 carries on the numbering of column 0, so row 4 shows 5 + 4 + 1 = 10.
    EXPECT_EQ(d.Grid().GetItemText(4, 2), "10");
    Shot(d, "ctdi-item11");
  });
}

TEST_F(InputCtdiDlgTest, GridsLayoutAndColours) {
  Analysed(9, 1);
  Show();
  const Opened ctdiw = OpenAndCancel([](InputCtdiDlg& d) {
    EditListCtrl& g = d.Grid();
    // A failed ASSERT leaves only this lambda; OpenAndCancel still clicks Cancel, so DoModal can
    // return.
    ASSERT_EQ(g.GetColumnCount(), 6);
    EXPECT_EQ(g.GetColumnTitle(0), "#");
    EXPECT_EQ(g.GetColumnTitle(5), "Right");
    EXPECT_EQ(g.GetItemCount(), 5);
    EXPECT_EQ(g.GetItemText(4, 0), "5");
    for (int c = 1; c <= 5; ++c) EXPECT_TRUE(g.IsCellEditable(2, c));
    EXPECT_FALSE(g.IsCellEditable(2, 0));
    EXPECT_EQ(g.OnGetCellBkColor(2, 0), plat::ui::Rgb(230, 230, 230));
    EXPECT_EQ(g.OnGetCellBkColor(2, 3), plat::ui::Rgb(171, 225, 250));
    const auto r = [&](int id) { return At(d, id).GetWindowRect(); };
    EXPECT_EQ(r(D::kIdcMonitorLabel).left, 10);
    EXPECT_EQ(r(D::kIdcMonitor).left, r(D::kIdcMonitorLabel).Width() + 20);
    EXPECT_EQ(r(D::kIdcPitch).top, r(D::kIdcMonitor).Height() + 15);
    EXPECT_EQ(r(D::kIdcReadingsLabel).top, r(D::kIdcMonitor).Height() + r(D::kIdcPitch).Height() + 25);
    EXPECT_EQ(r(D::kIdcCalc).top, g.GetWindowRect().bottom + 10);
    // Puts the right edge of Cancel on that of the grid. With a grid right of 344 and buttons 80
    // wide, Calc spans 174 to 254 and Cancel 264 to 344.
    EXPECT_EQ(r(D::kIdcCalc).left, g.GetWindowRect().right - 2 * r(D::kIdcCalc).Width() - 10);
    EXPECT_EQ(r(D::kIdcCancel).left, r(D::kIdcCalc).right + 10);
    EXPECT_EQ(r(D::kIdcCancel).Width(), r(D::kIdcCalc).Width());
  });
  EXPECT_EQ(ctdiw.grid.Width(), 334);
  EXPECT_EQ(ctdiw.grid.Height(), 112);
  EXPECT_EQ(ctdiw.client.Width(), 364);
  EXPECT_EQ(ctdiw.client.Height(), ctdiw.templ.Height());

  m_ctl->m_test_item = 11;
  // Repeated openings show that the height is worked out afresh from the template. If the 60
  // pixels came off the current size, the second opening would already be 120 short.
  for (int i = 0; i < 3; ++i) {
    const Opened free = OpenAndCancel([](InputCtdiDlg& d) {
      EditListCtrl& g = d.Grid();
      EXPECT_EQ(g.GetColumnTitle(2), "#");
      EXPECT_TRUE(g.IsCellEditable(0, 1));
      EXPECT_TRUE(g.IsCellEditable(0, 3));
      // Editable from the CTDIw opening before: taken out again.
      EXPECT_FALSE(g.IsCellEditable(0, 2));
      EXPECT_EQ(g.OnGetCellBkColor(0, 2), plat::ui::Rgb(230, 230, 230));
      // The monitor and pitch rows are hidden for this item, so the readings label moves up to the
      // top margin.
      EXPECT_EQ(At(d, D::kIdcReadingsLabel).GetWindowRect().top, 10);
    });
    EXPECT_EQ(free.grid.Width(), 246);
    EXPECT_EQ(free.client.Width(), 276);
    EXPECT_EQ(free.client.Height(), free.templ.Height() - 60) << "opening " << i;
  }
}

TEST_F(InputCtdiDlgTest, FreeAirOnlyColumnThreeAndTooFew) {
  Analysed(11, 1);
  Show();
  m_ui.ExpectMessageBox(plat::kIdOk);
  ModalDrivers md;
  md.Expect([&](plat::ui::Dialog& d) {
    auto& dlg = dynamic_cast<InputCtdiDlg&>(d);
    dlg.Grid().SetItemText(0, 3, "10.0");
    // Leaves rows 1 and 2 blank. Two readings are one too few, so the first Calc is refused and
    // the dialog stays open.
    dlg.Grid().SetItemText(3, 3, "10.2");
    ClickButton(At(d, D::kIdcCalc));
    EXPECT_TRUE(dlg.InModal());
    dlg.Grid().SetItemText(4, 3, "9.8");
    ClickButton(At(d, D::kIdcCalc));
  });
  EXPECT_EQ(Dlg().DoModal(&Panel()), plat::kIdOk);
  EXPECT_EQ(m_ui.Calls()[0].text, "3回分以上の測定値を入力してください。");
  // Blank cells are skipped, so rows 0, 3 and 4 give three consecutive readings in row order.
  EXPECT_EQ(Dlg().GetReadings(0), (std::vector<double>{10.0, 10.2, 9.8}));
  EXPECT_EQ(Dlg().m_monitor_value, 0.0);
  // Another showing of the page starts a new input.
  Show();
  EXPECT_TRUE(Dlg().GetReadings(0).empty());
}

}  // namespace
