/*
 * Lays out columns, paints cells, drives selection and edits cells in place for report lists.
 * Widths go into a layout array first and are then applied, at once when columns are set, or
 * through a posted message after a size change. Selection calls mute the listener while they touch
 * rows and let only the final change through. An edit starts with a mouse press, passes the hit
 * test and the listener's consent, and ends when its box loses the focus; the box is destroyed
 * later, from the event loop.
 */
#include "ui/ListCtrl.h"

#include <algorithm>

#include "platform/ui/service.h"

using plat::ui::CellPaint;
using plat::ui::ItemChange;
using plat::ui::kLvisFocused;
using plat::ui::kLvisSelected;
using plat::ui::kNoColour;
using plat::ui::Painter;
using plat::ui::Point;
using plat::ui::Rect;
using plat::ui::Ui;

namespace {
// OnItemChanged compares a row's new state with this value for equality, so a row that is selected
// but not focused is not reported as chosen.
constexpr unsigned kBothBits = kLvisFocused | kLvisSelected;
int ScrollBarWidth() { return Ui().Metric(plat::ui::kSmCxVScroll); }
}  // namespace

// ---------------------------------------------------------------- ListCtrl

ListCtrl::ListCtrl() = default;
ListCtrl::~ListCtrl() = default;

bool ListCtrl::CreateControl(plat::ui::Window* parent, const plat::ui::ControlTemplate& t, const Rect& pixels) {
  if (!ReportList::CreateControl(parent, t, pixels)) return false;
  if (parent != nullptr) SetFont(parent->GetFont());
  m_even_row_bk_color = Ui().SysColor(plat::ui::kColorWindow);
  m_odd_row_bk_color = m_even_row_bk_color;
  m_sel_text_color = m_sel_bk_color = kNoColour;
  m_inactive_sel_text_color = m_inactive_sel_bk_color = kNoColour;
  // Kept because OnPaintCell needs it later to choose the background of selected rows that do not
  // have the focus.
  m_show_sel_always = (t.style & plat::ui::kCtlShowSelAlways) != 0;
  return true;
}

int ListCtrl::ClientWidth() const {
  const Rect v = GetViewRect();
  return v.right - v.left;
}

void ListCtrl::SetColumns(const std::vector<ListColumnInfo>& columns, int fillMode) {
  // Deleted from the end, so the indexes of the columns still to go stay valid.
  for (int i = GetColumnCount() - 1; i >= 0; --i) DeleteColumn(i);
  const int count = static_cast<int>(columns.size());
  m_fill_mode = fillMode;
  m_column_count = count;
  // The layout array needs one slot more than there are data columns: CalcColumnWidth writes the
  // filler's width into it.
  m_column_widths.assign(count + 1, 0);
  m_layout_widths.assign(count + 1, 0);
  m_header_formats.assign(count + 1, 0);
  m_text_aligns.assign(count + 1, 0);
  m_column_keys.assign(count, 0);
  for (int i = 0; i < count; ++i) {
    const ListColumnInfo& c = columns[i];
    const int width = c.width == 0 ? GetTextExtent(c.title).cx : c.width;
    m_column_widths[i] = width;
    m_layout_widths[i] = width >= 0 ? width : 0;
    m_header_formats[i] = c.header_format;
    m_text_aligns[i] = c.text_align;
    m_column_keys[i] = c.key;
  }
  // Runs while the list has no columns, so the widths asked for are used and not those left from
  // the previous table.
  const int filler = CalcColumnWidth();
  for (int i = 0; i < count; ++i) InsertColumn(i, columns[i].title, m_layout_widths[i], 0);
  if (filler != 0) InsertColumn(count, "", filler, 0);
}

// Splits the client width among the columns. With 500 pixels available and widths 100, -50 and 80,
// the stretch column counts as 0, so 320 remain. Fill mode 0 gives it all 320 and returns no
// filler; mode -1 with a 17 pixel scroll bar gives it 303 and returns 17.
int ListCtrl::CalcColumnWidth() {
  const int count = m_column_count;
  if (count == 0 || m_column_widths.empty()) return 0;
  const int s = ScrollBarWidth();
  int avail = ClientWidth() - 1;
  // A shown scroll bar has already been taken off the client width. Adding it back keeps the data
  // columns steady, because the filler gives up that space instead.
  if (GetColumnCount() > count && HasVerticalScrollBar()) avail += s;
  const int header = GetColumnCount();
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    int w = 0;
    if (m_column_widths[i] >= 0) {
      // Columns already in the list keep their present width, which the user may have dragged.
      // Stretch columns stay at 0 here and are worked out afresh below.
      w = (m_keep_user_widths && i < header) ? GetColumnWidth(i) : m_column_widths[i];
    }
    m_layout_widths[i] = w;
    sum += w;
  }
  m_layout_widths[count] = 0;
  const int rest = std::max(0, avail - sum);
  int filler = 0;
  if (m_fill_mode <= 0) {
    int stretch = -1;
    for (int i = 0; i < count; ++i) {
      if (m_column_widths[i] <= 0) {
        stretch = i;
        break;
      }
    }
    if (stretch < 0) {
      filler = rest;
    } else {
      // The stretch column's negative width is its minimum, so it may push the table past the
      // client width when little space remains.
      const int m = -m_column_widths[stretch];
      if (m_fill_mode == -1) {
        m_layout_widths[stretch] = rest >= m + s ? rest - s : m;
        filler = s;
      } else {
        m_layout_widths[stretch] = std::max(rest, m);
      }
    }
  } else if (m_fill_mode == 1) {
    if (rest > 0) m_layout_widths[0] += rest;
  } else if (m_fill_mode == 2) {
    if (rest > 0) m_layout_widths[count - 1] += rest;
  }
  m_layout_widths[count] = filler;
  return filler;
}

void ListCtrl::AdjustColumnWidth() {
  // Setting a width can cause another size change; the flag makes a nested call return at once.
  if (m_column_count == 0 || m_column_widths.empty() || m_adjusting) return;
  m_adjusting = true;
  const int filler = CalcColumnWidth();
  if (GetColumnCount() == m_column_count && filler != 0) InsertColumn(m_column_count, "", filler, 0);
  for (int i = 0; i < m_column_count && i < GetColumnCount(); ++i) {
    if (GetColumnWidth(i) != m_layout_widths[i]) SetColumnWidth(i, m_layout_widths[i]);
  }
  if (GetColumnCount() > m_column_count) {
    // The computed filler width only decides whether the column is inserted. Its final width is
    // the scroll bar's, or 0 once the bar is shown, so the two swap places without moving the data
    // columns.
    const int want = HasVerticalScrollBar() ? 0 : ScrollBarWidth();
    if (GetColumnWidth(m_column_count) != want) SetColumnWidth(m_column_count, want);
  }
  m_adjusting = false;
}

int ListCtrl::GetColumnKey(int index) const {
  // The filler column's index equals m_column_count, so it gets key 0 like any index out of range.
  if (index < 0 || index >= m_column_count) return 0;
  return m_column_keys[index];
}

int ListCtrl::GetSelectedItems(std::vector<int>& rows) const {
  rows.clear();
  for (int r = GetNextItem(-1, kLvisSelected); r >= 0; r = GetNextItem(r, kLvisSelected)) rows.push_back(r);
  return static_cast<int>(rows.size());
}

void ListCtrl::SetRow(int row, bool on) { SetItemState(row, on ? kBothBits : 0, kBothBits); }

void ListCtrl::LastChange(int row, bool on) {
  // One row holds the focus: taking it from another row is a change of that
  // row too, which must not reach the listener.
  if (on) {
    for (int r = GetNextItem(-1, kLvisFocused); r >= 0; r = GetNextItem(r, kLvisFocused)) {
      if (r != row) SetItemState(r, 0, kLvisFocused);
    }
  }
  m_suppress_notify = false;
  SetRow(row, on);
}

// An empty vector leaves the selection as it is. The last row named takes the focus and is the one
// the listener hears about.
void ListCtrl::SelectItems(const std::vector<int>& rows) {
  if (rows.empty()) return;
  m_suppress_notify = true;
  const int n = GetItemCount();
  for (int r = 0; r < n; ++r) SetRow(r, false);
  for (size_t i = 0; i + 1 < rows.size(); ++i) SetRow(rows[i], true);
  LastChange(rows.back(), true);
}

void ListCtrl::SelectItem(int row, int mode) {
  const int n = GetItemCount();
  if (n <= 0) return;
  m_suppress_notify = true;
  if (row == -1) {
    for (int r = 0; r < n - 1; ++r) SetRow(r, false);
    // Set while muted so that clearing it afterwards is a real change, even when nothing was
    // selected before.
    SetRow(n - 1, true);
    LastChange(n - 1, false);
  } else if (row == -2) {
    for (int r = 0; r < n - 1; ++r) SetRow(r, true);
    // The mirror of the case above: cleared first, so that setting it is a change even if all rows
    // were selected.
    SetRow(n - 1, false);
    LastChange(n - 1, true);
  } else if (row == -3 && !m_saved_selection.empty()) {
    for (int r = 0; r < n; ++r) SetRow(r, false);
    for (size_t i = 0; i + 1 < m_saved_selection.size(); ++i) SetRow(m_saved_selection[i], true);
    LastChange(m_saved_selection.back(), true);
    // The view goes to the first saved row, although the focus is on the last one.
    EnsureVisible(m_saved_selection.front());
  } else if (row == -3) {
    m_suppress_notify = false;
    // With nothing saved, this falls back to clearing the selection.
    SelectItem(-1, mode);
  } else {
    if (mode >= 0) {
      for (int r = 0; r < n; ++r) SetRow(r, false);
    }
    if ((row < 0 || row >= n) && mode == 1) row = 0;
    if (row >= 0 && row < n) {
      // Cleared while muted, so choosing the row that is already selected still gives the listener
      // a change.
      SetRow(row, false);
      LastChange(row, true);
      EnsureVisible(row);
    }
  }
  // A row outside the list never reaches LastChange, so the listener would stay muted without this
  // line.
  m_suppress_notify = false;
}

// Only the sort mark moves here; the rows keep their order. Owner-data lists and lists of fewer
// than two rows do not even get the mark.
void ListCtrl::Sort(int column, bool ascending, bool add) {
  (void)add;
  if (IsOwnerData() || GetItemCount() <= 1) return;
  SetSortMark(column, ascending);
}

ListCtrl::Colour ListCtrl::OnGetCellTextColor(int row, int column) {
  auto it = m_cell_text_colors.find({row, column});
  if (it != m_cell_text_colors.end()) return it->second;
  return Ui().SysColor(plat::ui::kColorWindowText);
}

ListCtrl::Colour ListCtrl::OnGetCellBkColor(int row, int column) {
  auto it = m_cell_bk_colors.find({row, column});
  if (it != m_cell_bk_colors.end()) return it->second;
  // CreateControl sets both row colours to the window colour, so stripes appear only after one of
  // them is changed.
  return (row % 2 == 0) ? m_even_row_bk_color : m_odd_row_bk_color;
}

void ListCtrl::OnSize(int type, int cx, int cy) {
  ReportList::OnSize(type, cx, cy);
  // The refit waits until the size change has settled.
  plat::ui::Post(Handle(), plat::ui::kWmApp);
}

void ListCtrl::OnMessage(unsigned msg, uintptr_t wparam, intptr_t lparam) {
  // Posted by OnSize; it is used up here and not passed to the base class.
  if (msg == plat::ui::kWmApp) {
    AdjustColumnWidth();
    return;
  }
  ReportList::OnMessage(msg, wparam, lparam);
}

void ListCtrl::OnItemChanged(const ItemChange& change) {
  if (m_notify == nullptr || m_suppress_notify) return;
  if (m_notify_change) m_notify->ItemChanged(change, this);
  // ItemChanged gets every change that is not muted, deselection included, while ItemSelect needs
  // the row to be both focused and selected.
  if (change.new_state == kBothBits && m_notify_select) {
    m_notify->ItemSelect(ListNotifyHeader{Id(), plat::ui::kLvnItemChanged, change.row}, this);
  }
}

void ListCtrl::OnItemActivate(int row) {
  if (m_notify != nullptr && GetSelectedCount() > 0 && m_notify_select) {
    m_notify->ItemSelect(ListNotifyHeader{Id(), plat::ui::kLvnItemActivate, row}, this);
  }
}

void ListCtrl::OnDblClick(int row, int column) {
  if (m_notify != nullptr) m_notify->ItemDblClick(ListItemActivate{Id(), row, column}, this);
}

// Colours are chosen in steps: the cell's own first, then those of a selected row, with the
// focused row and other selected rows treated differently. A colour still unset at the end falls
// back to the window's.
bool ListCtrl::OnPaintCell(Painter& painter, const CellPaint& cell) {
  Colour bk = OnGetCellBkColor(cell.row, cell.column);
  Colour text = OnGetCellTextColor(cell.row, cell.column);
  const Colour listBk = Ui().SysColor(plat::ui::kColorWindow);
  const Colour listText = Ui().SysColor(plat::ui::kColorWindowText);
  if (cell.selected && cell.focused) {
    text = m_sel_text_color != kNoColour ? m_sel_text_color : Ui().SysColor(plat::ui::kColorHighlightText);
    bk = m_sel_bk_color != kNoColour ? m_sel_bk_color : Ui().SysColor(plat::ui::kColorHighlight);
  } else if (cell.selected) {
    if (m_inactive_sel_text_color != kNoColour) {
      text = m_inactive_sel_text_color;
    } else {
      // Reads the map directly, so row stripes and overrides of OnGetCellTextColor or
      // OnGetCellBkColor have no effect on a selected row without the focus.
      auto it = m_cell_text_colors.find({cell.row, cell.column});
      text = it != m_cell_text_colors.end() ? it->second : listText;
    }
    if (m_inactive_sel_bk_color != kNoColour) {
      bk = m_inactive_sel_bk_color;
    } else if (m_show_sel_always) {
      bk = Ui().SysColor(plat::ui::kColorBtnFace);
    } else {
      auto it = m_cell_bk_colors.find({cell.row, cell.column});
      bk = it != m_cell_bk_colors.end() ? it->second : listBk;
    }
  }
  if (bk == kNoColour) bk = listBk;
  if (text == kNoColour) text = listText;
  Rect r = cell.rect;
  if (cell.column == 0) r.left += 2;
  painter.FillRect(r, bk);
  const std::string s = CellText(cell.row, cell.column);
  if (!s.empty()) {
    Rect tr = r;
    tr.right -= 4;
    // Column 0's rectangle already starts 2 px in: its text starts 4 px
    // right of the cell's edge, the others' 6 px.
    tr.left += cell.column == 0 ? 2 : 6;
    const int align = cell.column >= 0 && cell.column < static_cast<int>(m_text_aligns.size())
                          ? m_text_aligns[cell.column]
                          : 0;
    unsigned format = plat::ui::kDtSingleLine | plat::ui::kDtVCenter | plat::ui::kDtNoPrefix |
                      plat::ui::kDtEndEllipsis;
    format |= align == 1 ? plat::ui::kDtRight : align == 2 ? plat::ui::kDtCenter : plat::ui::kDtLeft;
    painter.SetTextColor(text);
    painter.SelectFont(GetFont());
    painter.DrawText(tr, s.size() > 1023 ? s.substr(0, 1023) : s, format);
  }
  return true;
}

// ---------------------------------------------------------------- EditListCtrl

EditListCtrl::EditListCtrl() = default;

EditListCtrl::~EditListCtrl() {
  // Editors keep a raw pointer to this list, so they are destroyed while it still exists.
  m_editor = nullptr;
  m_editors.clear();
}

void EditListCtrl::SetCellEditable(int row, int column, bool editable) {
  if (editable) {
    m_editable_cells.insert({row, column});
  } else {
    m_editable_cells.erase({row, column});
  }
}

bool EditListCtrl::IsCellEditable(int row, int column) const {
  if (!m_edit_enabled) return false;
  return m_editable_cells.count({row, column}) != 0;
}

int EditListCtrl::HitTestSubItem(Point p, int* column) {
  *column = 0;
  const int n = GetItemCount();
  const int top = GetTopIndex();
  // Reaches one row past a full page, so a bottom row that is only partly visible can be hit too.
  const int last = std::min(n - 1, top + GetCountPerPage());
  for (int r = top; r <= last && r >= 0; ++r) {
    const Rect rr = GetSubItemRect(r, 0);
    if (p.y < rr.top || p.y >= rr.bottom) continue;
    int left = rr.left;
    for (int c = 0; c < GetColumnCount(); ++c) {
      const int w = GetColumnWidth(c);
      // Both edges count, so a point on a border belongs to the left column: with two columns 100
      // wide starting at 0, x = 100 gives column 0 and 101 gives column 1.
      if (left <= p.x && p.x <= left + w) {
        *column = c;
        return r;
      }
      left += w;
    }
  }
  const int topEdge = n > 0 ? GetSubItemRect(top, 0).top : GetViewRect().top;
  return p.y < topEdge ? -1 : -2;
}

// Gives the box's place inside a cell, or -1 for an unknown column or one under 5 pixels wide. It
// may scroll the list sideways, so rectangles fetched earlier can be out of date.
int EditListCtrl::GetSubItemEditRect(int row, int column, Rect* rect) {
  if (column < 0 || column >= GetColumnCount() || GetColumnWidth(column) < 5) return -1;
  const Rect view = GetViewRect();
  auto columnLeft = [&] {
    int x = GetSubItemRect(row, 0).left;
    for (int c = 0; c < column; ++c) x += GetColumnWidth(c);
    return x;
  };
  int x = columnLeft();
  if (x < view.left || x > view.right) {
    Scroll(x - view.left, 0);
    // Measured again because the scroll has moved the column.
    x = columnLeft();
  }
  const Rect cell = GetSubItemRect(row, column);
  if (rect != nullptr) {
    // The box sits inside the cell: a column at x = 100 that is 80 wide gives 104 to 177, cut at
    // the view's right edge.
    rect->left = x + 4;
    rect->right = std::min(view.right, x + GetColumnWidth(column) - 3);
    rect->top = cell.top;
    rect->bottom = cell.bottom;
  }
  return 0;
}

EditSubItem* EditListCtrl::BeginEditSubItem(int row, int column) {
  if (m_edit_notify == nullptr) return nullptr;
  // Must come before the rectangle is taken, since bringing the row into view may scroll it.
  if (!EnsureVisible(row)) return nullptr;
  Rect rect;
  if (GetSubItemEditRect(row, column, &rect) == -1) return nullptr;
  m_edit_row = row;
  m_edit_col = column;
  CellEditInfo info;
  info.id = Id();
  info.code = kLvnBeginLabelEdit;
  info.row = row;
  info.column = column;
  info.has_text = true;
  info.text = CellText(row, column);
  std::string text;
  if (!m_edit_notify->BeginCellEdit(info, this, &text)) return nullptr;
  const int format = GetColumnFormat(column);
  unsigned style = plat::ui::kCtlBorder;
  if (format == 1) style |= plat::ui::kCtlRight;
  if (format == 2) style |= plat::ui::kCtlCenter;
  // The start text is the cell's, not the one the listener supplied. If the cell holds 1.50 and
  // the listener offers 1.5, leaving the box untouched still reports 1.5 as a change.
  auto editor = std::make_unique<EditSubItem>(this, row, column, info.text, m_always_report);
  plat::ui::ControlTemplate t{0, plat::ui::ControlKind::Edit, "", Rect{}, style};
  if (!editor->CreateControl(this, t, rect)) return nullptr;
  EditSubItem* e = editor.get();
  // The vector owns the box and m_editor only points to the open one. An ended box may still wait
  // in the vector when the next one opens.
  m_editors.push_back(std::move(editor));
  m_editor = e;
  e->SetFont(GetFont());
  e->SetText(text);
  e->SetFocus();
  e->SetSel(0, -1);
  return e;
}

bool EditListCtrl::OnMouseAction(unsigned button, bool dbl, Point p) {
  if (!m_edit_enabled) return false;
  int col = 0;
  m_edit_row = HitTestSubItem(p, &col);
  m_edit_col = col;
  // Ends an open edit through its focus loss before anything else happens.
  SetFocus();
  const int kind = dbl ? 0x8000 : 0x4000;
  // The trigger must contain both the button's bit and the bit for a single or double click. The
  // default 0x4001 therefore accepts a single press of button 1, while a double click tests 0x8000
  // and opens nothing.
  if ((m_edit_trigger & static_cast<int>(button)) == 0 || (m_edit_trigger & kind) == 0 || m_edit_row < 0 ||
      !IsCellEditable(m_edit_row, m_edit_col)) {
    return true;
  }
  if (CellText(m_edit_row, m_edit_col).empty() && !m_allow_empty_edit) return false;
  Rect r;
  if (GetSubItemEditRect(m_edit_row, m_edit_col, &r) == -1) return false;
  BeginEditSubItem(m_edit_row, m_edit_col);
  return true;
}

void EditListCtrl::OnScrollBarAction() {
  if (!HasFocus()) SetFocus();
}

void EditListCtrl::EditEnded(EditSubItem* editor) {
  if (m_editor == editor) m_editor = nullptr;
  editor->Show(false);
  // Destroyed from the event loop: never inside its own focus handler.
  After(0, [this] {
    m_editors.erase(std::remove_if(m_editors.begin(), m_editors.end(),
                                  [this](const std::unique_ptr<EditSubItem>& e) {
                                    // The open box is spared, and one pass may remove several that
                                    // have ended.
                                    return e.get() != m_editor && e->m_ended;
                                  }),
                   m_editors.end());
  });
}

// ---------------------------------------------------------------- EditSubItem

EditSubItem::EditSubItem(EditListCtrl* list, int row, int column, std::string startText, bool alwaysReport)
    : m_start_text(std::move(startText)), m_always_report(alwaysReport), m_list(list), m_row(row), m_column(column) {}

bool EditSubItem::PreTranslateKey(const plat::ui::KeyMessage& key) {
  if (key.vk == plat::ui::kVkReturn || key.vk == plat::ui::kVkEscape) {
    if (key.down) {
      // Set before the focus moves, because OnKillFocus runs on that move and reads the flag.
      if (key.vk == plat::ui::kVkEscape) m_cancelled = true;
      m_list->SetFocus();
    }
    return true;
  }
  return false;
}

bool EditSubItem::OnChar(unsigned ch) {
  if (ch == 13 || ch == 27) return true;
  // Measured once the character is in the text.
  After(0, [this] { Grow(); });
  return false;
}

// Only ever widens the box. Text 96 pixels wide needs 101, so a box of 80 grows to 101 unless the
// view's right edge stops it sooner.
void EditSubItem::Grow() {
  if (m_ended) return;
  const int w = GetTextExtent(GetText()).cx;
  const Rect r = GetWindowRect();
  if (r.right - r.left >= w + 5) return;
  const int right = std::min(r.left + w + 5, m_list->GetViewRect().right);
  if (right > r.right) Move(Rect{r.left, r.top, right, r.bottom});
}

void EditSubItem::OnKillFocus() {
  // The listener may move the focus itself, for instance with a message box; m_ending keeps that
  // second loss from asking it again.
  if (m_ended || m_ending) return;
  CellEditInfo info;
  info.id = m_list->Id();
  info.code = kLvnEndLabelEdit;
  info.row = m_row;
  info.column = m_column;
  const std::string now = GetText();
  if (m_cancelled) {
    // A cancelled edit is still reported, with the text it started from, so the listener can put
    // the cell back.
    info.has_text = true;
    info.text = m_start_text;
  } else if (m_always_report || now != m_start_text) {
    info.has_text = true;
    info.text = now;
  }
  m_ending = true;
  const bool accepted = m_list->m_edit_notify == nullptr || m_list->m_edit_notify->EndCellEdit(info, m_list);
  m_ending = false;
  if (accepted) {
    // Set before EditEnded hides the box, so a focus loss caused by hiding it is ignored, and the
    // deferred clean-up can recognise it.
    m_ended = true;
    m_list->EditEnded(this);
    return;
  }
  // The edit goes on, so an earlier Escape must not turn its next end into a cancel.
  m_cancelled = false;
  After(0, [this] {
    // Checked again because the edit may have ended before this deferred call runs.
    if (!m_ended) SetFocus();
  });
}
