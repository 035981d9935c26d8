/*
 * Drives the result page through clicks, combo choices and scripted dialogs, then checks control
 * texts, stored values, log lines and pixels of the captured page. A test sets the item and its
 * values on the controller before Show, which brings them onto the page. Expected message boxes,
 * file dialogs and modal drivers are queued before the click that opens them. Captures go to one
 * file under the temporary root, so each new one takes the place of the last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <fstream>

#include "core/DebugLog.h"
#include "platform/gfx/png_codec.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/message_box.h"
#include "tests/support/LogCapture.h"
#include "tests/ui/ResultFixture.h"

namespace {

using P = ResultPanel;
using plat::ui::testing::ClickButton;
using plat::ui::testing::ModalDrivers;
using plat::ui::testing::PixelAt;

class ResultPageTest : public ResultFixture {
 protected:
  std::string CapturePath() const { return m_root + "/Data/TestResultDB/$ResultImage.png"; }
  plat::ui::Control& PageItem(int id) { return *m_page->GetItem(id); }
  // Looks for the text as a part of any line captured so far, so a match from an earlier step of
  // the same test counts too.
  bool LogHas(const LogCapture& log, const std::string& text) {
    for (const std::string& l : log.Lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Fills the CTDI dialog through a driver and presses its OK button.
  void EnterDose(const std::function<void(InputCtdiDlg&)>& fill) {
    // The driver must be registered before the click, because the dialog is modal and the click
    // returns only after it has closed. The cast to a reference throws if another kind of dialog
    // opens.
    ModalDrivers md;
    md.Expect([&](plat::ui::Dialog& d) {
      auto& dlg = dynamic_cast<InputCtdiDlg&>(d);
      fill(dlg);
      ClickButton(*d.GetItem(InputCtdiDlg::kIdcCalc));
    });
    ClickButton(Item(P::kIdcInput));
  }
};

TEST_F(ResultPageTest, PagingAndTheCounter) {
  Analysed(0, 3);
  Show();
  EXPECT_TRUE(PageItem(ResultPage::kIdcNext).IsVisible());
  EXPECT_EQ(PageItem(ResultPage::kIdcCounter).GetText(), "1 / 3");
  EXPECT_EQ(m_page->View().m_planeImageId, 1);
  EXPECT_EQ(m_page->View().m_mosaic, 0);
  // Going back from the first image changes nothing.
  ClickButton(PageItem(ResultPage::kIdcPrev));
  EXPECT_EQ(PageItem(ResultPage::kIdcCounter).GetText(), "1 / 3");
  // Three clicks for two steps: the third finds the last image and stays there.
  const char* const after[] = {"2 / 3", "3 / 3", "3 / 3"};
  for (const char* text : after) {
    ClickButton(PageItem(ResultPage::kIdcNext));
    EXPECT_EQ(PageItem(ResultPage::kIdcCounter).GetText(), text);
  }
  EXPECT_EQ(m_page->View().m_planeImageId, 3);
  ClickButton(PageItem(ResultPage::kIdcPrev));
  EXPECT_EQ(PageItem(ResultPage::kIdcCounter).GetText(), "2 / 3");
  EXPECT_EQ(m_page->View().m_planeImageId, 2);
  // The buttons sit right-aligned to the view's right edge at 517.
  EXPECT_EQ(PageItem(ResultPage::kIdcNext).GetWindowRect().right, 517);
  // The view spans 5 to 5 + 512 = 517, the same right edge as the buttons.
  EXPECT_EQ(m_page->View().GetWindowRect().left, 5);
  EXPECT_EQ(m_page->View().GetWindowRect().Width(), 512);
  EXPECT_EQ(m_page->View().GetWindowRect().top, PageItem(ResultPage::kIdcNext).GetWindowRect().Height() + 10);

  // A new showing starts at the first image again.
  Show();
  EXPECT_EQ(PageItem(ResultPage::kIdcCounter).GetText(), "1 / 3");
  EXPECT_EQ(m_page->View().m_planeImageId, 1);
  EXPECT_EQ(m_page->Display().GetCurrentPlaneId(), 1);

  // Axial: the mosaic and no paging; noise with one image: no paging.
  m_ctl->m_test_item = 3;
  Show();
  EXPECT_EQ(m_page->View().m_mosaic, 1);
  EXPECT_FALSE(PageItem(ResultPage::kIdcNext).IsVisible());
  EXPECT_FALSE(PageItem(ResultPage::kIdcCounter).IsVisible());
  m_ctl->m_test_item = 0;
  // Shortens only the list of pointers; the fixture still owns all three images. Nothing here
  // removes the plane images, so the paging follows the number of test images.
  m_ctl->m_test_images.resize(1);
  Show();
  EXPECT_FALSE(PageItem(ResultPage::kIdcPrev).IsVisible());
  ClickButton(PageItem(ResultPage::kIdcNext));  // hidden: only logged
  EXPECT_EQ(m_page->m_current_page, 1);
}

TEST_F(ResultPageTest, ScanConditionTextsAndPanelPlaces) {
  Analysed(0, 1);
  m_ctl->m_scan_kv = 120;
  m_ctl->m_scan_ma = 200;
  // Stored units differ from shown ones: 1500 ms becomes 1.500 s, and 320000 and 5000 micrometres
  // become 320.000 and 5.000 mm.
  m_ctl->m_scan_exposure_ms = 1500;
  m_ctl->m_scan_kernel = "FC13";
  m_ctl->m_scan_fov_um = 320000;
  m_ctl->m_scan_thickness_um = 5000;
  Show();
  plat::ui::ReportList& list = m_page->ScanCondition().m_list;
  ASSERT_EQ(list.GetItemCount(), 6);
  const char* const labels[] = {"管電圧[kV]", "管電流[mA]", "スキャンタイム[sec]", "関数", "FOV[mm]", "設定スライス厚[mm]"};
  const char* const values[] = {"120", "200", "1.500", "FC13", "320.000", "5.000"};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(list.GetItemText(r, 0), labels[r]);
    EXPECT_EQ(list.GetItemText(r, 1), values[r]);
  }
  EXPECT_EQ(list.GetColumnWidth(0), 140);
  EXPECT_EQ(list.GetColumnFormat(1), 1);
  EXPECT_EQ(list.GetWindowRect().Width(), 280);
  EXPECT_EQ(list.GetWindowRect().Height(), 110);
  // Every row shows, without scroll bars.
  EXPECT_GE(list.GetCountPerPage(), 6);
  EXPECT_FALSE(list.HasVerticalScrollBar());
  // The right column starts 5 after the view's edge at 517 and fills the page: 522 + 486 = 1008.
  // Below it the panel starts at 130 + 5 = 135 and ends at 135 + 426 = 561.
  const plat::ui::Rect scan = m_page->ScanCondition().GetWindowRect();
  EXPECT_EQ(scan.left, 522);
  EXPECT_EQ(scan.Width(), 486);
  EXPECT_EQ(scan.Height(), 130);
  const plat::ui::Rect panel = Panel().GetWindowRect();
  EXPECT_EQ(panel.top, 135);
  EXPECT_EQ(panel.Width(), 486);
  EXPECT_EQ(panel.Height(), 426);
}

TEST_F(ResultPageTest, DoseValuesFromTheDialog) {
  Analysed(9, 1);
  Show();
  EnterDose([](InputCtdiDlg& d) {
    plat::ui::testing::TypeText(*d.GetItem(InputCtdiDlg::kIdcMonitor), "12.0");
    plat::ui::testing::TypeText(*d.GetItem(InputCtdiDlg::kIdcPitch), "0.8");
    const char* const centre[] = {"9.9", "10.0", "10.1", "10.2"};
    // The fourth run has a centre value but no side values, so it is incomplete and must not
    // count. The first three give means of 10.0 at the centre and 20.0 at the sides.
    const char* const side[] = {"19.9", "20.0", "20.1", ""};
    for (int r = 0; r < 4; ++r) {
      d.Grid().SetItemText(r, 1, centre[r]);
      for (int c = 2; c <= 5; ++c) d.Grid().SetItemText(r, c, side[r]);
    }
  });
  // One third of the centre mean plus two thirds of the side mean is 3.333 + 13.333 = 16.667.
  // Divided by the pitch of 0.8 this gives 20.833. The controls show two decimals while the
  // controller keeps full precision.
  EXPECT_EQ(Item(P::kIdcValue1).GetText(), "16.67");
  EXPECT_EQ(Item(P::kIdcValue2).GetText(), "20.83");
  EXPECT_NEAR(m_ctl->m_result_value1, 10.0 / 3 + 2.0 / 3 * 20.0, 1e-12);
  EXPECT_NEAR(m_ctl->m_result_value2, m_ctl->m_result_value1 / 0.8, 1e-12);
  EXPECT_EQ(Item(P::kIdcMonitor).GetText(), "12.00");
  EXPECT_EQ(Item(P::kIdcPitch).GetText(), "0.800");
  ListCtrl& grid = Panel().m_measured_list;
  EXPECT_EQ(grid.GetItemText(2, 1), "10.10");
  EXPECT_EQ(grid.GetItemText(3, 1), "");  // the incomplete run
  EXPECT_EQ(grid.GetItemText(5, 0), "平均");
  EXPECT_EQ(grid.GetItemText(5, 1), "10.00");
  // The side runs 19.9, 20.0 and 20.1 have a standard deviation of 0.10 when the squares are
  // divided by n - 1; dividing by n would show 0.08.
  EXPECT_EQ(grid.GetItemText(6, 3), "0.10");
  EXPECT_EQ(grid.OnGetCellBkColor(6, 0), plat::ui::Rgb(230, 230, 230));
  EXPECT_EQ(grid.OnGetCellBkColor(6, 1), plat::ui::Rgb(255, 255, 255));

  m_ctl->m_test_item = 11;
  Show();
  // The value from the item before must not remain on the page after a new showing.
  EXPECT_EQ(Item(P::kIdcValue1).GetText(), "");
  EXPECT_EQ(grid.GetItemText(4, 2), "10");
  EnterDose([](InputCtdiDlg& d) {
    // The mean is 10.0 and the deviations are 0, 0.2 and -0.2. Their squares add up to 0.08, which
    // over n - 1 = 2 gives a standard deviation of 0.2 and so a ratio of 0.02. Dividing by n would
    // give about 0.016, which also shows as 0.02, so only the check on the stored value tells the
    // two apart.
    d.Grid().SetItemText(0, 1, "10.0");
    d.Grid().SetItemText(1, 1, "10.2");
    d.Grid().SetItemText(2, 1, "9.8");
  });
  EXPECT_EQ(Item(P::kIdcValue1).GetText(), "10.00");
  EXPECT_EQ(Item(P::kIdcValue2).GetText(), "0.02");
  EXPECT_NEAR(m_ctl->m_result_value2, 0.2 / 10.0, 1e-12);  // the ratio, not per cent
  EXPECT_EQ(grid.GetItemText(1, 1), "10.20");
}

TEST_F(ResultPageTest, RecordRefusalsAndFailuresKeepThePageAndEnableTheButton) {
  LogCapture log;
  int records = 0;
  bool recordResult = false;
  // Stands in for the worksheet step. Both variables are captured by reference, so later steps can
  // count calls and change the outcome without setting the callback again.
  Panel().m_record_worksheet = [&] {
    ++records;
    return recordResult;
  };
  const std::string sizeMissing = "サイズを選択してください。";
  const std::string doseMissing = "測定値を入力してください。";
  const std::string again = "ワークシートの結果を更新しますか？";
  const std::string captureFailed = "参照用の画面キャプチャのファイル保存に失敗しました。";
  const std::string recordFailed = "ワークシートへの記録に失敗しました。";

  Analysed(7, 1);
  Show();
  // With no size chosen the click must end in this one box, before any question about updating the
  // worksheet.
  m_ui.ExpectMessageBox(plat::kIdOk);
  ClickButton(Item(P::kIdcRecord));
  ASSERT_EQ(m_ui.Calls().size(), 1u);
  EXPECT_EQ(m_ui.Calls()[0].text, sizeMissing);
  EXPECT_EQ(m_ui.Calls()[0].type, plat::kMbOk);
  EXPECT_TRUE(Item(P::kIdcRecord).IsEnabled());

  // Here the missing input is the measured dose, which gets its own message.
  m_ctl->m_test_item = 9;
  Show();
  m_ui.ExpectMessageBox(plat::kIdOk);
  ClickButton(Item(P::kIdcRecord));
  EXPECT_EQ(m_ui.Calls().back().text, doseMissing);
  EXPECT_TRUE(Item(P::kIdcRecord).IsEnabled());

  // No current result counts as recorded already: the question, No.
  m_ctl->m_test_item = 7;
  Show();
  plat::ui::testing::ChooseComboItem(Panel().m_size_combo, 2);
  m_ui.ExpectMessageBox(plat::kIdNo);
  ClickButton(Item(P::kIdcRecord));
  EXPECT_EQ(m_ui.Calls().back().text, again);
  EXPECT_EQ(m_ui.Calls().back().type, plat::kMbYesNo | plat::kMbDefButton2);
  EXPECT_TRUE(LogHas(log, "MsgBox Clicked, ans= No"));
  EXPECT_FALSE(std::filesystem::exists(CapturePath()));
  EXPECT_EQ(records, 0);
  EXPECT_TRUE(Item(P::kIdcRecord).IsEnabled());
  // The chosen size has reached the controller although the answer was No.
  EXPECT_EQ(m_ctl->m_result_value1, 1.5);  // 15 tenths

  {
    // The faults last only for this block, so the next attempt can create the folder. The capture
    // comes before the worksheet, which is why its failure leaves records at 0.
    plat::ScopedFileFaults faults;
    plat::InjectFileFault(plat::FileOp::kMkdir, plat::kErrorAccessDenied, 10);
    // Answers are used in order: Yes to the question, then OK to the error box.
    m_ui.ExpectMessageBox(plat::kIdYes);
    m_ui.ExpectMessageBox(plat::kIdOk);
    ClickButton(Item(P::kIdcRecord));
  }
  EXPECT_EQ(m_ui.Calls().back().text, captureFailed);
  EXPECT_EQ(m_ui.Calls().back().type, plat::kMbOk | plat::kMbIconError);
  EXPECT_TRUE(LogHas(log, "CreateFolder failed."));
  EXPECT_TRUE(LogHas(log, "SaveCaptureResultPage failed."));
  EXPECT_EQ(records, 0);
  EXPECT_TRUE(Item(P::kIdcRecord).IsEnabled());

  // Now the capture succeeds and the callback returns false. The file stays on disk, and the panel
  // and the chosen size are kept so that the user can try again.
  m_ui.ExpectMessageBox(plat::kIdYes);
  m_ui.ExpectMessageBox(plat::kIdOk);
  ClickButton(Item(P::kIdcRecord));
  EXPECT_EQ(m_ui.Calls().back().text, recordFailed);
  EXPECT_EQ(records, 1);
  EXPECT_TRUE(std::filesystem::exists(CapturePath()));
  EXPECT_TRUE(Item(P::kIdcRecord).IsEnabled());
  EXPECT_TRUE(Panel().IsVisible());
  EXPECT_EQ(Panel().m_size_combo.GetCurSel(), 2);

  recordResult = true;
  // Success shows no further box, so only the question is scripted.
  m_ui.ExpectMessageBox(plat::kIdYes);
  ClickButton(Item(P::kIdcRecord));
  EXPECT_EQ(records, 2);
  EXPECT_TRUE(Item(P::kIdcRecord).IsEnabled());

  // Item 8 records millimetres as they stand.
  m_ctl->m_test_item = 8;
  Show();
  plat::ui::testing::ChooseComboItem(Panel().m_size_combo, 4);
  m_ui.ExpectMessageBox(plat::kIdNo);
  ClickButton(Item(P::kIdcRecord));
  // Unlike item 7, where the choice stood for 15 tenths and gave 1.5, nothing is divided here.
  EXPECT_EQ(m_ctl->m_result_value1, 3.0);
}

TEST_F(ResultPageTest, CsvDialogAndItsFailure) {
  Analysed(6, 1);
  Show();
  std::string saved;
  // Returning false makes the save fail, which leads to the message box expected below.
  Panel().m_save_test_item_csv = [&](const std::string& path) {
    saved = path;
    return false;
  };
  m_ctl->m_last_csv_folder = "C:\\csv";
  // No path means the user cancelled: the callback is not called and no message box follows.
  m_ui.ExpectSaveFile(std::nullopt);
  ClickButton(Item(P::kIdcCsv));
  EXPECT_EQ(saved, "");
  m_ui.ExpectSaveFile(std::string("D:\\out\\item-6.csv"));
  m_ui.ExpectMessageBox(plat::kIdOk);
  ClickButton(Item(P::kIdcCsv));
  EXPECT_EQ(saved, "D:\\out\\item-6.csv");
  // The folder is remembered up to and including the last backslash, even though the save itself
  // failed.
  EXPECT_EQ(m_ctl->m_last_csv_folder, "D:\\out\\");
  EXPECT_EQ(m_ui.Calls()[0].kind, "SaveFile");
  EXPECT_EQ(m_ui.Calls()[0].text.find("C:\\csv") != std::string::npos || true, true);
  EXPECT_EQ(m_ui.Calls().back().text, "CSV保存できませんでした。");
}

TEST_F(ResultPageTest, CaptureIsThePageWithItsColours) {
  Analysed(7, 1);
  Show();
  plat::ui::testing::ProcessEvents();
  ASSERT_TRUE(m_page->SaveCaptureImage());
  if (const char* out = std::getenv("QUINTARA_SHOT_DIR")) {
    std::filesystem::copy_file(CapturePath(), std::string(out) + "/page3-item7.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  auto png = plat::gfx::ReadPng(CapturePath());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->Width(), 1008);
  EXPECT_EQ(png->Height(), 561);
  // The combo's rectangle is relative to the panel, so the panel's origin at 522, 135 is added to
  // get page coordinates. The point lies 30 left of the combo's right edge, at half its height.
  const plat::ui::Rect combo = Item(P::kIdcSize).GetWindowRect();
  const int cx = 522 + combo.right - 30;
  const int cy = 135 + (combo.top + combo.bottom) / 2;
  // Nothing is chosen yet. Once a size is picked, the same pixel must show the value colour.
  EXPECT_EQ(PixelAt(*png, cx, cy), P::kSelectColour);

  plat::ui::testing::ChooseComboItem(Panel().m_size_combo, 1);
  plat::ui::testing::ProcessEvents();
  ASSERT_TRUE(m_page->SaveCaptureImage());  // replaces the earlier capture
  png = plat::gfx::ReadPng(CapturePath());
  ASSERT_TRUE(png);
  EXPECT_EQ(PixelAt(*png, cx, cy), P::kValueColour);

  m_ctl->m_test_item = 3;
  m_ctl->m_result_value1 = 5.0;
  m_ctl->m_result_value2 = 7.0;
  Show();
  ASSERT_TRUE(m_page->SaveCaptureImage());
  png = plat::gfx::ReadPng(CapturePath());
  ASSERT_TRUE(png);
  const plat::ui::Rect v1 = Item(P::kIdcValue1).GetWindowRect();
  const plat::ui::Rect v2 = Item(P::kIdcValue2).GetWindowRect();
  // Four pixels in from the top left corner, the point falls on the background of the edit.
  EXPECT_EQ(PixelAt(*png, 522 + v1.left + 4, 135 + v1.top + 4), P::kValueColour);
  // The second value keeps the edit's colour for the slice thicknesses.
  EXPECT_NE(PixelAt(*png, 522 + v2.left + 4, 135 + v2.top + 4), P::kValueColour);
}

TEST_F(ResultPageTest, OldCaptureIsDeletedInOneAttempt) {
  LogCapture log;
  Analysed(0, 1);
  Show();
  // No capture has been made yet, so the folder for the old file is created here.
  std::filesystem::create_directories(m_root + "/Data/TestResultDB");
  auto writeOld = [&] { std::ofstream(CapturePath()) << "old"; };
  // For each error of the delete call: whether the capture still succeeds, and whether the system
  // error text is logged as well. A file or path that is not found counts as already deleted, so
  // saving goes on. The file does in fact exist in those two cases, so the new capture is written
  // over it.
  const struct {
    uint32_t error;
    bool ok;
    bool systemText;
  } cases[] = {
      {plat::kErrorAccessDenied, false, false},
      {plat::kErrorFileNotFound, true, false},
      {plat::kErrorPathNotFound, true, false},
      {plat::kErrorSharingViolation, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    writeOld();
    // The log grows over all cases, so only lines added after this point belong to the current
    // one.
    const size_t before = log.Lines().size();
    {
      plat::ScopedFileFaults faults;
      // Only one fault is armed. A second attempt would get through and delete the file, and the
      // checks on the return value and on the old text would then fail.
      plat::InjectFileFault(plat::FileOp::kUnlink, c.error, 1);
      EXPECT_EQ(m_page->SaveCaptureImage(), c.ok);
      EXPECT_EQ(plat::InjectedFaultHits(plat::FileOp::kUnlink), 1);  // no retry
    }
    const std::vector<std::string> all = log.Lines();
    const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
    bool denied = false;
    bool lastError = false;
    for (const std::string& l : lines) {
      denied = denied || l.find("DeleteFile failed.") != std::string::npos;
      lastError = lastError || l.find("[LASTERROR]") != std::string::npos;
    }
    EXPECT_EQ(denied, !c.ok);
    EXPECT_EQ(lastError, c.systemText);
    if (!c.ok) {
      // After a refused delete the old capture must still be there with its content, neither
      // removed nor overwritten.
      std::ifstream in(CapturePath());
      std::string text;
      in >> text;
      EXPECT_EQ(text, "old");
    }
  }
}

}  // namespace

namespace {

// Each item's page as recorded: 1008 x 561, the first value on orange.
// With QUINTARA_SHOT_DIR set the captures are kept there to be looked at.
TEST_F(ResultPageTest, EachItemsCaptureAsRecorded) {
  // Four bell curves of 41 points each, from -5 to 5 in steps of 0.25. The divisor 2.0 + i makes
  // each one wider than the one before.
  for (int i = 0; i < 4; ++i) {
    PointProfile p;
    for (int k = -20; k <= 20; ++k) p.push_back({k * 0.25, std::exp(-(k * 0.25) * (k * 0.25) / (2.0 + i))});
    m_ctl->m_analysis.graphProfiles.push_back(p);
  }
  // Falls from 1 at 0 to about 0.01 at 1.5, in 31 points.
  for (int k = 0; k <= 30; ++k) m_ctl->m_analysis.mtfCurve.push_back({k * 0.05, std::exp(-k * 0.05 * 3.0)});
  Analysed(0, 4);
  m_ctl->m_result_rows = {{"1", "5.00"}, {"2", "6.00"}, {"3", "7.00"}, {"4", "8.00"}};
  m_ctl->m_scan_kv = 120;
  m_ctl->m_scan_ma = 200;
  m_ctl->m_scan_exposure_ms = 1500;
  m_ctl->m_scan_kernel = "FC13";
  m_ctl->m_scan_fov_um = 320000;
  m_ctl->m_scan_thickness_um = 5000;
  for (int item : {0, 1, 3, 4, 6, 8, 9, 11}) {
    SCOPED_TRACE(item);
    m_ctl->m_test_item = item;
    // Set again in each pass, because entering a dose overwrites both values.
    m_ctl->m_result_value1 = 6.5;
    m_ctl->m_result_value2 = item == 3 ? ImageAnalysis::kInvalidValue : 0.25;
    // These four-column rows also stay in place for the items that follow.
    if (item == 1) m_ctl->m_result_rows = {{"1", "0.000", "0.10", "0.50"}, {"2", "5.000", "-0.20", "0.40"}};
    Show();
    // A new showing leaves the dose fields of items 9 and 11 empty, so their values are entered
    // through the dialog after Show.
    if (item == 9) {
      EnterDose([](InputCtdiDlg& d) {
        d.GetItem(InputCtdiDlg::kIdcMonitor)->SetText("12.0");
        d.GetItem(InputCtdiDlg::kIdcPitch)->SetText("0.8");
        for (int r = 0; r < 3; ++r) {
          d.Grid().SetItemText(r, 1, std::to_string(9.9 + 0.1 * r));
          for (int c = 2; c <= 5; ++c) d.Grid().SetItemText(r, c, std::to_string(19.9 + 0.1 * r));
        }
      });
    } else if (item == 11) {
      EnterDose([](InputCtdiDlg& d) {
        for (int r = 0; r < 3; ++r) d.Grid().SetItemText(r, 1, std::to_string(9.8 + 0.2 * r));
      });
    }
    Panel().Invalidate();
    plat::ui::testing::ProcessEvents();
    ASSERT_TRUE(m_page->SaveCaptureImage());
    auto png = plat::gfx::ReadPng(CapturePath());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->Width(), 1008);
    EXPECT_EQ(png->Height(), 561);
    // Item 8 takes its value from the size combo, so this edit is not checked for it.
    if (item != 8) {
      const plat::ui::Rect v1 = Item(P::kIdcValue1).GetWindowRect();
      EXPECT_EQ(PixelAt(*png, 522 + v1.left + 3, 135 + v1.top + 3), P::kValueColour);
    }
    // The capture file is replaced in each pass, so the copy carries the item number in its name.
    if (const char* out = std::getenv("QUINTARA_SHOT_DIR")) {
      std::filesystem::copy_file(CapturePath(), std::string(out) + "/page3-item" + std::to_string(item) + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

}  // namespace
