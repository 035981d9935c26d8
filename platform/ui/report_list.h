// The report-view list: columns with a header, rows with item state bits,
// optionally owner data (the list asks its owner for every text it shows and
// stores none), a sort mark in the header, a per-cell paint hook and
// notifications in the system's order.
//
// Item changes: a click on a row clears every other selected or focused row
// first (one change each, old row first), then sets the clicked row selected
// and focused in one change. SetItemState reports one change per row whose
// state it changes. In a list made with kCtlSingleSel a Ctrl-click is a plain
// click.
//
// Ranges, as the system's list view: a Shift-click (or Shift with an arrow,
// Home or End key) selects the rows from the anchor to the row and nothing
// else; Ctrl+Shift adds that range to the selection. The anchor is the row
// last clicked or moved to without Shift, else the row that last took the
// focus. Rows leaving or joining the selection report first, in row order,
// the row clicked last, selected and focused in one change. In a
// single-selection list Shift is ignored.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace plat::ui {

enum : unsigned { kLvisFocused = 0x1, kLvisSelected = 0x2 };

// Extended list styles (the system's values): grid lines between the cells;
// a single click on a row also activates it (OnItemActivate after the
// selection change), as a double click does.
enum : unsigned { kLvsExGridLines = 0x1, kLvsExOneClickActivate = 0x40 };

struct ItemChange {
  int row = -1;
  int column = 0;
  unsigned old_state = 0;
  unsigned new_state = 0;
  unsigned changed = 0x8;  // the state part changed (LVIF_STATE)
};

// What the paint hook gets for one cell.
struct CellPaint {
  int row = 0;
  int column = 0;
  Rect rect;            // the cell in list client coordinates
  bool selected = false;
  bool focused = false;  // the list holds the keyboard focus
};

class ReportList : public Control {
 public:
  bool CreateControl(Window* parent, const ControlTemplate& t, const Rect& pixels) override;

  // Columns. format: 0 left, 1 right, 2 centre.
  int InsertColumn(int index, const std::string& title, int width, int format = 0);
  bool DeleteColumn(int index);
  int GetColumnCount() const;
  int GetColumnWidth(int index) const;
  bool SetColumnWidth(int index, int width);
  int GetColumnFormat(int index) const;
  std::string GetColumnTitle(int index) const;

  // Rows of a list that keeps its texts.
  int InsertItem(int row, const std::string& text);
  bool DeleteItem(int row);
  bool DeleteAllItems();
  bool SetItemText(int row, int column, const std::string& text);
  std::string GetItemText(int row, int column) const;
  // Owner data: the number of rows (texts come from OnGetItemText).
  void SetItemCount(int count);
  int GetItemCount() const;
  bool IsOwnerData() const { return m_owner_data; }

  // State bits; row -1 means every row.
  bool SetItemState(int row, unsigned state, unsigned mask);
  unsigned GetItemState(int row, unsigned mask) const;
  int GetSelectedCount() const;
  // The next row after `after` (-1: from the start) with all bits of mask.
  int GetNextItem(int after, unsigned mask) const;

  bool EnsureVisible(int row);
  int GetTopIndex() const;
  int GetCountPerPage() const;
  // Height of every row in pixels (the default is the font's line + 4);
  // a value below 1 is ignored.
  void SetRowHeight(int pixels);
  int GetRowHeight() const;
  bool HasVerticalScrollBar() const;
  // Rectangles in the list's client coordinates (header included).
  Rect GetItemRect(int row) const;
  Rect GetSubItemRect(int row, int column) const;
  Rect GetHeaderRect() const;
  // The part of the list that shows rows, in the list's client coordinates:
  // without the border and without a shown vertical scroll bar (what the
  // system's list reports as its client width).
  Rect GetViewRect() const;
  int HitTest(Point p, int* column = nullptr) const;
  void Scroll(int dx, int dy);

  void SetExtendedStyle(unsigned style);
  unsigned GetExtendedStyle() const { return m_ex_style; }

  // Header sort mark: column -1 for none.
  void SetSortMark(int column, bool ascending);
  int SortMarkColumn() const { return m_sort_column; }

  // Hooks.
  virtual std::string OnGetItemText(int row, int column) { (void)row, (void)column; return {}; }
  // True when the hook painted the cell itself.
  virtual bool OnPaintCell(Painter& painter, const CellPaint& cell) {
    (void)painter, (void)cell;
    return false;
  }
  // The defaults hand the notification to the parent's OnNotify (info: the
  // ItemChange, or an int[2] of row and column).
  virtual void OnItemChanged(const ItemChange& change);
  // Double click (row -1 off the rows) and activation.
  virtual void OnDblClick(int row, int column);
  virtual void OnItemActivate(int row);
  virtual void OnColumnClick(int column);
  // A mouse button pressed or double-clicked over the list, before the
  // list's own handling. button: kMkLButton, kMkRButton, kMkMButton, or
  // kMkXButton1 / kMkXButton2; p in the list's client coordinates. True:
  // the list does nothing more with it (no focus, no selection change).
  virtual bool OnMouseAction(unsigned button, bool dbl, Point p) {
    (void)button, (void)dbl, (void)p;
    return false;
  }
  // The user works a scroll bar of the list (before it scrolls).
  virtual void OnScrollBarAction() {}

  // Called by the implementation.
  void UserClick(int row, unsigned modifiers);
  void Changed(int row, unsigned old_state, unsigned new_state);
  std::string CellText(int row, int column) const;

 private:
  void Refresh();
  void SelectRange(int row, bool add);
  bool m_owner_data = false;
  int m_anchor = -1;  // where a range selection starts
  bool m_single_sel = false;
  unsigned m_ex_style = 0;  // kCtlSingleSel: a Ctrl-click selects only its row
  int m_owner_count = 0;
  std::vector<std::vector<std::string>> m_rows;
  std::vector<unsigned> m_states;
  int m_sort_column = -1;
};

}  // namespace plat::ui
