/*
 * Gives each Window a Qt widget and carries calls and events between the two. Create makes a
 * HostWidget, and AttachImpl ties it to its Window, registers a handle and sends the first
 * notifications. Input then runs from Qt through HostWidget's handlers, or through the Bridge
 * filter for other widgets, to the owner's On... methods; posted messages go from Post through
 * Qt's event queue to OnMessage. The handle registry is shared under a mutex, and the capture and
 * cursor counter are common to all windows. Destroy takes a window out of the registry before its
 * widget goes.
 */
#include "platform/ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/sys/codepage.h"
#include "platform/ui/app.h"
#include "platform/ui/qt_internal.h"

namespace plat::ui {

// ---- text, colours, fonts

QString ToQString(const std::string& cp932) {
  const std::u16string u = plat::Cp932ToUtf16(cp932);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

std::string FromQString(const QString& s) {
  // Through UTF-8, so a character CP932 lacks becomes one "?" even when it
  // takes two UTF-16 units.
  const QByteArray u = s.toUtf8();
  return plat::Utf8ToCp932(std::string_view(u.constData(), static_cast<size_t>(u.size())));
}

QColor ToQColor(Colour c) { return QColor(gfx::RedOf(c), gfx::GreenOf(c), gfx::BlueOf(c)); }
Colour FromQColor(const QColor& c) {
  return Rgb(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
             static_cast<uint8_t>(c.blue()));
}

Font DefaultFont() { return Font{"MS UI Gothic", -12, 400, false}; }

namespace {
const char* StandInFamily(const std::string& face) {
  // The fixed-pitch gothic stays fixed-pitch; every other face the programs
  // name ("MS UI Gothic", "MS Shell Dlg", "MS PGothic") is a proportional
  // one, whose texts were laid out for proportional letters and kana.
  return face == "MS Gothic" ? App::FixedFontFace() : App::FontFace();
}
}  // namespace

QFont ToQFont(const Font& f) {
  // Every face is shown in one of the two installed Japanese fonts, at a
  // fixed pixel size, so layouts do not depend on the desktop's DPI or font
  // setup.
  QFont q(QString::fromLatin1(StandInFamily(f.face)));
  // The sign of the height makes no difference here: -12 and 12 both give 12 pixels, and 0 gives
  // 12 as well, the size DefaultFont has.
  int px = f.height < 0 ? -f.height : f.height;
  if (px == 0) px = 12;
  q.setPixelSize(px);
  // Only two weights are used: 400 shows as normal, 600 and above as bold.
  q.setWeight(f.weight >= 600 ? QFont::Bold : QFont::Normal);
  q.setItalic(f.italic);
  q.setStyleStrategy(QFont::NoAntialias);
  q.setHintingPreference(QFont::PreferFullHinting);
  return q;
}

// ---- window registry for Post

namespace {
// Guards the registry, because Post may be called from threads other than the one that creates and
// destroys windows.
std::mutex g_registry_mutex;
std::unordered_map<WindowHandle, QPointer<QWidget>>& Registry() {
  // Allocated once and not freed, so a widget destroyed while the process exits can still call
  // Unregister on a live map.
  static auto* r = new std::unordered_map<WindowHandle, QPointer<QWidget>>();
  return *r;
}
// Handles are counted up from 1 and are not addresses, so a handle kept after its window is gone
// finds no entry instead of a newer window.
std::atomic<WindowHandle> g_next_handle{1};

void Register(WindowHandle h, QWidget* w) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  Registry()[h] = w;
}
void Unregister(WindowHandle h) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  Registry().erase(h);
}

// The window that holds the mouse capture, null when none does. Destroy clears it for the window
// and for its child windows.
Window* g_capture = nullptr;
int g_cursor_counter = 0;
}  // namespace

QEvent::Type PostedEvent::Kind() {
  // Registered with Qt on the first call and kept, so Post and Bridge compare the same number.
  static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

// Returns true once the message is queued, not handled: OnMessage runs later, from the event loop
// of the widget's thread. False means that the handle no longer names a live window. Qt's queue
// owns the event and deletes it after delivery.
bool Post(WindowHandle window, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto it = Registry().find(window);
  if (it == Registry().end() || it->second.isNull()) return false;
  // postEvent is thread-safe; the widget cannot be freed while the registry
  // lock is held, because its window leaves the registry first.
  QCoreApplication::postEvent(it->second.data(), new PostedEvent(msg, wparam, lparam));
  return true;
}

// Reads back the address SetWindowOf stored. A widget that was not given one, such as an inner
// part of a compound control, yields null, so callers have to test the result.
Window* WindowOf(const QWidget* w) {
  if (w == nullptr) return nullptr;
  const QVariant v = w->property("quintara_window");
  return v.isValid() ? reinterpret_cast<Window*>(v.toULongLong()) : nullptr;
}
void SetWindowOf(QWidget* w, Window* window) {
  w->setProperty("quintara_window", QVariant::fromValue<qulonglong>(
                                        reinterpret_cast<qulonglong>(window)));
}

// ---- event bridge: what every window widget reports to its owner

namespace {
// Event filter that sees a widget's events before the widget does. It is a child of that widget
// and is deleted with it. HostWidget forwards focus and keys from its own handlers, so the filter
// handles those only for other widgets; otherwise the owner would be told twice about focus.
class Bridge : public QObject {
 public:
  Bridge(Window* owner, QWidget* w) : QObject(w), m_owner(owner) {}

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    QWidget* w = static_cast<QWidget*>(obj);
    if (e->type() == PostedEvent::Kind()) {
      auto* pe = static_cast<PostedEvent*>(e);
      m_owner->OnMessage(pe->msg, pe->wparam, pe->lparam);
      // True ends the event here, since the widget itself has no use for a posted message.
      return true;
    }
    if (dynamic_cast<HostWidget*>(w) == nullptr) {
      if (e->type() == QEvent::FocusIn) m_owner->OnSetFocus();
      if (e->type() == QEvent::FocusOut) m_owner->OnKillFocus();
      if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        // When OnChar returns true the key press is dropped before the widget can act on it. Only
        // the first UTF-16 unit of the text is passed, and keys without text, such as arrows, skip
        // this call.
        if (!t.isEmpty() && m_owner->OnChar(t.at(0).unicode())) return true;
      }
    }
    if (e->type() == QEvent::Resize) {
      // The widget already has its new size when this event arrives, so NotifySize can read it.
      // False lets the widget handle its own resize as well.
      Window::Impl::NotifySize(m_owner);
      return false;
    }
    if (e->type() == QEvent::Paint) {
      Window::Impl* impl = m_owner->impl();
      // A kept image is drawn in place of normal painting while redraw is off, or while it still
      // counts as fresh; Invalidate ends that freshness. With redraw off and no image, the paint
      // event is swallowed and the widget draws nothing.
      if (!impl->kept.isNull() && (!m_owner->RedrawOn() || impl->kept_fresh)) {
        QPainter p(w);
        p.drawImage(0, 0, impl->kept);
        return true;
      }
      if (!m_owner->RedrawOn()) return true;
    }
    return false;
  }
  Window* m_owner;
};
}  // namespace

void Window::Impl::Install() {
  SetWindowOf(widget, owner);
  widget->installEventFilter(new Bridge(owner, widget));
}

// ---- HostWidget

HostWidget::HostWidget(Window* o, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner(o) {
  // Without tracking, Qt reports moves only while a button is held, and OnMouseMove would miss
  // plain hovering.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

namespace {
// On a press Qt's button set already includes the button that went down, and on a release it no
// longer has the one that went up. Shift with the left button gives 0x0001 | 0x0004 = 5 on the
// press and 4 on the release.
unsigned MouseFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  unsigned f = 0;
  if (b & Qt::LeftButton) f |= kMkLButton;
  if (b & Qt::RightButton) f |= kMkRButton;
  if (b & Qt::MiddleButton) f |= kMkMButton;
  if (m & Qt::ShiftModifier) f |= kMkShift;
  if (m & Qt::ControlModifier) f |= kMkControl;
  return f;
}
Point PointOf(const QPointF& p) {
  // Rounds down rather than towards zero: -0.5 becomes -1, so a point just left of the client area
  // does not turn into column 0 inside it.
  return Point{static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}
// Packs a repeat count of 1, the scan code in bits 16-23, bit 30 for a key that was already down
// and bit 31 for a release. Scan code 0x1E gives 0x001E0001 when pressed, 0x401E0001 when repeated
// and 0xC01E0001 when released.
unsigned KeyFlags(const QKeyEvent* e, bool down) {
  unsigned f = 1u | ((e->nativeScanCode() & 0xFFu) << 16);
  if (e->isAutoRepeat()) f |= 1u << 30;
  if (!down) f |= (1u << 30) | (1u << 31);
  return f;
}
}  // namespace

void HostWidget::paintEvent(QPaintEvent*) {
  std::unique_ptr<Painter> p = Painter::Impl::OnDevice(this);
  owner->OnPaint(*p);
}

void HostWidget::mousePressEvent(QMouseEvent* e) {
  const unsigned f = MouseFlags(e->buttons(), e->modifiers());
  const Point p = PointOf(e->position());
  switch (e->button()) {
    case Qt::LeftButton: owner->OnLButtonDown(f, p); break;
    case Qt::RightButton: owner->OnRButtonDown(f, p); break;
    case Qt::MiddleButton: owner->OnMButtonDown(f, p); break;
    default: break;
  }
  // Accepted even for a button with no case above, so Qt does not pass the press on to the parent
  // widget.
  e->accept();
}
void HostWidget::mouseReleaseEvent(QMouseEvent* e) {
  const unsigned f = MouseFlags(e->buttons(), e->modifiers());
  const Point p = PointOf(e->position());
  switch (e->button()) {
    case Qt::LeftButton: owner->OnLButtonUp(f, p); break;
    case Qt::RightButton: owner->OnRButtonUp(f, p); break;
    case Qt::MiddleButton: owner->OnMButtonUp(f, p); break;
    default: break;
  }
  e->accept();
}
void HostWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  const unsigned f = MouseFlags(e->buttons(), e->modifiers());
  const Point p = PointOf(e->position());
  switch (e->button()) {
    case Qt::LeftButton:
      // Without kStyleDblClks the second press arrives as an ordinary button-down, so a quick
      // double click reads as down, up, down, up.
      dbl_clks ? owner->OnLButtonDblClk(f, p) : owner->OnLButtonDown(f, p);
      break;
    case Qt::RightButton:
      dbl_clks ? owner->OnRButtonDblClk(f, p) : owner->OnRButtonDown(f, p);
      break;
    case Qt::MiddleButton:
      dbl_clks ? owner->OnMButtonDblClk(f, p) : owner->OnMButtonDown(f, p);
      break;
    default: break;
  }
  e->accept();
}
void HostWidget::mouseMoveEvent(QMouseEvent* e) {
  owner->OnMouseMove(MouseFlags(e->buttons(), e->modifiers()), PointOf(e->position()));
  e->accept();
}
void HostWidget::wheelEvent(QWheelEvent* e) {
  // One wheel notch is 120, positive when turned away from the user. The point passed below is in
  // screen coordinates, unlike that of the other mouse handlers, so an owner needs ScreenToClient
  // before comparing it with its layout.
  const short delta = static_cast<short>(e->angleDelta().y());
  owner->OnMouseWheel(MouseFlags(e->buttons(), e->modifiers()), delta,
                      PointOf(e->globalPosition()));
  e->accept();
}
void HostWidget::keyPressEvent(QKeyEvent* e) {
  const unsigned vk = VirtualKeyOf(e->key(), e->modifiers());
  // A key that VirtualKeyOf cannot translate gives 0 and is not reported to the owner.
  if (vk != 0) owner->OnKeyDown(vk, 1, KeyFlags(e, true));
  e->accept();
}
void HostWidget::keyReleaseEvent(QKeyEvent* e) {
  const unsigned vk = VirtualKeyOf(e->key(), e->modifiers());
  if (vk != 0) owner->OnKeyUp(vk, 1, KeyFlags(e, false));
  e->accept();
}
void HostWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  owner->OnSetFocus();
}
void HostWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  owner->OnKillFocus();
}
void HostWidget::closeEvent(QCloseEvent* e) {
  // Refusing the close keeps Qt from hiding the window by itself; OnClose decides whether it goes.
  e->ignore();
  owner->OnClose();
}

// ---- Window

Window::Window() = default;

// The derived part is already gone here, so an OnDestroy override is not reached. A derived class
// that needs its own must call Destroy earlier; the second call then finds no m_impl and returns.
Window::~Window() { Destroy(); }

bool Window::Create(Window* parent, const Rect& rect, unsigned style, int id) {
  // A Window has one widget at a time: a second Create fails until Destroy, and so does a parent
  // that has no widget.
  if (Exists()) return false;
  if (parent != nullptr && !parent->Exists()) return false;
  auto impl = std::make_unique<Impl>();
  Qt::WindowFlags flags = parent == nullptr ? Qt::Window : Qt::Widget;
  auto* w = new HostWidget(this, parent ? parent->impl()->widget.data() : nullptr, flags);
  w->dbl_clks = (style & kStyleDblClks) != 0;
  if (style & kStyleTabStop) w->setFocusPolicy(Qt::StrongFocus);
  impl->widget = w;
  AttachImpl(std::move(impl), parent, rect, style, id);
  return true;
}

void Window::AttachImpl(std::unique_ptr<Impl> impl, Window* parent, const Rect& rect,
                        unsigned style, int id) {
  m_impl = std::move(impl);
  m_impl->owner = this;
  m_parent = parent;
  m_id = id;
  m_style = style;
  m_handle = g_next_handle.fetch_add(1);
  QWidget* w = m_impl->widget;
  if (parent == nullptr) w->setAttribute(Qt::WA_DontShowOnScreen, false);
  m_impl->Install();
  const WindowHandle h = m_handle;
  // Captures the handle and not the Window, because the widget can be deleted along with its
  // parent's, at a moment this lambda cannot tie to the Window object's life.
  QObject::connect(w, &QObject::destroyed, [h]() { Unregister(h); });
  Register(m_handle, w);
  w->setGeometry(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  // Runs with the widget, handle and geometry in place, so a handler can already create children,
  // set timers or post to its own window.
  OnCreate();
  // Creation sends the first size notification, shown or not.
  m_last_cx = m_last_cy = -1;
  // The -1 values match no real size, so OnSize is called here even if setting the geometry above
  // has already reported the same size.
  NotifySize();
  if (style & kStyleVisible) Show(true);
}

void Window::Destroy() {
  // Also covers a window that was not created or is already destroyed.
  if (!m_impl) return;
  if (g_capture == this) ReleaseCapture();
  Unregister(m_handle);
  if (m_impl->widget) {
    // Child windows go with this one: none of them may take a post any more
    // once their widgets start to go.
    for (QWidget* child : m_impl->widget->findChildren<QWidget*>()) {
      if (Window* w = WindowOf(child)) {
        Unregister(w->Handle());
        if (g_capture == w) g_capture = nullptr;
      }
    }
    // Called while the widget and its children still exist, so the handler can read their state,
    // but posts to this handle already fail.
    OnDestroy();
    // Done only while the widget lives: the timers are its children, and if it had gone first they
    // would have been deleted with it.
    for (auto& [id, t] : m_impl->timers) delete t;
    m_impl->timers.clear();
    delete m_impl->widget.data();
  }
  m_impl.reset();
}

// Both tests are needed. When a parent's widget is deleted it takes the child widgets along, which
// leaves a child Window with an m_impl whose widget pointer has become null.
bool Window::Exists() const { return m_impl && !m_impl->widget.isNull(); }

Rect Window::GetClientRect() const {
  if (!Exists()) return Rect{};
  const QSize s = m_impl->widget->size();
  return Rect{0, 0, s.width(), s.height()};
}

Rect Window::GetWindowRect() const {
  if (!Exists()) return Rect{};
  const QRect g = m_impl->widget->geometry();
  // Right and bottom are exclusive: x 10 with width 100 gives right 110, where QRect::right()
  // would give 109. For a child the position is relative to its parent's client area, and for a
  // top-level window it leaves out the frame.
  return Rect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void Window::NotifySize() {
  if (!Exists()) return;
  const QSize s = m_impl->widget->size();
  // Move calls this directly and the resize event calls it too; the comparison lets only the first
  // of them through. The size is stored before OnSize runs, so a handler that sets the same size
  // again does not recurse.
  if (s.width() == m_last_cx && s.height() == m_last_cy) return;
  m_last_cx = s.width();
  m_last_cy = s.height();
  int type = kSizeRestored;
  if (m_impl->widget->isWindow()) {
    if (m_impl->widget->isMaximized()) type = kSizeMaximized;
    if (m_impl->widget->isMinimized()) type = kSizeMinimized;
  }
  OnSize(type, m_last_cx, m_last_cy);
}

void Window::Move(const Rect& r) {
  if (!Exists()) return;
  QWidget* w = m_impl->widget;
  // A dialog without a sizing border is fixed for the user only; the
  // program may still size it.
  if (w->isWindow() && w->minimumSize() == w->maximumSize()) {
    w->setFixedSize(std::max(0, r.Width()), std::max(0, r.Height()));
  }
  m_impl->widget->setGeometry(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
  // The toolkit defers resize events of hidden widgets; the program expects
  // its size handler to have run when Move returns.
  NotifySize();
}

void Window::Show(bool show) {
  m_shown = show;
  if (!Exists()) return;
  m_impl->widget->setVisible(show);
  if (show && m_impl->widget->isWindow() &&
      QGuiApplication::platformName() != QLatin1String("offscreen")) {
    m_impl->widget->raise();
    m_impl->widget->activateWindow();
  }
}

// Goes by the shown flags of this window and its ancestors, not by Qt's visibility: a shown child
// of a hidden parent counts as hidden, while a minimised window still counts as visible.
bool Window::IsVisible() const {
  for (const Window* w = this; w != nullptr; w = w->m_parent) {
    if (!w->Exists() || !w->m_shown) return false;
  }
  return true;
}

void Window::ShowMaximized() {
  m_shown = true;
  if (Exists()) m_impl->widget->showMaximized();
  NotifySize();
}
bool Window::IsMaximized() const { return Exists() && m_impl->widget->isMaximized(); }
Rect Window::GetNormalRect() const {
  if (!Exists()) return Rect{};
  QRect g = m_impl->widget->normalGeometry();
  // Qt keeps a normal geometry only for top-level windows, so for a child the current one is used.
  if (!g.isValid()) g = m_impl->widget->geometry();
  return Rect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}
void Window::SetMinTrackSize(int width, int height) {
  if (Exists()) m_impl->widget->setMinimumSize(std::max(0, width), std::max(0, height));
}

void Window::Enable(bool enable) {
  if (Exists()) m_impl->widget->setEnabled(enable);
}
bool Window::IsEnabled() const { return Exists() && m_impl->widget->isEnabled(); }

void Window::SetFocus() {
  if (!Exists()) return;
  QWidget* top = m_impl->widget->window();
  // Qt gives keyboard focus only within the active window, so the top-level window is activated
  // before the widget asks for focus.
  if (top->isVisible() && QApplication::activeWindow() != top) {
    QApplication::setActiveWindow(top);
  }
  m_impl->widget->setFocus(Qt::OtherFocusReason);
}
bool Window::HasFocus() const {
  return Exists() && QApplication::focusWidget() == m_impl->widget.data();
}

void Window::SetCapture() {
  if (!Exists()) return;
  // Only one window can hold the capture. The former holder lets go first, so that its mouse grab
  // is released before the new one begins.
  if (g_capture != nullptr && g_capture != this) g_capture->ReleaseCapture();
  g_capture = this;
  // The offscreen platform has no grabs; the capture is ours to route.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) m_impl->widget->grabMouse();
}
void Window::ReleaseCapture() {
  // A window that does not hold the capture cannot take it from the one that does.
  if (g_capture != this) return;
  g_capture = nullptr;
  if (Exists() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
    m_impl->widget->releaseMouse();
  }
}
Window* GetCapture() { return g_capture; }
bool Window::HasCapture() const { return g_capture == this; }

void Window::BringToTop() {
  if (Exists()) m_impl->widget->raise();
}

Point Window::ClientToScreen(Point p) const {
  if (!Exists()) return p;
  const QPoint q = m_impl->widget->mapToGlobal(QPoint(p.x, p.y));
  return Point{q.x(), q.y()};
}
Point Window::ScreenToClient(Point p) const {
  if (!Exists()) return p;
  const QPoint q = m_impl->widget->mapFromGlobal(QPoint(p.x, p.y));
  return Point{q.x(), q.y()};
}

void Window::Invalidate() {
  if (!Exists()) return;
  // Makes the next paint go to the widget's own drawing and not to the kept image. update() only
  // schedules that paint; UpdateWindow paints before it returns.
  m_impl->kept_fresh = false;
  m_impl->widget->update();
}
void Window::UpdateWindow() {
  if (Exists()) m_impl->widget->repaint();
}
void Window::SetRedraw(bool on) {
  m_redraw = on;
  // Changes made while redraw was off were not painted, so one repaint is scheduled to catch up.
  if (on && Exists()) m_impl->widget->update();
}

void Window::SetText(const std::string& text) {
  if (Exists()) m_impl->widget->setWindowTitle(ToQString(text));
}
std::string Window::GetText() const {
  return Exists() ? FromQString(m_impl->widget->windowTitle()) : std::string();
}

std::string ToProgramText(const std::u16string& text) {
  return FromQString(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

std::u16string Window::GetTextW() const {
  // The text has passed through CP932 in GetText, so a title character that CP932 lacks is already
  // a "?" here.
  const QString q = ToQString(GetText());
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()),
                        static_cast<size_t>(q.size()));
}

void Window::SetFont(const Font& font) {
  if (!Exists()) return;
  m_impl->font = font;
  m_impl->has_font = true;
  m_impl->widget->setFont(ToQFont(font));
}
Font Window::GetFont() const {
  // A window without a font of its own takes that of its nearest ancestor that has one, so
  // measuring text in a child follows its parent's font.
  for (const Window* w = this; w != nullptr; w = w->m_parent) {
    if (w->m_impl && w->m_impl->has_font) return w->m_impl->font;
  }
  return DefaultFont();
}

void Window::SetTimer(unsigned id, unsigned ms) {
  if (!Exists()) return;
  // Setting an id again replaces its timer and starts the interval afresh. The timer repeats until
  // KillTimer or the end of the window.
  KillTimer(id);
  auto* t = new QTimer(m_impl->widget);
  t->setInterval(static_cast<int>(ms));
  QObject::connect(t, &QTimer::timeout, t, [this, id]() { OnTimer(id); });
  m_impl->timers[id] = t;
  t->start();
}
void Window::KillTimer(unsigned id) {
  if (!m_impl) return;
  auto it = m_impl->timers.find(id);
  if (it == m_impl->timers.end()) return;
  delete it->second;
  m_impl->timers.erase(it);
}

void Window::After(unsigned ms, std::function<void()> fn) {
  if (!Exists()) return;
  // The timer is a child of the widget: destroyed with the window, it never
  // fires.
  auto* t = new QTimer(m_impl->widget);
  // Such a timer is not entered in the timers map, so it has no id, KillTimer cannot stop it, and
  // several can wait side by side.
  t->setSingleShot(true);
  QObject::connect(t, &QTimer::timeout, t, [t, fn = std::move(fn)]() {
    fn();
    t->deleteLater();
  });
  t->start(static_cast<int>(ms));
}

void Window::PostDelayed(unsigned ms, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  // Copied now and looked up again by Post when the delay is over. The message then still goes
  // through the event queue, so it arrives no sooner than ms.
  const WindowHandle h = m_handle;
  After(ms, [h, msg, wparam, lparam]() { Post(h, msg, wparam, lparam); });
}

std::unique_ptr<gfx::Surface> Window::CaptureClient() {
  if (!Exists()) return nullptr;
  const QPixmap pm = m_impl->widget->grab();
  return SurfaceFromImage(pm.toImage());
}

Size Window::GetTextExtent(const std::string& text) const {
  QFontMetrics fm(ToQFont(GetFont()));
  // Height is that of one line whatever the text: an empty string gives width 0 and the same
  // height as LineHeight.
  return Size{fm.horizontalAdvance(ToQString(text)), fm.height()};
}
int Window::LineHeight() const {
  QFontMetrics fm(ToQFont(GetFont()));
  return fm.height();
}

void Window::OnPaint(Painter& painter) { (void)painter; }

void Window::DestroyLater() {
  if (!Exists()) return;
  // Queued with the widget as context, so a handler running inside one of the widget's own events
  // can return before the widget is deleted. If the widget goes sooner, the call is dropped.
  QMetaObject::invokeMethod(m_impl->widget, [this]() { Destroy(); }, Qt::QueuedConnection);
}

// ---- cursor

int ShowCursor(bool show) {
  const int before = g_cursor_counter;
  g_cursor_counter += show ? 1 : -1;
  if (QGuiApplication::instance() != nullptr) {
    // Qt's override cursors form a stack, so one is pushed or popped only when the counter crosses
    // zero. Two hides from 0 give -1, which blanks the cursor, and -2, which changes nothing more;
    // it takes two shows to restore it.
    if (before >= 0 && g_cursor_counter < 0) {
      QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    } else if (before < 0 && g_cursor_counter >= 0) {
      QGuiApplication::restoreOverrideCursor();
    }
  }
  return g_cursor_counter;
}
int CursorCounter() { return g_cursor_counter; }

WaitCursor::WaitCursor() {
  if (QGuiApplication::instance() != nullptr) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
  if (QGuiApplication::instance() != nullptr) QGuiApplication::restoreOverrideCursor();
}

// ---- keys

namespace {
struct KeyPair {
  int qt;
  unsigned vk;
};
// Searched in both directions, first match wins. Backtab and Tab both become kVkTab, but kVkTab
// turns back into Key_Tab because that pair stands first; likewise kVkReturn gives Key_Return, not
// Key_Enter.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, kVkBack}, {Qt::Key_Tab, kVkTab},        {Qt::Key_Backtab, kVkTab},
    {Qt::Key_Return, kVkReturn},  {Qt::Key_Enter, kVkReturn},   {Qt::Key_Shift, kVkShift},
    {Qt::Key_Control, kVkControl}, {Qt::Key_Alt, kVkMenu},      {Qt::Key_Escape, kVkEscape},
    {Qt::Key_Space, kVkSpace},    {Qt::Key_PageUp, kVkPrior},   {Qt::Key_PageDown, kVkNext},
    {Qt::Key_End, kVkEnd},        {Qt::Key_Home, kVkHome},      {Qt::Key_Left, kVkLeft},
    {Qt::Key_Up, kVkUp},          {Qt::Key_Right, kVkRight},    {Qt::Key_Down, kVkDown},
    {Qt::Key_Insert, kVkInsert},  {Qt::Key_Delete, kVkDelete},
};
}  // namespace

unsigned VirtualKeyOf(int key, Qt::KeyboardModifiers m) {
  const bool keypad = (m & Qt::KeypadModifier) != 0;
  // Keypad keys carry the same Qt codes as the main ones and differ only in the modifier, so they
  // are tested first: Key_5 is 0x65 with it and 0x35 without. Keypad Enter and arrows fall through
  // to the table.
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return kVkNumpad0 + (key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Plus: return kVkAdd;
      case Qt::Key_Minus: return kVkSubtract;
      case Qt::Key_Asterisk: return kVkMultiply;
      case Qt::Key_Slash: return kVkDivide;
      case Qt::Key_Period: return kVkDecimal;
      default: break;
    }
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x41 + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x30 + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return kVkF1 + (key - Qt::Key_F1);
  for (const KeyPair& k : kKeys) {
    if (k.qt == key) return k.vk;
  }
  return 0;
}

// The reverse of VirtualKeyOf. The modifier is always written, because the key code alone cannot
// tell a keypad key: 0x65 gives Key_5 with KeypadModifier, 0x35 gives Key_5 with none. An unknown
// code returns 0.
int QtKeyOf(unsigned vk, Qt::KeyboardModifiers* m) {
  *m = Qt::NoModifier;
  if (vk >= 0x41 && vk <= 0x5A) return Qt::Key_A + static_cast<int>(vk - 0x41);
  if (vk >= 0x30 && vk <= 0x39) return Qt::Key_0 + static_cast<int>(vk - 0x30);
  if (vk >= kVkF1 && vk <= kVkF12) return Qt::Key_F1 + static_cast<int>(vk - kVkF1);
  if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) {
    *m = Qt::KeypadModifier;
    return Qt::Key_0 + static_cast<int>(vk - kVkNumpad0);
  }
  switch (vk) {
    case kVkAdd: *m = Qt::KeypadModifier; return Qt::Key_Plus;
    case kVkSubtract: *m = Qt::KeypadModifier; return Qt::Key_Minus;
    case kVkMultiply: *m = Qt::KeypadModifier; return Qt::Key_Asterisk;
    case kVkDivide: *m = Qt::KeypadModifier; return Qt::Key_Slash;
    case kVkDecimal: *m = Qt::KeypadModifier; return Qt::Key_Period;
    default: break;
  }
  for (const KeyPair& k : kKeys) {
    if (k.vk == vk) return k.qt;
  }
  return 0;
}

}  // namespace plat::ui
