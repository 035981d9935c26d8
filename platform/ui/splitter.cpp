/*
 * Stacks two child windows in a QSplitter and keeps row 0's wanted height across layouts. Create
 * makes the Qt widget, SetPane fills the rows, and RecalcLayout divides the height by m_ideal and
 * m_minimum, while dragging the bar writes back into m_ideal[0]. Panes are plain pointers that are
 * not owned, so a pane object must outlive its use here.
 */
#include "platform/ui/splitter.h"

#include <QApplication>
#include <QSplitter>

#include "platform/ui/qt_internal.h"

namespace plat::ui {

namespace {
QSplitter* SplitterOf(const Window* w) {
  // The cast relies on Create having attached a QSplitter; before that the result is null and the
  // callers do nothing.
  return w->Exists() ? static_cast<QSplitter*>(w->impl()->widget.data()) : nullptr;
}
}  // namespace

bool Splitter::Create(Window* parent, const Rect& rect, int id) {
  if (Exists() || parent == nullptr || !parent->Exists()) return false;
  auto* s = new QSplitter(Qt::Vertical, parent->impl()->widget);
  s->setChildrenCollapsible(false);
  s->setHandleWidth(4);
  // Where the user leaves the bar becomes row 0's wanted height, so a later
  // layout (the window resized) keeps it.
  QObject::connect(s, &QSplitter::splitterMoved, s, [this](int pos, int) { m_ideal[0] = pos; });
  auto impl = std::make_unique<Impl>();
  impl->widget = s;
  AttachImpl(std::move(impl), parent, rect, kStyleVisible, id);
  return true;
}

bool Splitter::SetPane(int row, Window& pane) {
  QSplitter* s = SplitterOf(this);
  if (s == nullptr || row < 0 || row > 1 || !pane.Exists() || pane.Parent() != this) return false;
  QWidget* w = pane.impl()->widget;
  // Applies a minimum that SetRowInfo stored before the pane came; for a pane already placed,
  // SetRowInfo applies it itself.
  w->setMinimumHeight(m_minimum[row]);
  s->insertWidget(row, w);
  m_panes[row] = &pane;
  pane.Show(true);
  return true;
}

Window* Splitter::GetPane(int row) const { return row == 0 || row == 1 ? m_panes[row] : nullptr; }

void Splitter::SetRowInfo(int row, int ideal, int minimum) {
  if (row < 0 || row > 1) return;
  m_ideal[row] = ideal;
  m_minimum[row] = std::max(0, minimum);
  if (m_panes[row] != nullptr && m_panes[row]->Exists()) {
    m_panes[row]->impl()->widget->setMinimumHeight(m_minimum[row]);
  }
}

void Splitter::RecalcLayout() {
  QSplitter* s = SplitterOf(this);
  if (s == nullptr || s->count() < 2) return;
  const int total = s->height() - s->handleWidth();
  // A negative ideal means unset and gives half. With total 200 and both minimums 32, an ideal of
  // 190 is cut to 200 - 32 = 168. With total 50 the upper limit is max(32, 18) = 32, so row 0
  // keeps its minimum and row 1 is given the remaining 18.
  int first = m_ideal[0] >= 0 ? m_ideal[0] : total / 2;
  first = std::max(first, m_minimum[0]);
  first = std::min(first, std::max(m_minimum[0], total - m_minimum[1]));
  s->setSizes({first, std::max(0, total - first)});
}

int Splitter::GetRowHeight(int row) const {
  QSplitter* s = SplitterOf(this);
  if (s == nullptr || row < 0 || row >= s->count()) return 0;
  return s->sizes().value(row);
}

Window* Splitter::GetActivePane() const {
  QWidget* f = QApplication::focusWidget();
  for (Window* p : m_panes) {
    // The focus usually sits on a control inside the pane, so ancestors count as well as the
    // pane's own widget.
    if (p != nullptr && p->Exists() && f != nullptr &&
        (f == p->impl()->widget || p->impl()->widget->isAncestorOf(f))) {
      return p;
    }
  }
  return nullptr;
}

void Splitter::SetActivePane(int row) {
  if (Window* p = GetPane(row)) p->SetFocus();
}

void Splitter::OnCommand(int id, int code) {
  if (Parent() != nullptr) Parent()->OnCommand(id, code);
}
void Splitter::OnNotify(int id, int code, const void* info) {
  if (Parent() != nullptr) Parent()->OnNotify(id, code, info);
}

}  // namespace plat::ui
