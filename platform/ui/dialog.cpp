/*
 * Turns a dialog template into a window with controls and runs it as a child, modeless or modal
 * dialog. Build scales the template's dialog units to pixels by the font and makes or binds a
 * control for each entry. Toolkit signals go through Control::UserChanged to the parent's
 * OnCommand. RefreshCtlColor asks OnCtlColor for a control's colours again after changes of text,
 * check or selection. DoModal runs a nested event loop that EndDialog leaves, and both share
 * m_in_modal, m_loop and m_result.
 */
#include "platform/ui/dialog.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "platform/ui/qt_internal.h"
#include "platform/ui/report_list.h"
#include "platform/ui/service.h"
#include "platform/ui/testing_hooks.h"

namespace plat::ui {

namespace {
ModalHook g_modal_hook;

// QComboBox has no signal for its list opening or closing, so the two virtual functions report
// them. The opening is reported before the list shows, which lets a handler still fill it; the
// closing only once it is hidden.
class CloseUpCombo : public QComboBox {
 public:
  CloseUpCombo(Control* owner, QWidget* parent) : QComboBox(parent), m_owner(owner) {}
  void hidePopup() override {
    QComboBox::hidePopup();
    m_owner->UserChanged(kCbnCloseUp);
  }
  void showPopup() override {
    m_owner->UserChanged(kCbnDropDown);
    QComboBox::showPopup();
  }

 private:
  Control* m_owner;
};

std::u16string U16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<size_t>(s.size()));
}

Qt::Alignment AlignOf(unsigned style) {
  if (style & kCtlRight) return Qt::AlignRight | Qt::AlignVCenter;
  if (style & kCtlCenter) return Qt::AlignHCenter | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}
}  // namespace

void SetModalHook(ModalHook hook) { g_modal_hook = std::move(hook); }

// ---- Control

bool Control::CreateControl(Window* parent, const ControlTemplate& t, const Rect& px) {
  if (Exists() || parent == nullptr || !parent->Exists()) return false;
  m_kind = t.kind;
  QWidget* pw = parent->impl()->widget;
  QWidget* w = nullptr;
  switch (t.kind) {
    case ControlKind::Static: {
      auto* l = new QLabel(pw);
      l->setAlignment((t.style & (kCtlRight | kCtlCenter)) ? AlignOf(t.style)
                                                           : Qt::AlignLeft | Qt::AlignTop);
      l->setTextFormat(Qt::PlainText);
      w = l;
      break;
    }
    case ControlKind::Picture: {
      auto* l = new QLabel(pw);
      l->setTextFormat(Qt::PlainText);
      l->setAutoFillBackground(true);
      w = l;
      break;
    }
    case ControlKind::GroupBox: w = new QGroupBox(pw); break;
    case ControlKind::Button:
    case ControlKind::DefButton: {
      auto* b = new QPushButton(pw);
      b->setAutoDefault(false);
      QObject::connect(b, &QPushButton::clicked, b, [this]() { UserChanged(kBnClicked); });
      w = b;
      break;
    }
    case ControlKind::CheckBox: {
      auto* b = new QCheckBox(pw);
      // clicked comes from a press or click(), not from setChecked, so SetCheck sends no
      // kBnClicked.
      QObject::connect(b, &QCheckBox::clicked, b, [this]() { UserChanged(kBnClicked); });
      w = b;
      break;
    }
    case ControlKind::RadioButton: {
      auto* b = new QRadioButton(pw);
      // Qt would otherwise treat the radio buttons under one parent as a single group and clear
      // the others on a click, even those of a second group in the template. With this off,
      // nothing in the widget clears the others.
      b->setAutoExclusive(false);
      QObject::connect(b, &QRadioButton::clicked, b, [this]() { UserChanged(kBnClicked); });
      w = b;
      break;
    }
    case ControlKind::Edit:
      if (t.style & kCtlMultiLine) {
        auto* e = new QPlainTextEdit(pw);
        e->setReadOnly(t.style & kCtlReadOnly);
        QObject::connect(e, &QPlainTextEdit::textChanged, e, [this]() { UserChanged(kEnChange); });
        w = e;
      } else {
        auto* e = new QLineEdit(pw);
        e->setReadOnly(t.style & kCtlReadOnly);
        e->setAlignment(AlignOf(t.style));
        // textChanged also fires when SetText changes the text, so kEnChange is no proof of a
        // user's typing.
        QObject::connect(e, &QLineEdit::textChanged, e, [this]() { UserChanged(kEnChange); });
        w = e;
      }
      break;
    default: return false;
  }
  auto impl = std::make_unique<Impl>();
  impl->widget = w;
  unsigned style = (t.style & kCtlHidden) ? 0u : unsigned{kStyleVisible};
  // Attached before the state and the text are set, because SetText does nothing on a control that
  // does not exist yet.
  AttachImpl(std::move(impl), parent, px, style, t.id);
  if (t.style & kCtlDisabled) Enable(false);
  // For an edit this can already send kEnChange to the parent. Build enters the control in m_items
  // only after this call returns, so GetItem gives that handler null for it.
  SetText(t.text);
  return true;
}

void Control::SetText(const std::string& text) {
  if (!Exists()) return;
  // Both forms are stored before the widget changes: textChanged fires inside setText, and a
  // handler calling GetText there compares against them.
  m_set_bytes = text;
  const QString q = ToQString(text);
  m_set_shown = U16(q);
  QWidget* w = impl()->widget;
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(q);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(q);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(q);
  else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setPlainText(q);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(q);
  else if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (c->isEditable()) c->setEditText(q);
  }
  if (auto* d = dynamic_cast<Dialog*>(Parent())) d->RefreshCtlColor(Id());
}

// The shown text is compared with what SetText put there. Text typed over and then typed back
// counts as unchanged and gives the stored bytes; other text is converted from the widget.
std::string Control::GetText() const {
  if (!Exists()) return std::string();
  QWidget* w = impl()->widget;
  QString q;
  if (auto* l = qobject_cast<QLabel*>(w)) q = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) q = b->text();
  else if (auto* e = qobject_cast<QLineEdit*>(w)) q = e->text();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) q = m->toPlainText();
  else if (auto* g = qobject_cast<QGroupBox*>(w)) q = g->title();
  else if (auto* c = qobject_cast<QComboBox*>(w)) q = c->currentText();
  // Unchanged text gives back the very bytes set (invalid ones included).
  if (U16(q) == m_set_shown) return m_set_bytes;
  return FromQString(q);
}

void Control::SetCheck(int state) {
  if (!Exists()) return;
  if (auto* b = qobject_cast<QAbstractButton*>(impl()->widget.data())) {
    // setChecked does nothing on a button that is not checkable, which a QPushButton is not at
    // first. A state other than 0 checks it, so 2 is read back as 1.
    b->setCheckable(true);
    b->setChecked(state != 0);
  }
  if (auto* d = dynamic_cast<Dialog*>(Parent())) d->RefreshCtlColor(Id());
}
int Control::GetCheck() const {
  if (!Exists()) return 0;
  auto* b = qobject_cast<QAbstractButton*>(impl()->widget.data());
  return b != nullptr && b->isChecked() ? 1 : 0;
}

void Control::SetSel(int start, int end) {
  if (!Exists()) return;
  if (auto* e = qobject_cast<QLineEdit*>(impl()->widget.data())) {
    const int len = static_cast<int>(e->text().size());
    if (start == 0 && end == -1) end = len;
    if (start < 0) {
      e->deselect();
      return;
    }
    // setSelection wants a length, not an end: with 5 characters, 1 and 9 become start 1 and
    // length 4.
    e->setSelection(start, std::min(end, len) - start);
  }
  // A multi-line edit moves its caret there and scrolls it into view, as
  // the system's edit does for the end of its text.
  if (auto* m = qobject_cast<QPlainTextEdit*>(impl()->widget.data())) {
    QTextCursor c = m->textCursor();
    const int len = m->document()->characterCount() - 1;
    if (start < 0) {
      c.clearSelection();
    } else {
      if (end < 0 || end > len) end = len;
      // The first call sets the anchor and the second moves only the caret, which therefore stops
      // at end, the place scrolled into view.
      c.setPosition(std::min(start, len));
      c.setPosition(end, QTextCursor::KeepAnchor);
    }
    m->setTextCursor(c);
    m->ensureCursorVisible();
  }
  if (auto* d = dynamic_cast<Dialog*>(Parent())) d->RefreshCtlColor(Id());
}

void Control::SetReadOnly(bool ro) {
  if (!Exists()) return;
  if (auto* e = qobject_cast<QLineEdit*>(impl()->widget.data())) e->setReadOnly(ro);
  if (auto* m = qobject_cast<QPlainTextEdit*>(impl()->widget.data())) m->setReadOnly(ro);
}

// A colour equal to kNoColour leaves that part of the palette as it is, an earlier colour
// included.
void Control::ApplyColours(const CtlColor& c) {
  if (!Exists()) return;
  QWidget* w = impl()->widget;
  QPalette pal = w->palette();
  if (c.text != kNoColour) {
    pal.setColor(QPalette::WindowText, ToQColor(c.text));
    pal.setColor(QPalette::Text, ToQColor(c.text));
    pal.setColor(QPalette::ButtonText, ToQColor(c.text));
  }
  if (c.background != kNoColour) {
    pal.setColor(QPalette::Window, ToQColor(c.background));
    pal.setColor(QPalette::Base, ToQColor(c.background));
    w->setAutoFillBackground(true);
  }
  w->setPalette(pal);
  // The field of a drop-down list is drawn as a button, shaded by the
  // style: its colour is given as a flat fill, as the system paints it.
  auto* combo = qobject_cast<QComboBox*>(w);
  if (combo != nullptr && !combo->isEditable()) {
    QString sheet;
    if (c.background != kNoColour) {
      sheet = QStringLiteral("QComboBox { background-color: %1; border: 1px solid #7a7a7a; padding-left: 3px; }")
                  .arg(ToQColor(c.background).name());
    }
    combo->setStyleSheet(sheet);
  }
}

// Colours are refreshed first, so they fit the new state by the time the handler runs. OnCommand
// comes last because the handler may end the dialog. A parent that is no Dialog gets the command
// alone.
void Control::UserChanged(int code) {
  Window* parent = Parent();
  if (parent == nullptr) return;
  if (auto* d = dynamic_cast<Dialog*>(parent)) d->RefreshCtlColor(Id());
  parent->OnCommand(Id(), code);
}

// ---- ComboBox

bool ComboBox::CreateControl(Window* parent, const ControlTemplate& t, const Rect& px) {
  if (Exists() || parent == nullptr || !parent->Exists()) return false;
  m_kind = t.kind;
  auto* c = new CloseUpCombo(this, parent->impl()->widget);
  c->setEditable(t.kind == ControlKind::ComboEdit);
  // activated is sent for a choice by the user, the same item chosen again included, and not for
  // setCurrentIndex, so SetCurSel sends no kCbnSelChange.
  QObject::connect(c, qOverload<int>(&QComboBox::activated), c,
                   [this](int) { UserChanged(kCbnSelChange); });
  auto impl = std::make_unique<Impl>();
  impl->widget = c;
  // A template gives a drop-down list's height with the list open; the
  // closed box is one line high.
  Rect r = px;
  const int line = c->sizeHint().height();
  if (r.Height() > line) r.bottom = r.top + line;
  AttachImpl(std::move(impl), parent, r, (t.style & kCtlHidden) ? 0u : unsigned{kStyleVisible}, t.id);
  if (t.style & kCtlDisabled) Enable(false);
  return true;
}

namespace {
QComboBox* ComboOf(const Window* w) {
  return w->Exists() ? qobject_cast<QComboBox*>(w->impl()->widget.data()) : nullptr;
}
}  // namespace

int ComboBox::AddString(const std::string& text) {
  QComboBox* c = ComboOf(this);
  if (c == nullptr) return -1;
  // Read before adding, since addItem makes the first item of an empty box current.
  const int before = c->currentIndex();
  c->addItem(ToQString(text));
  // The system's combo box selects nothing until told to.
  if (before < 0) c->setCurrentIndex(-1);
  if (auto* d = dynamic_cast<Dialog*>(Parent())) d->RefreshCtlColor(Id());
  return c->count() - 1;
}
void ComboBox::ResetContent() {
  if (QComboBox* c = ComboOf(this)) c->clear();
  if (auto* d = dynamic_cast<Dialog*>(Parent())) d->RefreshCtlColor(Id());
}
int ComboBox::GetCount() const {
  QComboBox* c = ComboOf(this);
  return c ? c->count() : 0;
}
int ComboBox::GetCurSel() const {
  QComboBox* c = ComboOf(this);
  return c ? c->currentIndex() : -1;
}
int ComboBox::SetCurSel(int index) {
  QComboBox* c = ComboOf(this);
  if (c == nullptr) return -1;
  if (index < -1 || index >= c->count()) {
    c->setCurrentIndex(-1);
    return -1;
  }
  c->setCurrentIndex(index);
  if (auto* d = dynamic_cast<Dialog*>(Parent())) d->RefreshCtlColor(Id());
  return index;
}
std::string ComboBox::GetLBText(int index) const {
  QComboBox* c = ComboOf(this);
  if (c == nullptr || index < 0 || index >= c->count()) return std::string();
  return FromQString(c->itemText(index));
}
void ComboBox::ShowDropDown(bool show) {
  QComboBox* c = ComboOf(this);
  if (c == nullptr) return;
  show ? c->showPopup() : c->hidePopup();
}

// ---- Dialog

Dialog::Dialog(DialogTemplate t) : m_template(std::move(t)) {}
Dialog::~Dialog() {
  // Controls first, while the dialog's widget still holds theirs.
  for (auto& c : m_owned) c->Destroy();
  Destroy();
}

// Has to come before Build, which looks the id up here. Only the address is kept: the caller owns
// the control and must keep it alive while the dialog uses it.
void Dialog::Bind(int id, Control& control) { m_bound[id] = &control; }

Control* Dialog::GetItem(int id) const {
  auto it = m_items.find(id);
  return it == m_items.end() ? nullptr : it->second;
}

// Horizontal units are quarters of the base width, vertical ones eighths of the base height.
// Halves round away from zero: with a base width of 6, 7 units are 42 / 4 = 10.5, so 11, and -7
// gives -11.
Rect Dialog::MapDialogRect(const Rect& du) const {
  auto mul = [](int v, int num, int den) {
    const long long p = static_cast<long long>(v) * num;
    const long long half = den / 2;
    return static_cast<int>(p >= 0 ? (p + half) / den : -((-p + half) / den));
  };
  return Rect{mul(du.left, m_base.cx, 4), mul(du.top, m_base.cy, 8), mul(du.right, m_base.cx, 4),
              mul(du.bottom, m_base.cy, 8)};
}

bool Dialog::Build(Window* parent, bool child) {
  // Ids must be unique within a template (0 and -1 are the unnamed ids).
  std::map<int, int> seen;
  for (const ControlTemplate& c : m_template.controls) {
    if (c.id != 0 && c.id != -1 && ++seen[c.id] > 1) return false;
  }
  // Points become pixels at 96 per inch; adding 36, half of 72, rounds to nearest, so 8 points
  // (10.67) give 11. The minus sign asks for the character height without the cell's leading, as
  // in a Windows LOGFONT.
  const Font font{m_template.font_face, -(m_template.font_points * 96 + 36) / 72, 400, false};
  // Dialog units are measured on the fixed-pitch face of the same size: its
  // half-width letters average what the templates' own gothic faces give,
  // where the proportional stand-in's wider Latin letters would make every
  // dialog wider than it was laid out.
  QFontMetrics fm(ToQFont(Font{"MS Gothic", font.height, 400, false}));
  const int letters = fm.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average width of the 52 letters, rounded: a total of 312 gives 312 / 26 = 12, and (12 + 1)
  // / 2 = 6.
  m_base = Size{(letters / 26 + 1) / 2, fm.height()};
  const Rect size = MapDialogRect(Rect{0, 0, m_template.width, m_template.height});
  if (!Create(child ? parent : nullptr, Rect{0, 0, size.right, size.bottom}, kStyleDblClks)) {
    return false;
  }
  SetFont(font);
  QWidget* w = impl()->widget;
  if (!child) {
    Qt::WindowFlags f = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    w->setWindowFlags(f);
    if (!(m_template.style & kDialogResizable)) w->setFixedSize(size.right, size.bottom);
    PlaceOver(parent);
    SetText(m_template.caption);
  }
  w->setAutoFillBackground(true);
  for (const ControlTemplate& c : m_template.controls) {
    Control* ctl = nullptr;
    auto b = m_bound.find(c.id);
    if (b != m_bound.end()) {
      ctl = b->second;
    } else {
      std::unique_ptr<Control> made;
      if (c.kind == ControlKind::ComboBox || c.kind == ControlKind::ComboEdit) {
        made = std::make_unique<ComboBox>();
      } else if (c.kind == ControlKind::ReportList) {
        made = std::make_unique<ReportList>();
      } else {
        made = std::make_unique<Control>();
      }
      ctl = made.get();
      m_owned.push_back(std::move(made));
    }
    if (!ctl->CreateControl(this, c, MapDialogRect(c.rect))) return false;
    ctl->SetFont(font);
    if (c.id != 0 && c.id != -1) m_items[c.id] = ctl;
    RefreshCtlColor(c.id);
  }
  return true;
}

void Dialog::PlaceOver(Window* owner) {
  if (owner == nullptr || !owner->Exists() || !Exists()) return;
  QWidget* w = impl()->widget;
  const QRect g = w->geometry();
  // The frame the window manager adds (none before the first showing).
  const QRect f = w->frameGeometry();
  const int frameLeft = g.left() - f.left();
  const int frameTop = g.top() - f.top();
  const int frameRight = f.right() - g.right();
  const int frameBottom = f.bottom() - g.bottom();
  const QRect o = owner->impl()->widget->window()->geometry();
  int x = o.x() + o.width() / 2 - g.width() / 2;
  int y = o.y() + o.height() / 2 - g.height() / 2;
  // Inside the work area, frame included; where it is too big, its top-left
  // corner (the title and the caption) stays on the screen.
  const Rect work = Ui().WorkArea();
  // min comes first and max last, so the left and top limits win when both cannot hold. With a
  // work area to 1920, a frame of 1 and a width of 300, an x of 1800 becomes 1619.
  x = std::max(std::min(x, work.right - frameRight - g.width()), work.left + frameLeft);
  y = std::max(std::min(y, work.bottom - frameBottom - g.height()), work.top + frameTop);
  Move(x, y, g.width(), g.height());
}

// OnInitDialog may resize the dialog, which would leave it off centre, so it is placed again. One
// that also moved itself keeps its place, and one destroyed meanwhile is left alone.
bool Dialog::InitAndPlace(Window* owner) {
  const Rect before = GetWindowRect();
  const bool ok = OnInitDialog();
  const Rect after = GetWindowRect();
  if (Exists() && after.left == before.left && after.top == before.top &&
      (after.Width() != before.Width() || after.Height() != before.Height())) {
    PlaceOver(owner);
  }
  return ok;
}

bool Dialog::CreateChild(Window* parent) {
  if (parent == nullptr || !Build(parent, true)) return false;
  if (!OnInitDialog()) return false;
  Show(!(m_template.style & kDialogHidden));
  return true;
}

bool Dialog::CreateModeless(Window* owner) {
  if (!Build(owner, false)) return false;
  if (!InitAndPlace(owner)) return false;
  if (!(m_template.style & kDialogHidden)) Show(true);
  return true;
}

// Returns -1 when the dialog cannot be built, else the last EndDialog result. GetItem finds
// nothing afterwards, so values must be taken from the controls before the loop ends.
int Dialog::DoModal(Window* owner) {
  if (!Build(owner, false)) return -1;
  // Stands when the loop ends without EndDialog, as when the application quits; Escape in
  // PreTranslateKey gives the same value.
  m_result = 2;
  // Set before initialisation so that an EndDialog inside OnInitDialog clears it. exec would not
  // notice an exit asked for earlier, hence the test of ended.
  m_in_modal = true;
  bool ended = false;
  QEventLoop loop;
  m_loop = &loop;
  // Modality takes effect only when set before the window is shown.
  impl()->widget->setWindowModality(Qt::ApplicationModal);
  Show(true);
  InitAndPlace(owner);
  if (!m_in_modal) ended = true;  // ended inside its initialisation
  if (!ended) {
    if (g_modal_hook) {
      // Under test a driver plays the user; with none the hook fails the
      // test and the dialog ends at once instead of waiting for ever.
      QTimer::singleShot(0, impl()->widget, [this]() {
        g_modal_hook(*this);
        if (m_in_modal) EndDialog(2);
      });
    }
    loop.exec();
  }
  m_loop = nullptr;
  m_in_modal = false;
  for (auto& c : m_owned) c->Destroy();
  m_owned.clear();
  m_items.clear();
  Destroy();
  return m_result;
}

// A modal dialog only asks its loop to stop: the rest of the calling handler still runs, and
// DoModal destroys the window. A modeless one is just hidden. A second call before DoModal returns
// replaces the result.
void Dialog::EndDialog(int result) {
  m_result = result;
  if (!m_in_modal) {
    Show(false);
    return;
  }
  m_in_modal = false;
  if (m_loop != nullptr) static_cast<QEventLoop*>(m_loop)->exit(result);
}

bool Dialog::PreTranslateKey(const KeyMessage& key) {
  if ((m_template.style & kDialogAboutBox) && key.down) {
    if (key.vk == kVkReturn) {
      EndDialog(1);
      return true;
    }
    if (key.vk == kVkEscape) {
      EndDialog(2);
      return true;
    }
  }
  return false;
}

// Without a value from OnCtlColor the present colours stay, so a handler must name the normal
// colours to undo others.
void Dialog::RefreshCtlColor(int id) {
  Control* c = GetItem(id);
  if (c == nullptr) return;
  std::optional<CtlColor> colours = OnCtlColor(id);
  if (colours) c->ApplyColours(*colours);
}

}  // namespace plat::ui
