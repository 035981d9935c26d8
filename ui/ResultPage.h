// Page 3 (140), the result page: the analysed images with their ROIs on the
// left (paged for noise and mean CT number, a 2 x 2 mosaic for the axial
// slice thickness), the scan condition (141) and the result panel (135) on
// the right. Recording captures the page into "$ResultImage.png".
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/VisualizationController.h"
#include "analysis/views/Graph.h"
#include "analysis/views/ImageCanvas.h"
#include "platform/ui/dialog.h"
#include "platform/ui/report_list.h"
#include "ui/InputCtdiDlg.h"
#include "ui/ListCtrl.h"
#include "ui/Pages.h"

class ResultPage;

// 141: the six scan parameters of the measured images.
class ScanConditionPanel : public PageDialog {
 public:
  explicit ScanConditionPanel(AppController& controller);
  bool OnInitDialog() override;
  bool SetupListHeader();
  bool SetupListItem();
  plat::ui::ReportList m_list;  // 1056
  bool m_initialized = false;
};

// A reference picture of the panel, drawn by the program (a phantom section).
class PhantomPicture : public plat::ui::Window {
 public:
  enum Kind { kRepeatedPattern, kLowContrast, kMeanCt };
  explicit PhantomPicture(Kind kind) : m_kind(kind) {}
  void OnPaint(plat::ui::Painter& painter) override;

 private:
  Kind m_kind;
};

// 135: values, lists, graphs, the record and CSV buttons of the current
// test item.
class ResultPanel : public PageDialog {
 public:
  enum : int {
    kIdcListLabel = 1061,
    kIdcResultList = 1062,
    kIdcName1 = 1063,
    kIdcValue1 = 1064,
    kIdcName2 = 1065,
    kIdcValue2 = 1066,
    kIdcRecord = 1067,
    kIdcCsv = 1068,
    kIdcGraph = 1069,
    kIdcSizeLabel = 1070,
    kIdcSize = 1071,
    kIdcPatternPicture = 1072,
    kIdcContrastPicture = 1073,
    kIdcInput = 1074,
    kIdcMonitorLabel = 1075,
    kIdcMonitor = 1076,
    kIdcPitch = 1077,
    kIdcPitchLabel = 1078,
    kIdcReadingsLabel = 1079,
    kIdcReadings = 1080,
    kIdcMeanCtPicture = 1089,
  };
  static constexpr plat::ui::Colour kValueColour = plat::ui::Rgb(255, 192, 0);
  static constexpr plat::ui::Colour kSelectColour = plat::ui::Rgb(171, 225, 250);

  explicit ResultPanel(AppController& controller);
  ~ResultPanel() override;

  bool OnInitDialog() override;
  bool SetupPage(bool isShow);
  bool LayoutItem();
  bool UpdateResultValue(bool clearDoseTexts);
  bool SetupResultList(bool meanCt);
  bool SetupMeasuredValueList(int item);

  void OnCommand(int id, int code) override;
  void OnBnClickedBtInput();
  void OnBnClickedBtWorksheet();
  void OnBnClickedBtCsv();
  void OnCbnCloseupCbResult();
  void OnPaint(plat::ui::Painter& painter) override;
  std::optional<plat::ui::CtlColor> OnCtlColor(int id) override;

  // The page whose capture is recorded (set by the page).
  ResultPage* m_page = nullptr;
  // The controller's recording and CSV output (tests put failures in).
  std::function<bool()> m_record_worksheet;
  std::function<bool(const std::string&)> m_save_test_item_csv;

  ListCtrl m_result_list;    // 1062
  ListCtrl m_measured_list;  // 1080
  plat::ui::ComboBox m_size_combo;  // 1071
  std::vector<int> m_size_data;     // the entries' data
  InputCtdiDlg m_ctdi_dlg;
  std::unique_ptr<GraphSliceThickness> m_thickness_graph;
  std::unique_ptr<GraphSpatialResolution> m_mtf_graph;
  bool m_initialized = false;

  plat::ui::Window& PatternPicture() { return m_pattern_picture; }
  plat::ui::Window& ContrastPicture() { return m_contrast_picture; }
  plat::ui::Window& MeanCtPicture() { return m_mean_ct_picture; }

 private:
  void RefreshColours();
  PhantomPicture m_pattern_picture{PhantomPicture::kRepeatedPattern};
  PhantomPicture m_contrast_picture{PhantomPicture::kLowContrast};
  PhantomPicture m_mean_ct_picture{PhantomPicture::kMeanCt};
};

class ResultPage : public PageDialog {
 public:
  enum : int { kIdcPrev = 1051, kIdcNext = 1052, kIdcCounter = 1053, kIdcPlaceholder = 1054, kIdcView = 1 };

  explicit ResultPage(AppController& controller);
  ~ResultPage() override;

  bool OnInitDialog() override;
  void OnSize(int type, int cx, int cy) override;
  void OnCommand(int id, int code) override;
  // false before the page is hidden, true after it is shown.
  bool SetupPage(bool isShow);
  void ChangeImagePage(bool isNext);
  void OnBnClickedBtPrevImage();
  void OnBnClickedBtNextImage();
  bool SaveCaptureImage();

  ResultPanel& Panel() { return *m_result_panel; }
  ScanConditionPanel& ScanCondition() { return *m_scan_condition_panel; }
  ImageCanvas& View() { return *m_image_view; }
  VisualizationController& Display() { return m_visualization; }

  std::unique_ptr<ScanConditionPanel> m_scan_condition_panel;
  std::unique_ptr<ResultPanel> m_result_panel;
  std::unique_ptr<ImageCanvas> m_image_view;
  VisualizationController m_visualization;
  std::string m_image_counter;
  int m_current_page = 1;
  bool m_initialized = false;
};
