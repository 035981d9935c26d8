/*
 * Drives the page that edits document values per test item and slice thickness, from reading the
 * typed text to the saved file. Values stored for equipment 1 are put into the list by SetupPage,
 * edits change the list's own copy in m_values, and UpdateAccompanyingDocFile writes that copy and
 * brings the equipment's values in line once the write succeeds. Answers to message boxes are
 * queued in m_ui before the step that raises the box. Row numbers depend on the stored and entry
 * rows above them, so they shift after a store or a delete.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/message_box.h"
#include "store/ReferenceValueHandler.h"
#include "tests/ui/PagesFixture.h"
#include "ui/Pages.h"

namespace {

namespace t = plat::ui::testing;
using plat::ui::Rect;

// Millimetres become whole micrometres, rounded to the nearest: 2.0005 mm is 2000.5 and gives
// 2001, while 0.0004 mm is 0.4 and gives 0. The limit holds after rounding, so 65.535 passes as
// 65535 but 65.5355 would round to 65536 and is refused. Reading stops at the first character that
// does not fit, which is why "5mm" is 5000 and "1e" is 1000.
TEST(ThicknessText, ReadsFiniteDecimalsUpToTheLimit) {
  struct Case {
    const char* text;
    // Zero stands for every refused text, so a typed "0" and "abc" give the same result and a
    // caller cannot tell them apart.
    int32_t um;
  } const cases[] = {
      {"5", 5000},     {" 5", 5000},       {"5mm", 5000},  {"2.0005", 2001}, {"0.0005", 1},
      {"65.535", 65535}, {"65.5355", 0},   {"65.536", 0},  {"1e1", 10000},   {"1e", 1000},
      {"+.5", 500},    {"abc", 0},         {"", 0},        {"0", 0},         {"-1", 0},
      {"nan", 0},      {"inf", 0},         {"-inf", 0},    {"1e12", 0},      {"0x10", 0},
      {"0.0004", 0},   {".", 0},           {"1e400", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseThicknessUm(c.text), c.um) << c.text;
}

class AccompanyingDocTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the rest
    // would run on a fixture that is not set up.
    if (IsSkipped()) return;
    ASSERT_TRUE(m_top.Create(nullptr, Rect{0, 0, 1010, 600}, plat::ui::kStyleVisible));
    m_page = std::make_unique<RegistAccompanyingDocPage>(c_);
    ASSERT_TRUE(m_page->CreateChild(&m_top));
    m_page->Move(0, 0, 1000, 560);
    m_page->Show(true);
    ASSERT_TRUE(c_.SelectEquipment(1));
  }
  void TearDown() override {
    // The page works on the controller c_, so it is destroyed before the base class takes its part
    // down and not later with the members.
    m_page.reset();
    PagesTest::TearDown();
  }
  AccompanyingDocListCtrl& L() { return m_page->m_list; }
  EquipmentTestInfo& Entry() { return *c_.FindEquipmentTestInfo(1); }
  // The list is filled from the equipment's values at this moment, so a test stores its values
  // through Entry() first.
  void Show() {
    m_page->SetupPage();
    t::ProcessEvents();
  }
  // Opens the editor on a cell, types the text and ends it as a click
  // elsewhere would; true when the editor closed. Posted refills run.
  bool Edit(int row, int col, const std::string& text) {
    EditSubItem* e = L().BeginEditSubItem(row, col);
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return false;
    e->SetText(text);
    L().SetFocus();
    t::ProcessEvents();
    // The pointer is compared and not followed, because an editor that has closed may be gone by
    // now.
    const bool closed = L().Editor() != e;
    if (!closed) {
      // Escape gives up the edit, as a user would after the message.
      e->m_cancelled = true;
      L().SetFocus();
      t::ProcessEvents();
    }
    return closed;
  }
  // The four columns are item, sub item, thickness and value.
  std::vector<std::string> Row(int row) {
    std::vector<std::string> v;
    for (int c = 0; c < 4; ++c) v.push_back(L().GetItemText(row, c));
    return v;
  }
  // These are the list's working values. They can differ from Entry().accompanying_doc_values
  // until a save succeeds.
  std::vector<ReferenceValue> Values() { return L().m_values.Values(); }
  std::vector<std::string> Boxes() {
    std::vector<std::string> v;
    for (const auto& c : m_ui.Calls()) v.push_back(c.text);
    return v;
  }
  // Declared before m_page, so the parent window outlives its child page when the members are
  // destroyed.
  plat::ui::Window m_top;
  std::unique_ptr<RegistAccompanyingDocPage> m_page;
};

TEST_F(AccompanyingDocTest, RowsColoursAndItemData) {
  // The fields are item, sub item, thickness in micrometres and text. For item 6, the wire, sub
  // item 0 is the 50%MTF row and 1 the 10%MTF row.
  Entry().accompanying_doc_values.SetReferenceValue({0, 0, 10000, "12.0"});
  Entry().accompanying_doc_values.SetReferenceValue({6, 0, 5000, "0.40"});
  Show();
  EXPECT_EQ(L().GetColumnTitle(3), "附属文書値");
  EXPECT_EQ(L().GetColumnWidth(2), 140);
  // Noise takes rows 0 and 1, items 1 to 5 one entry row each (2 to 6), the wire its stored pair
  // (7, 8) and its entry pair (9, 10). The items after it fill the remaining five rows.
  EXPECT_EQ(L().GetItemCount(), 16) << "one stored noise row, the wire pair, and the entry rows";
  EXPECT_EQ(Row(0), (std::vector<std::string>{"ノイズ", "", " 10.000", "12.0"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(Row(7), (std::vector<std::string>{"空間分解能(金属線)", "50%MTF", " 5.000", "0.40"}));
  EXPECT_EQ(Row(8), (std::vector<std::string>{"", "10%MTF", " 5.000", ""})) << "its pair, not stored yet";
  EXPECT_EQ(Row(9), (std::vector<std::string>{"", "50%MTF", "", ""}));
  // The sub item stands in the high word and the item in the low word: 1 * 65536 + 6 is the 10%MTF
  // row of item 6.
  EXPECT_EQ(L().GetItemData(8), 65536 + 6);
  EXPECT_FALSE(L().IsEntryCell(0, 3));
  EXPECT_TRUE(L().IsEntryCell(1, 2));
  EXPECT_FALSE(L().IsEntryCell(1, 1));
  EXPECT_EQ(L().OnGetCellBkColor(0, 0), AccompanyingDocListCtrl::kEvenItemColour);
  // The colour follows the item and not the row: row 2 is an even row but belongs to item 1, so it
  // gets the odd colour.
  EXPECT_EQ(L().OnGetCellBkColor(2, 0), AccompanyingDocListCtrl::kOddItemColour);
  // A stored row's thickness can be edited although the cell is not an entry cell.
  EXPECT_TRUE(L().IsCellEditable(0, 2));
  EXPECT_FALSE(L().IsCellEditable(0, 1));
  // The pixels of an entry cell.
  t::ProcessEvents();
  auto shot = L().CaptureClient();
  const Rect cell = L().GetSubItemRect(1, 3);
  // The cell is empty, so the sampled point shows the background and no glyph.
  EXPECT_EQ(t::PixelAt(*shot, cell.left + 20, (cell.top + cell.bottom) / 2), AccompanyingDocListCtrl::kEntryColour);
}

TEST_F(AccompanyingDocTest, EntryRowsTurnIntoStoredRows) {
  Show();
  EXPECT_TRUE(Edit(0, 2, "5"));
  EXPECT_TRUE(Values().empty()) << "a thickness without a value stores nothing";
  // Until a value completes the row, the thickness stays as typed. Storing refills the list and
  // shows it with a leading blank and three decimals, as in " 5.000" below.
  EXPECT_EQ(L().GetItemText(0, 2), "5");
  EXPECT_TRUE(Edit(0, 3, "1.23"));
  EXPECT_EQ(Values(), (std::vector<ReferenceValue>{{0, 0, 5000, "1.23"}}));
  EXPECT_EQ(Row(0), (std::vector<std::string>{"ノイズ", "", " 5.000", "1.23"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_TRUE(L().IsEntryCell(1, 2));
  EXPECT_TRUE(m_ui.Calls().empty());

  // Leading blanks stay; 127 bytes are taken.
  EXPECT_TRUE(Edit(1, 2, "2"));
  // Row 1 is the fresh entry row that appeared when row 0 became a stored one.
  EXPECT_TRUE(Edit(1, 3, "  4.5"));
  const std::string v127(127, 'x');
  EXPECT_TRUE(Edit(0, 3, v127));
  // Replacing the text of the 5000 thickness changes that entry in place and adds no second one.
  EXPECT_EQ(Values(), (std::vector<ReferenceValue>{{0, 0, 5000, v127}, {0, 0, 2000, "  4.5"}}));

  // The wire item's two values of a thickness.
  const int wire = 8;  // after noise's two stored rows and entry row, items 1 to 5
  ASSERT_EQ(L().GetItemText(wire, 0), "空間分解能(金属線)");
  // The thickness is typed once, on the 50%MTF row. Storing its value turns both rows of the pair
  // into stored rows, so the 10%MTF row below needs a value alone.
  EXPECT_TRUE(Edit(wire, 2, "0.5"));
  EXPECT_TRUE(Edit(wire, 3, "0.61"));
  EXPECT_EQ(Values().back(), (ReferenceValue{6, 0, 500, "0.61"}));
  EXPECT_EQ(Row(wire + 1), (std::vector<std::string>{"", "10%MTF", " 0.500", ""}));
  EXPECT_TRUE(Edit(wire + 1, 3, "1.02"));
  EXPECT_EQ(Values().back(), (ReferenceValue{6, 1, 500, "1.02"}));
}

TEST_F(AccompanyingDocTest, RefusedInputKeepsTheEditorAndThePreviousText) {
  // Makes row 0 a stored row and row 1 the entry row, the two kinds of row the cases type into.
  Entry().accompanying_doc_values.SetReferenceValue({0, 0, 5000, "abc"});
  Show();
  struct Case {
    int row, col;
    std::string text;
    std::string message;
  };
  // One byte more than the 127 that are accepted.
  const std::string v128(128, 'x');
  // 66 mm is 66000 micrometres, over the limit of 65535. The last text holds blanks alone, one of
  // them double-byte: it is refused as invalid, whereas an empty text on a stored row leads to the
  // question about deleting.
  const std::vector<Case> cases = {
      {1, 2, "abc", "スライス厚の入力値が不正です。"},
      {1, 2, "0", "スライス厚の入力値が不正です。"},
      {1, 2, "-1", "スライス厚の入力値が不正です。"},
      {1, 2, "nan", "スライス厚の入力値が不正です。"},
      {1, 2, "inf", "スライス厚の入力値が不正です。"},
      {1, 2, "1e12", "スライス厚の入力値が不正です。"},
      {0, 2, "66", "スライス厚の入力値が不正です。"},
      {0, 3, v128, "入力可能な文字数をオーバーしています。"},
      {0, 3, " 　\t", "附属文書値の入力値は無効です。"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const std::string before = L().GetItemText(k.row, k.col);
    // Queued before the focus moves, because the box is raised and answered while the editor is
    // losing the focus.
    m_ui.ExpectMessageBox(plat::kIdOk);
    EditSubItem* e = L().BeginEditSubItem(k.row, k.col);
    ASSERT_NE(e, nullptr);
    e->SetText(k.text);
    L().SetFocus();
    t::ProcessEvents();
    // The steps of Edit are written out here because Edit gives up a refused edit at once, and the
    // state in between is what these checks look at.
    EXPECT_EQ(L().Editor(), e) << "the editor stays open";
    EXPECT_EQ(e->GetText(), k.text) << "with what was typed";
    EXPECT_EQ(L().GetItemText(k.row, k.col), before) << "the cell keeps its text";
    EXPECT_EQ(Boxes().back(), k.message);
    e->m_cancelled = true;
    L().SetFocus();
    t::ProcessEvents();
  }
  // None of the refused texts reached the stored values.
  EXPECT_EQ(Values(), (std::vector<ReferenceValue>{{0, 0, 5000, "abc"}}));
}

TEST_F(AccompanyingDocTest, QuestionsAndTheirAnswers) {
  Entry().accompanying_doc_values.SetReferenceValue({0, 0, 5000, "abc"});
  Entry().accompanying_doc_values.SetReferenceValue({0, 0, 2000, "def"});
  Show();
  // Letter case alone: no change. A trail byte is not a letter: ア (83 41)
  // and ヂ (83 61) differ.
  EXPECT_TRUE(Edit(0, 3, "ABC"));
  // The edit is accepted and closes, yet the stored spelling stays.
  EXPECT_EQ(Values()[0].value_text, "abc");
  EXPECT_TRUE(Edit(1, 3, "ア"));
  EXPECT_TRUE(Edit(1, 3, "ヂ"));
  EXPECT_EQ(Values()[1].value_text, "ヂ");

  // Emptying a stored value asks to delete; No asks for a value.
  m_ui.ExpectMessageBox(plat::kIdNo);
  m_ui.ExpectMessageBox(plat::kIdOk);
  // False because the editor is still open after the second box. Edit then cancels it, so the
  // stored text is back and the next attempt starts from the same state.
  EXPECT_FALSE(Edit(1, 3, ""));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"附属文書値が空欄です。このスライス厚を削除しますか？",
                                               "附属文書値を入力してください。"}));
  EXPECT_EQ(Values().size(), 2u);
  m_ui.ExpectMessageBox(plat::kIdYes);
  EXPECT_TRUE(Edit(1, 3, ""));
  EXPECT_EQ(Values(), (std::vector<ReferenceValue>{{0, 0, 5000, "abc"}}));
  EXPECT_EQ(L().GetItemText(1, 2), "") << "the row went with the refill";

  // A stored thickness typed on an entry row asks to update; No empties it.
  ASSERT_TRUE(Edit(1, 2, "5.0"));
  // The thickness alone was taken without a question. "5.0" is matched with the stored 5000 when
  // the value is entered, and that is when the box appears.
  m_ui.ExpectMessageBox(plat::kIdNo);
  EXPECT_TRUE(Edit(1, 3, "new"));
  EXPECT_EQ(Values(), (std::vector<ReferenceValue>{{0, 0, 5000, "abc"}}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"", "", "", ""}));
  ASSERT_TRUE(Edit(1, 2, "5"));
  m_ui.ExpectMessageBox(plat::kIdYes);
  EXPECT_TRUE(Edit(1, 3, "new"));
  EXPECT_EQ(Values(), (std::vector<ReferenceValue>{{0, 0, 5000, "new"}}));
  EXPECT_EQ(m_ui.Calls()[m_ui.Calls().size() - 1].text, "同じスライス厚の附属文書値を更新しますか？");

  // A stored row's thickness: onto another stored one refused, onto a new
  // one the value moves; "5.000" reads as the same thickness.
  ASSERT_TRUE(Edit(1, 2, "3"));
  ASSERT_TRUE(Edit(1, 3, "three"));
  ASSERT_EQ(Values().size(), 2u);
  // Row 0 now holds 5000 and row 1 holds 3000, so typing "3" on row 0 collides with the other row.
  m_ui.ExpectMessageBox(plat::kIdOk);
  EXPECT_FALSE(Edit(0, 2, "3"));
  EXPECT_EQ(Boxes().back(), "登録済みのスライス厚に変更できません。");
  // Reads as 5000, the row's own thickness, so it does not count as a collision and raises no box.
  EXPECT_TRUE(Edit(0, 2, "5.000"));
  EXPECT_TRUE(Edit(0, 2, "7"));
  // The thicker value comes first: 7000 stands before 3000 although it was set last.
  EXPECT_EQ(Values(), (std::vector<ReferenceValue>{{0, 0, 7000, "new"}, {0, 0, 3000, "three"}}));
}

TEST_F(AccompanyingDocTest, WrittenOnLeaveOnlyWhenChangedAndRetriedAfterAFailure) {
  const std::string file = "Data\\TestResultDB\\001\\AccompanyingDocInfo.dat";
  Show();
  EXPECT_TRUE(m_page->UpdateAccompanyingDocFile());
  EXPECT_FALSE(t_.Has(file)) << "nothing changed, nothing written";

  ASSERT_TRUE(Edit(0, 2, "5"));
  ASSERT_TRUE(Edit(0, 3, "12.0"));
  {
    // The fault ends with this block, which lets the save after it succeed.
    plat::ScopedFileFaults faults;
    plat::InjectFileFault(plat::FileOp::kOpen, plat::kErrorDiskFull, 100, 0, "AccompanyingDocInfo.dat");
    // The second round shows that a failed save leaves the edit pending. Had the first one marked
    // it as saved, the second would return true without a box.
    for (int attempt = 0; attempt < 2; ++attempt) {
      m_ui.ExpectMessageBox(plat::kIdOk);
      EXPECT_FALSE(m_page->UpdateAccompanyingDocFile()) << attempt;
      EXPECT_EQ(Boxes().back(), "附属文書値の保存に失敗しました。");
      // The equipment's values are back to what they were before the attempt, while the list keeps
      // the typed value for the next one.
      EXPECT_TRUE(Entry().accompanying_doc_values.Values().empty()) << "memory agrees with the disk";
    }
  }
  // Nothing is typed again: the value kept in the list is written.
  EXPECT_TRUE(m_page->UpdateAccompanyingDocFile());
  ASSERT_TRUE(t_.Has(file));
  EquipmentInfo info;
  ReferenceValueList loaded;
  ASSERT_TRUE(ReferenceValueHandler().LoadReferenceValue(t_.Win(file), info, loaded));
  EXPECT_EQ(loaded.Values(), (std::vector<ReferenceValue>{{0, 0, 5000, "12.0"}}));
  EXPECT_TRUE(c_.FindEquipmentInfo(1)->m_has_accompanying_doc);
  // Two boxes for the two failures, none for the successful save.
  EXPECT_EQ(m_ui.Calls().size(), 2u);
  EXPECT_TRUE(m_page->UpdateAccompanyingDocFile()) << "saved: no difference left";
}

}  // namespace

#include "ui/QuintaraDlg.h"

namespace {

// Leaving page 7 while the write fails: the box each time, the page stays
// with its edits, and the next leave after the fault writes them.
TEST_F(AccompanyingDocTest, AFailedSaveLeftTwiceThenWritten) {
  // The dialog brings its own page over the same controller, so the fixture's page is removed
  // first.
  m_page.reset();
  CQuintaraDlg dlg(c_);
  ASSERT_TRUE(dlg.CreateModeless());
  t::ProcessEvents();
  ASSERT_TRUE(dlg.ChangePage(7, false));
  RegistAccompanyingDocPage& p7 = dlg.Data().m_regist_accompanying_doc_page;
  AccompanyingDocListCtrl& l = p7.m_list;
  // The Edit helper works on the fixture's page, which is gone, so the edits are made step by step
  // on the dialog's list.
  EditSubItem* e = l.BeginEditSubItem(0, 2);
  ASSERT_NE(e, nullptr);
  e->SetText("5");
  l.SetFocus();
  t::ProcessEvents();
  e = l.BeginEditSubItem(0, 3);
  ASSERT_NE(e, nullptr);
  e->SetText("12.0");
  l.SetFocus();
  t::ProcessEvents();
  ASSERT_EQ(l.m_values.GetCount(), 1u);
  const std::string file = "Data\\TestResultDB\\001\\AccompanyingDocInfo.dat";
  {
    plat::ScopedFileFaults faults;
    plat::InjectFileFault(plat::FileOp::kOpen, plat::kErrorDiskFull, 100, 0, "AccompanyingDocInfo.dat");
    for (int leave = 0; leave < 2; ++leave) {
      m_ui.ExpectMessageBox(plat::kIdOk);
      // The refused change leaves the dialog on page 7, so the second round starts from the same
      // page.
      EXPECT_FALSE(dlg.ChangePage(0, false)) << leave;
      EXPECT_EQ(dlg.CurrentPage(), 7);
      EXPECT_TRUE(p7.IsShown());
      EXPECT_EQ(Boxes().back(), "附属文書値の保存に失敗しました。");
      EXPECT_FALSE(t_.Has(file));
    }
  }
  EXPECT_TRUE(dlg.ChangePage(0, false));
  EXPECT_EQ(dlg.CurrentPage(), 0);
  EXPECT_TRUE(t_.Has(file));
  EXPECT_EQ(m_ui.Calls().size(), 2u);
  dlg.Destroy();
}

}  // namespace

namespace {

// A wire value given a new thickness moves alone; its pair keeps its own.
TEST_F(AccompanyingDocTest, AWireValueMovesWithoutItsPair) {
  Entry().accompanying_doc_values.SetReferenceValue({6, 0, 5000, "a"});
  Entry().accompanying_doc_values.SetReferenceValue({6, 1, 5000, "b"});
  Show();
  const int wire = 6;  // after the entry rows of items 0 to 5
  ASSERT_EQ(L().GetItemText(wire, 1), "50%MTF");
  ASSERT_EQ(L().GetItemText(wire, 3), "a");
  EXPECT_TRUE(Edit(wire, 2, "3"));
  EXPECT_EQ(Values(), (std::vector<ReferenceValue>{{6, 1, 5000, "b"}, {6, 0, 3000, "a"}}));
  // One stored value still makes a pair of rows. After the move each thickness has one value, so
  // the 50%MTF row of 5.000 and the 10%MTF row of 3.000 are empty.
  EXPECT_EQ(Row(wire), (std::vector<std::string>{"空間分解能(金属線)", "50%MTF", " 5.000", ""}));
  EXPECT_EQ(Row(wire + 1), (std::vector<std::string>{"", "10%MTF", " 5.000", "b"}));
  EXPECT_EQ(Row(wire + 2), (std::vector<std::string>{"", "50%MTF", " 3.000", "a"}));
  EXPECT_EQ(Row(wire + 3), (std::vector<std::string>{"", "10%MTF", " 3.000", ""}));
}

}  // namespace
