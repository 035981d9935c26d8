/*
 * Checks the worksheet list's rows, columns, CSV text and double clicks against results built in
 * memory. The fixture hosts the list in a small dialog bound to the controller; a test fills an
 * equipment entry, calls UpdateWorksheet and reads the cells back as text. The call's first flag
 * asks for a column per test instead of the newest alone, and the second for the short form
 * without reference columns and info rows. Changes to the entry have to come before
 * UpdateWorksheet, since the checks read what that call built. Rows are ordered by item and
 * thickness, and double clicks lead from a row and column to an image file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/message_box.h"
#include "tests/ui/PagesFixture.h"
#include "ui/ReferResultDlg.h"
#include "ui/WorksheetListCtrl.h"

namespace {

using plat::ui::ControlKind;
using plat::ui::Dialog;
using plat::ui::DialogTemplate;
using plat::ui::Rect;
namespace t = plat::ui::testing;
using Grid = std::vector<std::vector<std::string>>;

// The smallest dialog that can carry the list: one report control with id 1083, which Bind ties to
// the member. The controller is handed over first, and the dialog has to live as long as a test
// uses the list.
class ListHost : public Dialog {
 public:
  explicit ListHost(AppController& c)
      : Dialog(DialogTemplate{600, 400, "ws", "MS UI Gothic", 9, plat::ui::kDialogCaption,
                              {{1083, ControlKind::ReportList, "", Rect{0, 0, 590, 390}, 0}}}) {
    list.SetController(&c);
    Bind(1083, list);
  }
  WorksheetListCtrl list;
};

// Copies the grid as displayed, so one comparison covers the order of the rows as well as their
// texts.
Grid Cells(const WorksheetListCtrl& l) {
  Grid g;
  for (int r = 0; r < l.GetItemCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < l.GetColumnCount(); ++c) row.push_back(l.GetItemText(r, c));
    g.push_back(row);
  }
  return g;
}
std::vector<std::string> Titles(const WorksheetListCtrl& l) {
  std::vector<std::string> v;
  for (int c = 0; c < l.GetColumnCount(); ++c) v.push_back(l.GetColumnTitle(c));
  return v;
}

class WorksheetTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // The base fixture may have skipped the test; without this check the window and dialog would
    // still be created.
    if (IsSkipped()) return;
    ASSERT_TRUE(m_top.Create(nullptr, Rect{0, 0, 1100, 800}, plat::ui::kStyleVisible));
    m_host = std::make_unique<ListHost>(c_);
    ASSERT_TRUE(m_host->CreateChild(&m_top));
  }
  WorksheetListCtrl& L() { return m_host->list; }
  plat::ui::Window m_top;
  std::unique_ptr<ListHost> m_host;
};

// Thirteen measurement rows, then four info rows. The empty eighth name belongs to the second row
// of the metal wire item, because a name is not repeated under itself. The space after the low
// contrast name is part of the text.
const std::vector<std::string> kEmptyRowNames = {
    "ノイズ", "平均CT値", "均一性", "スライス厚(アキシャル)", "スライス厚(ヘリカル ビーズ)",
    "スライス厚(ヘリカル コイン)", "空間分解能(金属線)", "", "空間分解能(繰返しパターン)",
    "低コントラスト分解能 ", "線量(CTDIw 16cm)", "線量(CTDIw 32cm)", "線量(CTDIfree air)",
    "開始日", "終了日", "医療機器安全管理担当者", "実施担当者"};

TEST_F(WorksheetTest, AnEquipmentWithoutDataGivesThirteenKeyRowsAndTheFourInfoRows) {
  // Creates the entry for equipment 1 but adds no result, which differs from having no entry, as
  // tested at the end.
  Current(1);
  c_.m_test_category = 1;
  ASSERT_TRUE(L().UpdateWorksheet(false, false));
  EXPECT_EQ(Titles(L()), (std::vector<std::string>{"試験項目", "小分類", "スライス厚", "附属文書値", "基礎値"}))
      << "an empty result list gives no result column";
  std::vector<std::string> names;
  for (const auto& row : Cells(L())) names.push_back(row[0]);
  EXPECT_EQ(names, kEmptyRowNames);
  // Rows 6 and 7 are one item with two sub items, told apart by the second column.
  EXPECT_EQ(L().GetItemText(6, 1), "50%MTF");
  EXPECT_EQ(L().GetItemText(7, 1), "10%MTF");
  // The rows that stand in for missing data have thickness 0, which is shown as an empty cell and
  // not as 0.000mm.
  for (int r = 0; r < 13; ++r) EXPECT_EQ(L().GetItemText(r, 2), "") << r;
  // Info rows have no key behind them, so their item data is -1.
  EXPECT_EQ(L().GetItemData(13), -1);

  // No entry at all: one column titled with the chosen category.
  c_.m_current_equip_id = 77;
  ASSERT_TRUE(L().UpdateWorksheet(false, false));
  EXPECT_EQ(Titles(L()).back(), "不変性試験");
  EXPECT_EQ(L().GetColumnCount(), 6);
}

TEST_F(WorksheetTest, RowsFollowTheKeysWithReferenceValuesBesideThem) {
  EquipmentTestInfo& e = Current(1);
  // The fields are item, sub item, thickness in micrometres and text, so 2000 shows as 2.000mm.
  e.accompanying_doc_values.SetReferenceValue({0, 0, 2000, "12.0"});
  e.accompanying_doc_values.SetReferenceValue({6, 0, 5000, "0.40"});
  e.accompanying_doc_values.SetReferenceValue({6, 1, 5000, "0.70"});
  e.basic_values.SetReferenceValue({0, 0, 10000, "4.00"});
  // Test number 3 in category 0. The noise rows join the thicknesses of results and reference
  // values: 10000 and 5000 come from the result, and 2000 from the accompanying document alone, so
  // that row has no result.
  TestResult& r = AddResult(e, 3, 0,
                            {{0, 0, 10000, "4.10", ""},
                             {0, 0, 5000, "5.20", ""},
                             {1, 0, 5000, "1.00", ""},
                             {2, 0, 5000, "2.00", ""},
                             {9, 0, 0, "11.50mGy", ""}});
  r.test_date = "2024/05/01";
  r.update_date = "2024/05/02";
  r.safety_manager = "安全";
  r.performer = "実施";
  c_.m_test_category = 0;
  ASSERT_TRUE(L().UpdateWorksheet(false, false));
  EXPECT_EQ(Titles(L()).back(), "受入試験");
  // Within an item the thickest slice comes first. An item without data keeps one empty row, and
  // the dose item with thickness 0 shows its value beside an empty thickness.
  const Grid expected = {
      {"ノイズ", "", " 10.000mm", "", "4.00", "4.10"},
      {"", "", " 5.000mm", "", "", "5.20"},
      {"", "", " 2.000mm", "12.0", "", ""},
      {"平均CT値", "", " 5.000mm", "", "", "1.00"},
      {"均一性", "", " 5.000mm", "", "", "2.00"},
      {"スライス厚(アキシャル)", "", "", "", "", ""},
      {"スライス厚(ヘリカル ビーズ)", "", "", "", "", ""},
      {"スライス厚(ヘリカル コイン)", "", "", "", "", ""},
      {"空間分解能(金属線)", "50%MTF", " 5.000mm", "0.40", "", ""},
      {"", "10%MTF", " 5.000mm", "0.70", "", ""},
      {"空間分解能(繰返しパターン)", "", "", "", "", ""},
      {"低コントラスト分解能 ", "", "", "", "", ""},
      {"線量(CTDIw 16cm)", "", "", "", "", "11.50mGy"},
      {"線量(CTDIw 32cm)", "", "", "", "", ""},
      {"線量(CTDIfree air)", "", "", "", "", ""},
      {"開始日", "", "", "", "", "2024/05/01"},
      {"終了日", "", "", "", "", "2024/05/02"},
      {"医療機器安全管理担当者", "", "", "", "", "安全"},
      {"実施担当者", "", "", "", "", "実施"},
  };
  EXPECT_EQ(Cells(L()), expected);
  // The item data is the thickness times 65536 plus the item. Row 0 gives 655360000 for item 0,
  // and row 8 gives 327680006 for item 6 at 5000.
  EXPECT_EQ(L().GetItemData(0), 10000LL * 65536 + 0);
  EXPECT_EQ(L().GetItemData(8), 5000LL * 65536 + 6);

  // Page 1: three fixed columns and the newest result, no info rows.
  ASSERT_TRUE(L().UpdateWorksheet(false, true));
  EXPECT_EQ(Titles(L()), (std::vector<std::string>{"試験項目", "小分類", "スライス厚", "受入試験"}));
  // The 19 rows above less the four info rows. The 2.000mm row still counts, although its
  // reference column is gone.
  EXPECT_EQ(L().GetItemCount(), 15);
  EXPECT_EQ(L().GetItemText(1, 3), "5.20");
}

TEST_F(WorksheetTest, AllResultsGiveOneColumnPerTestOldestFirst) {
  EquipmentTestInfo& e = Current(1);
  // The test numbers leave out 3, and the gap produces no column. The titles come from the
  // categories 0, 1 and 2 of the results themselves.
  AddResult(e, 1, 0, {{0, 0, 5000, "1", ""}});
  AddResult(e, 2, 1, {{0, 0, 5000, "2", ""}});
  AddResult(e, 4, 2, {{0, 0, 5000, "3", ""}});
  ASSERT_TRUE(L().UpdateWorksheet(true, false));
  EXPECT_EQ(Titles(L()), (std::vector<std::string>{"試験項目", "小分類", "スライス厚", "附属文書値", "基礎値",
                                                   "受入試験", "不変性試験", "準受入試験"}));
  EXPECT_EQ(Cells(L())[0], (std::vector<std::string>{"ノイズ", "", " 5.000mm", "", "", "1", "2", "3"}));
  ASSERT_TRUE(L().UpdateWorksheet(false, false));
  EXPECT_EQ(Titles(L()).back(), "準受入試験") << "the newest only";
  // Five fixed columns and the result of test 4.
  EXPECT_EQ(L().GetColumnCount(), 6);
}

TEST(WorksheetKeys, OrderAndMatching) {
  std::vector<WorksheetItemKey> keys = {{6, 1, 5000}, {0, 0, 0}, {6, 0, 5000}, {0, 0, 2000}, {0, 0, 10000},
                                        {6, 0, 0}};
  std::stable_sort(keys.begin(), keys.end(), WorksheetKeySortsBefore);
  // Item first, then thickness from large to small, then sub item. So {6, 1, 5000} comes before
  // {6, 0, 0}, and thickness 0 ends its item.
  EXPECT_EQ(keys, (std::vector<WorksheetItemKey>{{0, 0, 10000}, {0, 0, 2000}, {0, 0, 0}, {6, 0, 5000},
                                                 {6, 1, 5000}, {6, 0, 0}}));
  // Thickness 0 in the key matches a result of 5000, while a key of 5000 does not match 2000. The
  // sub item must agree even when the key's thickness is 0.
  EXPECT_TRUE(WorksheetKeyMatches({0, 0, 0}, 0, 0, 5000));
  EXPECT_TRUE(WorksheetKeyMatches({0, 0, 5000}, 0, 0, 5000));
  EXPECT_FALSE(WorksheetKeyMatches({0, 0, 5000}, 0, 0, 2000));
  EXPECT_FALSE(WorksheetKeyMatches({6, 0, 0}, 6, 1, 5000));
}

TEST_F(WorksheetTest, CsvBodyQuotesEveryCellAndDoublesQuotes) {
  EquipmentTestInfo& e = Current(1);
  TestResult& r = AddResult(e, 3, 1, {{0, 0, 5000, "10.02", ""}});
  r.safety_manager = "a\"b";
  r.performer = "実施";
  c_.m_test_category = 1;
  ASSERT_TRUE(L().UpdateWorksheet(false, false));
  const std::string csv = L().MakeCsvBuffer();
  // The CSV header adds the unit to the thickness title, which the list itself does not show.
  // Lines end in a bare LF here; the CR appears in the file on disk.
  std::string expected =
      "\"試験項目\",\"小分類\",\"スライス厚[mm]\",\"附属文書値\",\"基礎値\",\"不変性試験\"\n"
      "\"ノイズ\",\"\",\" 5.000mm\",\"\",\"\",\"10.02\"\n";
  // Row 0 holds the measured noise value and is written out above, so the loop covers the empty
  // rows 1 to 12. Rows 6 and 7 need their sub item.
  for (size_t i = 1; i < 13; ++i) {
    const std::string sub = i == 6 ? "50%MTF" : i == 7 ? "10%MTF" : "";
    expected += "\"" + kEmptyRowNames[i] + "\",\"" + sub + "\",\"\",\"\",\"\",\"\"\n";
  }
  // No dates were set, so both date rows end in an empty cell. The quote in a"b is doubled inside
  // the quoted field.
  expected +=
      "\"開始日\",\"\",\"\",\"\",\"\",\"\"\n"
      "\"終了日\",\"\",\"\",\"\",\"\",\"\"\n"
      "\"医療機器安全管理担当者\",\"\",\"\",\"\",\"\",\"a\"\"b\"\n"
      "\"実施担当者\",\"\",\"\",\"\",\"\",\"実施\"\n"
      "\n";
  EXPECT_EQ(csv, expected);
  // The comparison above uses literals in the program's own encoding, so the bytes are checked
  // too: past the opening quote, four characters of two bytes each.
  EXPECT_EQ(csv.substr(1, 8), "\x8E\x8E\x8C\xB1\x8D\x80\x96\xDA") << "CP932 bytes of 試験項目";
}

// Typed names that a spreadsheet would run as formulas are guarded; a
// negative mean CT number stays a number.
TEST_F(WorksheetTest, CsvBodyGuardsFormulaTextsButNotNumbers) {
  EquipmentTestInfo& e = Current(1);
  // Item 1 is the mean CT number, whose leading minus must not bring in the guard.
  TestResult& r = AddResult(e, 3, 1, {{1, 0, 5000, "-0.52", ""}});
  r.safety_manager = "=HYPERLINK(\"http://x\")";
  r.performer = "@SUM(A1)";
  ASSERT_TRUE(L().UpdateWorksheet(false, false));
  const std::string csv = L().MakeCsvBuffer();
  EXPECT_NE(csv.find(",\"-0.52\"\n"), std::string::npos) << csv;
  // The guard is an apostrophe inside the opening quote, and the quotes of the formula are doubled
  // as usual.
  EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"http://x\"\")\"\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"'@SUM(A1)\"\n"), std::string::npos) << csv;
}

TEST_F(WorksheetTest, DoubleClicksOpenTheCellsResultImage) {
  c_.m_equipment_name = "M2";
  c_.m_station_name = "ST-B";
  EquipmentTestInfo& e = Current(1);
  AddResult(e, 1, 0, {{0, 0, 5000, "1", ""}, {1, 0, 5000, "2", ""}, {2, 0, 5000, "3", ""}});
  AddResult(e, 2, 1, {{0, 0, 5000, "4", ""}, {1, 0, 5000, "5", ""}, {2, 0, 5000, "6", ""}});
  // The arguments are equipment, test, item and thickness. The widths differ so that the opened
  // dialog tells which file it took: 40 gives a client width of 50, and 50 gives 60.
  Png(c_.GetResultImagePath(1, 2, 0, 5000), 40, 30);
  Png(c_.GetResultImagePath(1, 2, 1, 5000), 50, 20);
  Png(c_.GetResultImagePath(1, 1, 0, 5000), 60, 20);
  ASSERT_TRUE(L().UpdateWorksheet(true, false));
  t::ProcessEvents();

  struct Opened {
    std::string caption;
    int width = 0;
    bool loaded = false;
  };
  std::vector<Opened> opened;
  t::ModalDrivers drivers;
  // Notes what the dialog shows before closing it, since the dialog is not there to ask after the
  // call.
  auto record = [&](Dialog& d) {
    auto& dlg = dynamic_cast<ReferResultDlg&>(d);
    opened.push_back({dlg.GetItem(kIdReferResultCaption)->GetText(), dlg.GetClientRect().Width(), dlg.ImageLoaded()});
    dlg.EndDialog(1);
  };
  drivers.Expect(record);
  // Columns 0 to 4 are fixed, so 5 is the first test and 6 the second.
  L().OnDblClick(0, 6);  // noise, second test
  drivers.Expect(record);
  L().OnDblClick(2, 6);  // uniformity: the image recorded with mean CT
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].caption, "M2 > ST-B > 不変性試験 > ノイズ");
  EXPECT_EQ(opened[0].width, 50);
  EXPECT_TRUE(opened[0].loaded);
  EXPECT_EQ(opened[1].caption, "M2 > ST-B > 不変性試験 > 平均CT値・均一性");
  EXPECT_EQ(opened[1].width, 60);

  // Fixed columns, the info rows and empty cells open nothing.
  L().OnDblClick(0, 4);
  L().OnDblClick(13, 5);
  L().OnDblClick(3, 5);
  EXPECT_TRUE(m_ui.Calls().empty());

  // A recorded cell whose image is gone says so.
  m_ui.ExpectMessageBox(plat::kIdOk);
  L().OnDblClick(1, 5);  // mean CT of the first test: no file
  ASSERT_EQ(m_ui.Calls().size(), 1u);
  EXPECT_EQ(m_ui.Calls()[0].text, "結果を表示できません。");
  EXPECT_EQ(m_ui.Calls()[0].type, plat::kMbOk | plat::kMbIconError);

  // A file that is there but does not decode: the dialog opens empty after
  // the message.
  t_.File("Data\\TestResultDB\\001\\001\\001_001_000_05000.png", "not a png");
  m_ui.ExpectMessageBox(plat::kIdOk);
  // Both answers are needed, because this click brings up the message and then the dialog.
  drivers.Expect(record);
  L().OnDblClick(0, 5);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_FALSE(opened[2].loaded);
  EXPECT_EQ(m_ui.Calls().back().text, "結果を表示できません。");
}

}  // namespace

namespace {

// A thickness beyond the 16-bit packing (a 70 mm slab) still opens its own
// image: the key comes from the rows' table.
TEST_F(WorksheetTest, ADoubleClickTakesTheFullThicknessOfItsRow) {
  EquipmentTestInfo& e = Current(1);
  // 70000 is above 65535, the largest value 16 bits can hold, so a key unpacked from that width
  // would name another file.
  AddResult(e, 1, 0, {{0, 0, 70000, "1", ""}});
  Png(c_.GetResultImagePath(1, 1, 0, 70000), 30, 30);
  ASSERT_TRUE(L().UpdateWorksheet(true, false));
  EXPECT_EQ(L().GetItemText(0, 2), " 70.000mm");
  EXPECT_EQ(L().RowKeys()[0].thickness_um, 70000);
  t::ModalDrivers drivers;
  bool loaded = false;
  drivers.Expect([&](Dialog& d) {
    loaded = dynamic_cast<ReferResultDlg&>(d).ImageLoaded();
    d.EndDialog(1);
  });
  L().OnDblClick(0, 5);
  EXPECT_TRUE(loaded);
  // A wrong path would have brought up the message that the result cannot be shown.
  EXPECT_TRUE(m_ui.Calls().empty());
}

}  // namespace
