// The modal dialog (143 "測定値入力") in which the dosimeter readings of the
// three dose items are typed: for CTDIw 16 cm and 32 cm the monitor value,
// the CT pitch factor and up to five runs at the five chamber positions; for
// CTDI free air up to ten readings. The result panel owns one for its whole
// life: the values checked last are kept and shown again at the next opening.
#pragma once
#include <string>
#include <vector>

#include "ui/ListCtrl.h"
#include "ui/QuintaraDialog.h"

class AppController;

class InputCtdiDlg : public QuintaraDialog, public IEditListCtrlNotify {
 public:
  enum : int {
    kIdcMonitorLabel = 1075,
    kIdcMonitor = 1076,
    kIdcPitch = 1077,
    kIdcPitchLabel = 1078,
    kIdcReadingsLabel = 1079,
    kIdcGrid = 1080,
    kIdcCalc = 1095,
    kIdcCancel = 2,
  };
  // Template size in dialog units; the layout sets the client size from it
  // at every opening (item 11 is 60 pixels lower).
  static constexpr int kTemplateWidth = 195;
  static constexpr int kTemplateHeight = 160;

  explicit InputCtdiDlg(AppController& controller);
  ~InputCtdiDlg() override;

  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;

  void InitializeDialogItem();
  void LayoutItem(int item);
  void InitializeColumn(int item);
  void ShowStoredReadings(int item);
  void OnBnClickedBtCalc();

  // A copy of the reading list at index, or empty.
  std::vector<double> GetReadings(int index) const;
  // Back to zero and empty (each showing of the result page).
  void ClearValues();

  bool BeginCellEdit(const CellEditInfo& info, EditListCtrl* list, std::string* text) override;
  bool EndCellEdit(const CellEditInfo& info, EditListCtrl* list) override;

  EditListCtrl& Grid() { return m_grid; }

  double m_monitor_value = 0.0;
  double m_ct_pitch = 0.0;
  std::vector<std::vector<double>> m_readings;

 private:
  AppController& m_ctl;
  EditListCtrl m_grid;
};
