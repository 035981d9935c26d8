// The lists of the main application: column tables with automatic widths,
// per-cell and per-row colours painted by the list itself, selection
// operations that report exactly one change, and cells edited in place.
//
// Colours are Windows colour values (0x00BBGGRR); kNoColour (0xFF000000)
// means "not set".
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/report_list.h"

struct ListColumnInfo {
  int32_t key = 0;
  std::string title;
  // > 0 pixels; 0 the title's width; < 0 a stretch column of at least -width.
  int32_t width = 0;
  int32_t header_format = 0;  // kept, not used: headers are always left-aligned
  int32_t text_align = 0;     // 0 left, 1 right, 2 centre
};

class ListCtrl;
class EditListCtrl;

// What ItemSelect gets: the list's id, the code that caused it
// (kLvnItemChanged or kLvnItemActivate) and the row.
struct ListNotifyHeader {
  int id = 0;
  int code = 0;
  int row = -1;
};

// A double click: the row (-1 off the rows) and column.
struct ListItemActivate {
  int id = 0;
  int row = -1;
  int column = 0;
};

class IListCtrlNotify {
 public:
  virtual ~IListCtrlNotify() = default;
  virtual void ItemChanged(const plat::ui::ItemChange& change, ListCtrl* list) { (void)change, (void)list; }
  virtual void ItemSelect(const ListNotifyHeader& header, ListCtrl* list) { (void)header, (void)list; }
  virtual void ItemDblClick(const ListItemActivate& item, ListCtrl* list) { (void)item, (void)list; }
};

// Codes of the edit records.
enum : int { kLvnBeginLabelEdit = -105, kLvnEndLabelEdit = -106 };

// One cell edit as the listener sees it. has_text false: no text (the
// editor ended with its start text unchanged).
struct CellEditInfo {
  int id = 0;
  int code = 0;
  int row = 0;
  int column = 0;
  bool has_text = false;
  std::string text;  // CP932
};

class IEditListCtrlNotify {
 public:
  virtual ~IEditListCtrlNotify() = default;
  // True lets the editor open, with *text as its content.
  virtual bool BeginCellEdit(const CellEditInfo& info, EditListCtrl* list, std::string* text) = 0;
  // True ends the edit; false keeps the editor open with the focus in it.
  virtual bool EndCellEdit(const CellEditInfo& info, EditListCtrl* list) = 0;
};

class ListCtrl : public plat::ui::ReportList {
 public:
  using Colour = plat::ui::Colour;
  ListCtrl();
  ~ListCtrl() override;

  bool CreateControl(plat::ui::Window* parent, const plat::ui::ControlTemplate& t,
                     const plat::ui::Rect& pixels) override;

  void SetColumns(const std::vector<ListColumnInfo>& columns, int fillMode);
  // Computes m_layout_widths; returns the filler column's width.
  int CalcColumnWidth();
  void AdjustColumnWidth();
  int GetColumnKey(int index) const;
  int GetSelectedItems(std::vector<int>& rows) const;
  void SelectItems(const std::vector<int>& rows);
  // row >= 0 a row (mode >= 0 clears the others first; mode 1 takes row 0
  // for a row outside the list); -1 the last row set and cleared; -2 every
  // row set; -3 the saved selection.
  void SelectItem(int row, int mode);
  virtual void Sort(int column, bool ascending, bool add);
  virtual Colour OnGetCellTextColor(int row, int column);
  virtual Colour OnGetCellBkColor(int row, int column);

  // The list's client width as the system's list reports it (without the
  // border and a shown vertical scroll bar).
  int ClientWidth() const;

  int m_column_count = 0;
  int m_fill_mode = 0;
  std::vector<int32_t> m_column_keys;
  std::vector<int32_t> m_column_widths;
  std::vector<int32_t> m_layout_widths;
  std::vector<int32_t> m_header_formats;
  std::vector<int32_t> m_text_aligns;
  std::vector<int32_t> m_saved_selection;
  std::map<std::pair<int, int>, Colour> m_cell_text_colors;
  std::map<std::pair<int, int>, Colour> m_cell_bk_colors;
  Colour m_sel_text_color = plat::ui::kNoColour;
  Colour m_sel_bk_color = plat::ui::kNoColour;
  Colour m_inactive_sel_text_color = plat::ui::kNoColour;
  Colour m_inactive_sel_bk_color = plat::ui::kNoColour;
  Colour m_even_row_bk_color = plat::ui::kNoColour;
  Colour m_odd_row_bk_color = plat::ui::kNoColour;
  bool m_notify_select = true;
  bool m_notify_change = true;
  bool m_suppress_notify = false;
  bool m_adjusting = false;
  bool m_keep_user_widths = true;
  IListCtrlNotify* m_notify = nullptr;

  // Handlers.
  void OnSize(int type, int cx, int cy) override;
  void OnMessage(unsigned msg, uintptr_t wparam, intptr_t lparam) override;
  void OnItemChanged(const plat::ui::ItemChange& change) override;
  void OnDblClick(int row, int column) override;
  void OnItemActivate(int row) override;
  bool OnPaintCell(plat::ui::Painter& painter, const plat::ui::CellPaint& cell) override;

 protected:
  // Sets and clears both state bits of one row.
  void SetRow(int row, bool on);
  // The one change the listener sees: notifications back on, then the row.
  void LastChange(int row, bool on);
  bool m_show_sel_always = false;
};

class EditSubItem;

class EditListCtrl : public ListCtrl {
 public:
  EditListCtrl();
  ~EditListCtrl() override;

  void SetCellEditable(int row, int column, bool editable);
  bool IsCellEditable(int row, int column) const;
  // Row under p (-1 above the top visible row, -2 elsewhere off the cells);
  // the column in *column.
  int HitTestSubItem(plat::ui::Point p, int* column);
  int GetSubItemEditRect(int row, int column, plat::ui::Rect* rect);
  EditSubItem* BeginEditSubItem(int row, int column);
  EditSubItem* Editor() const { return m_editor; }

  IEditListCtrlNotify* m_edit_notify = nullptr;
  EditSubItem* m_editor = nullptr;
  int m_edit_row = -1;
  int m_edit_col = -1;
  int m_edit_trigger = 0x4001;
  bool m_edit_enabled = true;
  bool m_allow_empty_edit = true;
  bool m_always_report = false;
  std::set<std::pair<int, int>> m_editable_cells;

  bool OnMouseAction(unsigned button, bool dbl, plat::ui::Point p) override;
  // An open edit ends before the list scrolls under it.
  void OnScrollBarAction() override;

 private:
  friend class EditSubItem;
  // Called by the editor once its end was accepted: it goes after the
  // handler running now has returned.
  void EditEnded(EditSubItem* editor);
  std::vector<std::unique_ptr<EditSubItem>> m_editors;
};

// The one-line edit box over a cell.
class EditSubItem : public plat::ui::Control {
 public:
  EditSubItem(EditListCtrl* list, int row, int column, std::string startText, bool alwaysReport);
  int Row() const { return m_row; }
  int Column() const { return m_column; }
  const std::string& StartText() const { return m_start_text; }
  bool Cancelled() const { return m_cancelled; }

  bool PreTranslateKey(const plat::ui::KeyMessage& key) override;
  bool OnChar(unsigned ch) override;
  void OnKillFocus() override;

  std::string m_start_text;
  bool m_always_report = false;
  bool m_cancelled = false;

 private:
  friend class EditListCtrl;
  bool m_ended = false;   // the end was accepted; destroyed soon
  bool m_ending = false;  // the listener is being asked
  // Widens the box to its text, up to the list's right edge.
  void Grow();
  EditListCtrl* m_list;
  int m_row;
  int m_column;
};
