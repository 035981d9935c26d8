#include "platform/ui/testing/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>

#include "platform/ui/qt_internal.h"

namespace plat::ui::testing {

namespace {

std::string Line(const QString& text, const char* what, int need, int have) {
  return "\"" + text.toStdString() + "\" (" + what + "): needs " + std::to_string(need) + " px, has " +
         std::to_string(have);
}

// The widest line and the height of all lines of a text.
QSize TextSize(const QFontMetrics& fm, const QString& text) {
  int w = 0, lines = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    w = std::max(w, fm.horizontalAdvance(line));
    ++lines;
  }
  return QSize(w, lines * fm.height());
}

// The room a check box or radio button leaves its text: its width less the
// indicator and the gap after it, as the style lays them out.
int ButtonTextRoom(QAbstractButton* b, bool radio) {
  QStyleOptionButton o;
  o.initFrom(b);
  const QStyle* s = b->style();
  const int indicator = s->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, &o, b);
  const int gap = s->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, &o, b);
  return b->width() - indicator - gap;
}

}  // namespace

std::vector<std::string> CutTexts(Window& window) {
  std::vector<std::string> cut;
  if (!window.Exists()) return cut;
  for (QWidget* w : window.impl()->widget->findChildren<QWidget*>()) {
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty() || l->wordWrap()) continue;
      const QSize need = TextSize(fm, l->text());
      const QRect room = l->contentsRect();
      if (need.width() > room.width()) cut.push_back(Line(l->text(), "label width", need.width(), room.width()));
      if (need.height() > room.height()) cut.push_back(Line(l->text(), "label height", need.height(), room.height()));
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      const int need = TextSize(fm, c->text()).width(), room = ButtonTextRoom(c, false);
      if (!c->text().isEmpty() && need > room) cut.push_back(Line(c->text(), "check box", need, room));
    } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
      const int need = TextSize(fm, r->text()).width(), room = ButtonTextRoom(r, true);
      if (!r->text().isEmpty() && need > room) cut.push_back(Line(r->text(), "radio button", need, room));
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
      // The frame and a pixel of air on each side.
      QStyleOptionButton o;
      o.initFrom(b);
      const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, b);
      const QSize need = TextSize(fm, b->text());
      const int room = b->width() - 2 * (frame + 1);
      if (!b->text().isEmpty() && need.width() > room) cut.push_back(Line(b->text(), "button", need.width(), room));
    } else if (auto* v = qobject_cast<QTableView*>(w)) {
      // A report list: its header titles, with the header's margins and the
      // sort mark of the sorted column, and every cell text inside the
      // 6 pixels on the left and 4 on the right that a cell keeps free (and
      // the pixel of a grid line).
      QHeaderView* h = v->horizontalHeader();
      const QAbstractItemModel* m = v->model();
      if (m == nullptr) continue;
      const QFontMetrics hfm(h->font());
      const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
      const int mark = h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h);
      const int keep = 10 + (v->showGrid() ? 1 : 0);
      for (int c = 0; c < m->columnCount(); ++c) {
        const QString title = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const int size = h->sectionSize(c);
        int need = hfm.horizontalAdvance(title) + 2 * margin;
        if (h->isSortIndicatorShown() && h->sortIndicatorSection() == c) need += mark + margin;
        if (!title.isEmpty() && need > size) cut.push_back(Line(title, "column header", need, size));
        for (int r = 0; r < m->rowCount(); ++r) {
          const QString text = m->data(m->index(r, c), Qt::DisplayRole).toString();
          const int cell = fm.horizontalAdvance(text);
          if (!text.isEmpty() && cell > size - keep) cut.push_back(Line(text, "cell", cell, size - keep));
        }
      }
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      const int need = TextSize(fm, g->title()).width() + 2 * fm.averageCharWidth();
      if (!g->title().isEmpty() && need > g->width()) cut.push_back(Line(g->title(), "group box", need, g->width()));
    }
  }
  return cut;
}

}  // namespace plat::ui::testing
