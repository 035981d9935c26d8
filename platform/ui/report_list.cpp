/*
 * Puts a report list on top of a Qt table view while keeping the rows, state bits and range anchor
 * in ReportList itself. Mouse presses and arrow keys go through the view to UserClick, which
 * writes m_states and reports the difference through Changed; that repaints and notifies the
 * parent. Painting runs the other way: the delegate asks the list for state and the model for
 * text, and the model reads CellText afresh. The columns live in the model, so column calls need
 * CreateControl to have run first. Code that alters the number of rows or columns must call
 * Refresh afterwards, since the model keeps no row count of its own.
 */
#include "platform/ui/report_list.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include "platform/ui/qt_internal.h"

namespace plat::ui {

namespace {

// The delegate turns format into an alignment: 1 is right, 2 is centre, and any other value falls
// back to left.
struct ColumnInfo {
  QString title;
  int format = 0;
};

// Owns the columns but no rows: counts and texts are read from the list on request, so nothing
// here can go stale between resets.
class ListModel : public QAbstractTableModel {
 public:
  explicit ListModel(ReportList* owner) : m_owner(owner) {}
  int rowCount(const QModelIndex& parent) const override {
    // A valid parent means Qt is asking for the children of a cell, and a flat table has none.
    return parent.isValid() ? 0 : m_owner->GetItemCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Alignment, colours and selection are left to ListDelegate, so the other roles stay empty.
    if (role != Qt::DisplayRole) return QVariant();
    return ToQString(m_owner->CellText(index.row(), index.column()));
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size())) {
      return QVariant();
    }
    if (role == Qt::DisplayRole) return columns[section].title;
    // Header titles are left-aligned whatever the column's format, which applies to the cells.
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
  }
  // Nothing stands between begin and end because the list has already changed its data by now; the
  // pair makes the view ask for the counts again.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  std::vector<ColumnInfo> columns;

 private:
  ReportList* m_owner;
};

// Offers each cell to the list's OnPaintCell first and draws the default look if that declines.
// Its parent must be the view, because paint casts parent() to reach the viewport and palette.
class ListDelegate : public QStyledItemDelegate {
 public:
  ListDelegate(ReportList* owner, QObject* parent) : QStyledItemDelegate(parent), m_owner(owner) {}
  void paint(QPainter* qp, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    auto* view = static_cast<QTableView*>(parent());
    // Qt gives cell positions relative to the viewport, while the hook expects them relative to
    // the whole list. With a header 20 pixels high, a cell at viewport y 0 is reported at y 20.
    const QPoint off = view->viewport()->pos();
    CellPaint cell;
    cell.row = index.row();
    cell.column = index.column();
    const QRect r = option.rect;
    // QRect::right() and bottom() name the last pixel inside, hence the + 1 for an exclusive edge:
    // left 0 and width 100 give right() 99 and an edge of 100.
    cell.rect = Rect{r.left() + off.x(), r.top() + off.y(), r.right() + 1 + off.x(),
                     r.bottom() + 1 + off.y()};
    // Read from the list's own bits, as Qt's selection is switched off and option.state would not
    // show it.
    cell.selected = (m_owner->GetItemState(cell.row, kLvisSelected) & kLvisSelected) != 0;
    cell.focused = view->hasFocus();
    auto impl = std::make_unique<Painter::Impl>();
    // Borrowed from Qt for this one call; owned_painter stays empty so that Painter does not
    // delete it.
    impl->painter = qp;
    impl->font = m_owner->GetFont();
    Painter painter(std::move(impl));
    qp->save();
    // Shifts the origin back by the offset added to cell.rect, so drawing at cell.rect lands on
    // the right viewport pixels. The save and restore around the hook keep this shift and its pen
    // or font out of the default drawing.
    qp->translate(-off.x(), -off.y());
    const bool done = m_owner->OnPaintCell(painter, cell);
    qp->restore();
    if (done) return;
    const QPalette& pal = view->palette();
    // A selected row in a list without the focus gets the button colour and keeps normal text; the
    // highlight pair is used while the view has the focus.
    if (cell.selected) {
      qp->fillRect(r, cell.focused ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button));
    }
    qp->save();
    qp->setPen(cell.selected && cell.focused ? pal.color(QPalette::HighlightedText)
                                             : pal.color(QPalette::Text));
    const int format = m_owner->GetColumnFormat(cell.column);
    int align = Qt::AlignVCenter | (format == 1 ? Qt::AlignRight
                                                : format == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    // Leaves 6 pixels free on the left and 4 on the right, and the text is elided to what remains:
    // a cell 100 wide has 90 for text.
    const QRect tr = r.adjusted(6, 0, -4, 0);
    qp->drawText(tr, align | Qt::TextSingleLine,
                 option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight,
                                               tr.width()));
    qp->restore();
  }

 private:
  ReportList* m_owner;
};

// Replaces QTableView's handling of presses, double clicks and moves, so that selection changes go
// through ReportList::UserClick. Keys not handled here still reach the base class.
class ListView : public QTableView {
 public:
  ListView(ReportList* owner, QWidget* parent) : QTableView(parent), m_owner(owner) {}

 protected:
  // The press as the list's owner sees it; true when the owner took it.
  bool OwnerTakes(QMouseEvent* e, bool dbl) {
    unsigned b = 0;
    switch (e->button()) {
      case Qt::LeftButton: b = kMkLButton; break;
      case Qt::RightButton: b = kMkRButton; break;
      case Qt::MiddleButton: b = kMkMButton; break;
      case Qt::XButton1: b = kMkXButton1; break;
      case Qt::XButton2: b = kMkXButton2; break;
      // Other buttons are never offered to the owner; returning false lets the caller carry on
      // with its usual handling.
      default: return false;
    }
    const QPoint off = viewport()->pos();
    const Point p{static_cast<int>(e->position().x()) + off.x(), static_cast<int>(e->position().y()) + off.y()};
    if (!m_owner->OnMouseAction(b, dbl, p)) return false;
    e->accept();
    return true;
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (OwnerTakes(e, false)) return;
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) {
      // rowAt gives -1 below the last row. It is passed on as it is, because a plain click on
      // empty space must clear the selection.
      const int row = rowAt(static_cast<int>(e->position().y()));
      unsigned mods = 0;
      if (e->modifiers() & Qt::ControlModifier) mods |= kMkControl;
      if (e->modifiers() & Qt::ShiftModifier) mods |= kMkShift;
      m_owner->UserClick(row, mods);
      // The count is read after UserClick, whose notifications may have made the parent clear the
      // selection. A click with Ctrl or Shift edits the selection and does not activate.
      if ((m_owner->GetExtendedStyle() & kLvsExOneClickActivate) && mods == 0 && row >= 0 &&
          m_owner->GetSelectedCount() > 0)
        m_owner->OnItemActivate(row);
    }
    e->accept();
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (OwnerTakes(e, true)) return;
    const int row = rowAt(static_cast<int>(e->position().y()));
    const int col = columnAt(static_cast<int>(e->position().x()));
    // The row may be -1 here, telling the handler that the click was off the rows, but a missing
    // column is reported as 0.
    m_owner->OnDblClick(row, col < 0 ? 0 : col);
    if (row >= 0 && m_owner->GetSelectedCount() > 0) m_owner->OnItemActivate(row);
    e->accept();
  }
  // Swallowed so that dragging does not start the base class's own drag handling.
  void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
  void keyPressEvent(QKeyEvent* e) override {
    const int n = m_owner->GetItemCount();
    // This is -1 when no row has the focus; Up and Down then both go to row 0.
    int cur = m_owner->GetNextItem(-1, kLvisFocused);
    int next = -2;
    switch (e->key()) {
      case Qt::Key_Up: next = cur <= 0 ? 0 : cur - 1; break;
      // Stops at the last row: with n 5 and cur 4 the result is 4, equal to cur, so the test below
      // makes no click of it.
      case Qt::Key_Down: next = cur < 0 ? 0 : std::min(cur + 1, n - 1); break;
      case Qt::Key_Home: next = 0; break;
      case Qt::Key_End: next = n - 1; break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (m_owner->GetSelectedCount() > 0) m_owner->OnItemActivate(cur);
        // Accepted even with nothing selected, so the key does not travel on to the parent widget.
        e->accept();
        return;
      default: QTableView::keyPressEvent(e); return;
    }
    // In an empty list Home yields 0 and End yields -1; the checks on n and next keep both from
    // reaching UserClick.
    if (n > 0 && next >= 0 && next != cur) {
      unsigned mods = 0;
      // Ctrl counts only together with Shift. Passed alone it would make UserClick toggle the row
      // instead of moving the selection.
      if (e->modifiers() & Qt::ShiftModifier) mods |= kMkShift | ((e->modifiers() & Qt::ControlModifier) ? kMkControl : 0u);
      m_owner->UserClick(next, mods);
      scrollTo(model()->index(next, 0));
    }
    e->accept();
  }

 private:
  ReportList* m_owner;
};

// The cast holds because CreateControl installs a ListView as the widget. Callers must handle
// null, which they get while the list does not exist.
ListView* ViewOf(const ReportList* l) {
  return l->Exists() ? static_cast<ListView*>(l->impl()->widget.data()) : nullptr;
}
ListModel* ModelOf(const ReportList* l) {
  ListView* v = ViewOf(l);
  return v ? static_cast<ListModel*>(v->model()) : nullptr;
}

}  // namespace

// Builds the view, model and delegate and ties them to this list. Fails if the list already exists
// or the parent does not.
bool ReportList::CreateControl(Window* parent, const ControlTemplate& t, const Rect& px) {
  if (Exists() || parent == nullptr || !parent->Exists()) return false;
  m_kind = ControlKind::ReportList;
  m_owner_data = (t.style & kCtlOwnerData) != 0;
  m_single_sel = (t.style & kCtlSingleSel) != 0;
  auto* v = new ListView(this, parent->impl()->widget);
  auto* model = new ListModel(this);
  // The view owns the model and delegate, and the parent widget owns the view, so Qt deletes them
  // together.
  model->setParent(v);
  v->setModel(model);
  v->setItemDelegate(new ListDelegate(this, v));
  // Selection is kept in m_states; a second one held by Qt could disagree with it.
  v->setSelectionMode(QAbstractItemView::NoSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setShowGrid(false);
  v->setWordWrap(false);
  v->verticalHeader()->hide();
  v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  v->verticalHeader()->setDefaultSectionSize(QFontMetrics(v->font()).height() + 4);
  v->horizontalHeader()->setStretchLastSection(false);
  v->horizontalHeader()->setHighlightSections(false);
  v->horizontalHeader()->setSectionsClickable(true);
  // Lets SetColumnWidth shrink a column to 0, which the header's usual minimum would prevent.
  v->horizontalHeader()->setMinimumSectionSize(0);
  v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  v->setFocusPolicy(Qt::StrongFocus);
  QObject::connect(v->horizontalHeader(), &QHeaderView::sectionClicked, v,
                   [this](int section) { OnColumnClick(section); });
  for (QScrollBar* bar : {v->horizontalScrollBar(), v->verticalScrollBar()}) {
    // actionTriggered fires for user actions before the bar's value changes, and not for setValue,
    // so Scroll does not set off the hook. Using v as context ends the connection along with the
    // view.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, v, [this](int) { OnScrollBarAction(); });
  }
  auto impl = std::make_unique<Impl>();
  impl->widget = v;
  AttachImpl(std::move(impl), parent, px, (t.style & kCtlHidden) ? 0u : unsigned{kStyleVisible}, t.id);
  return true;
}

void ReportList::Refresh() {
  if (ListModel* m = ModelOf(this)) m->Reset();
}

// Returns the index really used: one out of range, such as -1, appends the column.
int ReportList::InsertColumn(int index, const std::string& title, int width, int format) {
  ListModel* m = ModelOf(this);
  if (m == nullptr) return -1;
  const int n = static_cast<int>(m->columns.size());
  if (index < 0 || index > n) index = n;
  std::vector<int> widths;
  // Widths are saved by position before the change, since a model reset does not tell the header
  // which column is new. Widths 50 and 80 with 30 inserted at 1 are put back as 50, 30, 80.
  for (int i = 0; i < n; ++i) widths.push_back(GetColumnWidth(i));
  m->columns.insert(m->columns.begin() + index, ColumnInfo{ToQString(title), format});
  widths.insert(widths.begin() + index, width);
  for (auto& r : m_rows) {
    // Rows too short to reach the index need no shift. An insert at 0 moves no texts either, so
    // the first text of a row stays in column 0.
    if (static_cast<int>(r.size()) > index && index > 0) r.insert(r.begin() + index, std::string());
  }
  Refresh();
  for (int i = 0; i <= n; ++i) ViewOf(this)->setColumnWidth(i, widths[i]);
  return index;
}

bool ReportList::DeleteColumn(int index) {
  ListModel* m = ModelOf(this);
  if (m == nullptr || index < 0 || index >= static_cast<int>(m->columns.size())) return false;
  std::vector<int> widths;
  for (int i = 0; i < static_cast<int>(m->columns.size()); ++i) widths.push_back(GetColumnWidth(i));
  m->columns.erase(m->columns.begin() + index);
  widths.erase(widths.begin() + index);
  for (auto& r : m_rows) {
    // Unlike an insert, deleting column 0 does drop its text and moves the others left. Owner-data
    // lists have no stored rows, so nothing happens for them here.
    if (static_cast<int>(r.size()) > index) r.erase(r.begin() + index);
  }
  Refresh();
  for (size_t i = 0; i < widths.size(); ++i) ViewOf(this)->setColumnWidth(static_cast<int>(i), widths[i]);
  return true;
}

int ReportList::GetColumnCount() const {
  ListModel* m = ModelOf(this);
  return m ? static_cast<int>(m->columns.size()) : 0;
}
int ReportList::GetColumnWidth(int index) const {
  ListView* v = ViewOf(this);
  if (v == nullptr || index < 0 || index >= GetColumnCount()) return 0;
  return v->columnWidth(index);
}
bool ReportList::SetColumnWidth(int index, int width) {
  ListView* v = ViewOf(this);
  if (v == nullptr || index < 0 || index >= GetColumnCount()) return false;
  v->setColumnWidth(index, std::max(0, width));
  return true;
}
int ReportList::GetColumnFormat(int index) const {
  ListModel* m = ModelOf(this);
  if (m == nullptr || index < 0 || index >= static_cast<int>(m->columns.size())) return 0;
  return m->columns[index].format;
}
std::string ReportList::GetColumnTitle(int index) const {
  ListModel* m = ModelOf(this);
  if (m == nullptr || index < 0 || index >= static_cast<int>(m->columns.size())) return {};
  return FromQString(m->columns[index].title);
}

// Gives the row one text, for column 0; SetItemText adds the rest. Owner-data lists refuse with
// -1, as their rows come from SetItemCount.
int ReportList::InsertItem(int row, const std::string& text) {
  if (!Exists() || m_owner_data) return -1;
  const int n = static_cast<int>(m_rows.size());
  if (row < 0 || row > n) row = n;
  m_rows.insert(m_rows.begin() + row, std::vector<std::string>{text});
  // m_states must stay the same length as m_rows, because the click and state code indexes it by
  // row without a further check.
  m_states.insert(m_states.begin() + row, 0u);
  Refresh();
  return row;
}
bool ReportList::DeleteItem(int row) {
  if (m_owner_data || row < 0 || row >= static_cast<int>(m_rows.size())) return false;
  m_rows.erase(m_rows.begin() + row);
  m_states.erase(m_states.begin() + row);
  Refresh();
  return true;
}
// Works for both kinds of list and reports no item changes for the rows that go.
bool ReportList::DeleteAllItems() {
  m_anchor = -1;
  m_rows.clear();
  m_states.clear();
  if (m_owner_data) {
    m_owner_count = 0;
  }
  Refresh();
  return true;
}
bool ReportList::SetItemText(int row, int column, const std::string& text) {
  if (m_owner_data) {
    // Such lists keep no texts; the request only redraws.
    if (ListView* v = ViewOf(this)) v->viewport()->update();
    return row >= 0 && row < m_owner_count;
  }
  if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0) return false;
  auto& r = m_rows[row];
  // Fills any gap with empty texts: a row with one text, set at column 3, grows to four entries.
  if (static_cast<int>(r.size()) <= column) r.resize(column + 1);
  r[column] = text;
  if (ListView* v = ViewOf(this)) v->viewport()->update();
  return true;
}
std::string ReportList::GetItemText(int row, int column) const { return CellText(row, column); }

std::string ReportList::CellText(int row, int column) const {
  if (m_owner_data) {
    if (row < 0 || row >= m_owner_count) return {};
    // The hook is not const, hence the cast. It runs again whenever a cell's text is needed, since
    // the result is not stored.
    return const_cast<ReportList*>(this)->OnGetItemText(row, column);
  }
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return {};
  const auto& r = m_rows[row];
  return column >= 0 && column < static_cast<int>(r.size()) ? r[column] : std::string();
}

void ReportList::SetItemCount(int count) {
  if (!m_owner_data) return;
  m_owner_count = std::max(0, count);
  // Surviving rows keep their bits and new rows start clear. Going from 5 to 3 drops the states of
  // rows 3 and 4 without a notification.
  m_states.resize(m_owner_count, 0u);
  Refresh();
}
int ReportList::GetItemCount() const {
  return m_owner_data ? m_owner_count : static_cast<int>(m_rows.size());
}

// Callers write m_states before calling, so a handler that queries the list sees the new state.
// Equal states return at once, which lets callers skip that test.
void ReportList::Changed(int row, unsigned old_state, unsigned new_state) {
  if (old_state == new_state) return;
  ItemChange c;
  c.row = row;
  c.old_state = old_state;
  c.new_state = new_state;
  if (ListView* v = ViewOf(this)) v->viewport()->update();
  OnItemChanged(c);
  if (auto* d = dynamic_cast<Dialog*>(Parent())) d->RefreshCtlColor(Id());
}

bool ReportList::SetItemState(int row, unsigned state, unsigned mask) {
  const int n = GetItemCount();
  mask &= kLvisFocused | kLvisSelected;
  auto apply = [&](int r) {
    const unsigned old = m_states[r];
    // Bits outside the mask survive: old 3 with state 0 and mask kLvisSelected (2) leaves 1, still
    // focused.
    unsigned now = (old & ~mask) | (state & mask);
    // One row holds the focus.
    if ((now & kLvisFocused) && !(old & kLvisFocused)) {
      // The previous holder loses its focus bit and reports that before the new row reports its
      // own change.
      for (int i = 0; i < n; ++i) {
        if (i != r && (m_states[i] & kLvisFocused)) {
          const unsigned o = m_states[i];
          m_states[i] &= ~kLvisFocused;
          Changed(i, o, m_states[i]);
        }
      }
    }
    m_states[r] = now;
    if ((now & kLvisFocused) && !(old & kLvisFocused)) m_anchor = r;
    Changed(r, old, now);
  };
  if (row == -1) {
    // Setting the focus on all rows hands it down one by one, so it ends on the last row, which
    // also becomes the anchor.
    for (int r = 0; r < n; ++r) apply(r);
    return true;
  }
  if (row < 0 || row >= n) return false;
  apply(row);
  return true;
}

unsigned ReportList::GetItemState(int row, unsigned mask) const {
  // Returning 0 for a bad row lets callers pass -1 without testing it.
  if (row < 0 || row >= static_cast<int>(m_states.size())) return 0;
  return m_states[row] & mask;
}
int ReportList::GetSelectedCount() const {
  int c = 0;
  for (unsigned s : m_states) c += (s & kLvisSelected) ? 1 : 0;
  return c;
}
int ReportList::GetNextItem(int after, unsigned mask) const {
  for (int r = after + 1; r < static_cast<int>(m_states.size()); ++r) {
    // All bits of the mask must be set, so a mask of 0 matches the very next row.
    if ((m_states[r] & mask) == mask) return r;
  }
  return -1;
}

// Shift is handled before the anchor moves, so repeated Shift-clicks pivot on the same row. A
// single-selection list skips both modifier branches and treats the click as plain.
void ReportList::UserClick(int row, unsigned modifiers) {
  const int n = GetItemCount();
  if ((modifiers & kMkShift) && !m_single_sel) {
    SelectRange(row, (modifiers & kMkControl) != 0);
    return;
  }
  if (row >= 0 && row < n) m_anchor = row;
  if ((modifiers & kMkControl) && !m_single_sel) {
    if (row < 0 || row >= n) return;
    const unsigned old = m_states[row];
    // Ctrl toggles the selection but gives the row the focus either way. SetItemState is used
    // because it also takes the focus from the previous row.
    SetItemState(row, (old & kLvisSelected) ? kLvisFocused : (kLvisFocused | kLvisSelected),
                 kLvisFocused | kLvisSelected);
    return;
  }
  // Every other row is cleared first, one change each, then the clicked row
  // becomes selected and focused in one change.
  for (int r = 0; r < n; ++r) {
    if (r != row && m_states[r] != 0) {
      const unsigned old = m_states[r];
      m_states[r] = 0;
      Changed(r, old, 0);
    }
  }
  // With row -1 the loop above has cleared everything and nothing is selected. Clicking the sole
  // selected, focused row again changes no bits, so Changed stays silent.
  if (row >= 0 && row < n) {
    const unsigned old = m_states[row];
    m_states[row] = kLvisFocused | kLvisSelected;
    Changed(row, old, m_states[row]);
  }
}

void ReportList::SelectRange(int row, bool add) {
  const int n = GetItemCount();
  if (row < 0 || row >= n) return;
  // Without a usable anchor the focused row serves, and failing that the clicked row, making a
  // range of one. The choice is stored for the next Shift-click.
  int from = m_anchor >= 0 && m_anchor < n ? m_anchor : GetNextItem(-1, kLvisFocused);
  if (from < 0) from = row;
  m_anchor = from;
  const int lo = std::min(from, row);
  const int hi = std::max(from, row);
  for (int r = 0; r < n; ++r) {
    if (r == row) continue;
    const unsigned old = m_states[r];
    // With anchor 2 and row 5, rows 2 to 4 are selected here and row 5 after the loop. With add,
    // rows selected outside the range stay so.
    const bool selected = (r >= lo && r <= hi) || (add && (old & kLvisSelected));
    // Leaves out the focus bit on purpose: the old holder loses it here, before the clicked row
    // gains it below.
    const unsigned now = selected ? unsigned{kLvisSelected} : 0u;
    if (now == old) continue;
    m_states[r] = now;
    Changed(r, old, now);
  }
  const unsigned old = m_states[row];
  m_states[row] = kLvisFocused | kLvisSelected;
  Changed(row, old, m_states[row]);
}

bool ReportList::EnsureVisible(int row) {
  ListView* v = ViewOf(this);
  if (v == nullptr || row < 0 || row >= GetItemCount()) return false;
  v->scrollTo(v->model()->index(row, 0));
  return true;
}
int ReportList::GetTopIndex() const {
  ListView* v = ViewOf(this);
  if (v == nullptr) return 0;
  const int r = v->rowAt(0);
  // rowAt finds nothing in an empty list; 0 is reported instead of -1.
  return r < 0 ? 0 : r;
}
int ReportList::GetCountPerPage() const {
  ListView* v = ViewOf(this);
  if (v == nullptr) return 0;
  const int h = v->verticalHeader()->defaultSectionSize();
  // Counts whole rows: a viewport 205 high with rows of 20 gives 10.
  return h > 0 ? v->viewport()->height() / h : 0;
}
void ReportList::SetRowHeight(int pixels) {
  ListView* v = ViewOf(this);
  if (v == nullptr || pixels < 1) return;
  // Lowered first so that the header allows heights down to 1.
  v->verticalHeader()->setMinimumSectionSize(1);
  v->verticalHeader()->setDefaultSectionSize(pixels);
}
int ReportList::GetRowHeight() const {
  ListView* v = ViewOf(this);
  return v == nullptr ? 0 : v->verticalHeader()->defaultSectionSize();
}
bool ReportList::HasVerticalScrollBar() const {
  ListView* v = ViewOf(this);
  return v != nullptr && v->verticalScrollBar()->isVisible();
}
Rect ReportList::GetSubItemRect(int row, int column) const {
  ListView* v = ViewOf(this);
  if (v == nullptr || row < 0 || row >= GetItemCount()) return Rect{};
  // The result can lie outside the visible part when the row is scrolled away. A negative column
  // counts as 0.
  const QRect r = v->visualRect(v->model()->index(row, std::max(0, column)));
  const QPoint off = v->viewport()->pos();
  return Rect{r.left() + off.x(), r.top() + off.y(), r.right() + 1 + off.x(),
              r.bottom() + 1 + off.y()};
}
Rect ReportList::GetItemRect(int row) const {
  Rect first = GetSubItemRect(row, 0);
  const int n = GetColumnCount();
  // Joins the left edge of column 0 to the right edge of the last column, so the width follows the
  // columns, not the view.
  if (n > 1) first.right = GetSubItemRect(row, n - 1).right;
  return first;
}
Rect ReportList::GetHeaderRect() const {
  ListView* v = ViewOf(this);
  if (v == nullptr) return Rect{};
  const QRect g = v->horizontalHeader()->geometry();
  return Rect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}
Rect ReportList::GetViewRect() const {
  ListView* v = ViewOf(this);
  if (v == nullptr) return Rect{};
  const QRect g = v->viewport()->geometry();
  return Rect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}
int ReportList::HitTest(Point p, int* column) const {
  ListView* v = ViewOf(this);
  if (v == nullptr) return -1;
  const QPoint off = v->viewport()->pos();
  // Takes off the viewport offset that GetSubItemRect adds, so points from both use the same
  // coordinates.
  const int row = v->rowAt(p.y - off.y());
  if (column != nullptr) *column = v->columnAt(p.x - off.x());
  return row;
}
void ReportList::Scroll(int dx, int dy) {
  ListView* v = ViewOf(this);
  if (v == nullptr) return;
  // Horizontal steps are pixels, as set in CreateControl. The bars clamp the sum to their range,
  // so a large dx or dy stops at the end.
  v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->value() + dx);
  v->verticalScrollBar()->setValue(v->verticalScrollBar()->value() + dy);
}

void ReportList::OnItemChanged(const ItemChange& change) {
  // The pointer is good only during the call; a parent that needs the change later must copy it.
  if (Parent() != nullptr) Parent()->OnNotify(Id(), kLvnItemChanged, &change);
}
void ReportList::OnDblClick(int row, int column) {
  const int cell[2] = {row, column};
  if (Parent() != nullptr) Parent()->OnNotify(Id(), kNmDblClk, cell);
}
void ReportList::OnItemActivate(int row) {
  const int cell[2] = {row, 0};
  if (Parent() != nullptr) Parent()->OnNotify(Id(), kLvnItemActivate, cell);
}
void ReportList::OnColumnClick(int column) {
  // Row -1 marks the header, keeping the same row and column layout as the other cell
  // notifications.
  const int cell[2] = {-1, column};
  if (Parent() != nullptr) Parent()->OnNotify(Id(), kLvnColumnClick, cell);
}

void ReportList::SetExtendedStyle(unsigned style) {
  // Replaces the whole set of bits. Grid lines are applied to the view now, while one-click
  // activation is looked up at each press.
  m_ex_style = style;
  if (ListView* v = ViewOf(this)) v->setShowGrid((style & kLvsExGridLines) != 0);
}

void ReportList::SetSortMark(int column, bool ascending) {
  ListView* v = ViewOf(this);
  // Stored before the view is checked, so SortMarkColumn answers even when there is no header to
  // draw on.
  m_sort_column = column;
  if (v == nullptr) return;
  QHeaderView* h = v->horizontalHeader();
  h->setSortIndicatorShown(column >= 0);
  // The toolkit's ascending order draws a downward mark; the system's list
  // shows an ascending column with the mark pointing up.
  if (column >= 0) h->setSortIndicator(column, ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

}  // namespace plat::ui
