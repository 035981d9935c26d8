/*
 * Drives the user interface from tests: it starts one App, turns points and key codes into Qt
 * events, and answers the dialogs, popup menus and service calls the program makes. StartApp has
 * to come first, because it sets the environment before the application object is built. The mouse
 * helpers share the set of held buttons, so a press needs its release. Modal, menu and service
 * answers wait in queues and are used in order; a request without an answer, or an answer left
 * over, is reported as a test failure.
 */
#include "platform/ui/testing/ui_testing.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QThread>
#include <QWheelEvent>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "platform/sys/codepage.h"
#include "platform/sys/message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/qt_internal.h"
#include "platform/ui/testing_hooks.h"

namespace plat::ui::testing {

namespace {
// Made once by StartApp and never deleted here, so all tests of the process share it.
App* g_app = nullptr;
// Event clock: it goes up by 1 for each mouse, wheel or key event sent, so timestamps rise in
// order and do not depend on real time.
quint64 g_event_time = 1;

// Whether the platform the caller chose (the name before any ':' options) is
// the offscreen one, or none was chosen.
bool OffscreenPlatform(const char* value) {
  if (value == nullptr || *value == '\0') return true;
  // "offscreen:configfile=x" gives "offscreen"; without a ':' find returns npos and substr keeps
  // the whole name.
  const std::string name = std::string(value).substr(0, std::string(value).find(':'));
  return name == "offscreen";
}

// The screen file of this process: made for it alone, so nothing another
// test process does can replace or remove it; removed when the process ends.
std::string g_screen_file;
// The process that made the file. Exit handlers are inherited across fork, so RemoveScreenFile
// compares this with the process it runs in.
pid_t g_screen_file_owner = 0;

void RemoveScreenFile() {
  // A forked child that exits must not take its parent's file away.
  if (!g_screen_file.empty() && getpid() == g_screen_file_owner) std::remove(g_screen_file.c_str());
}

// One fixed 1280 x 1024 screen for the offscreen platform, so sizes and
// positions depend neither on the machine nor on the caller's environment.
void UseFixedOffscreenScreen() {
  std::string path = QDir::tempPath().toStdString() + "/quintara-offscreen-XXXXXX.json";
  // mkstemps replaces the six X in place and creates the file, so path holds the real name
  // afterwards. The 5 is the length of ".json", the suffix it must leave alone.
  const int fd = ::mkstemps(path.data(), 5);
  if (fd < 0) {
    ADD_FAILURE() << "cannot make the offscreen screen file " << path;
    return;
  }
  const std::string json =
      R"({"screens":[{"name":"screen0","x":0,"y":0,"width":1280,"height":1024,)"
      R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
  const bool written = ::write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
  ::close(fd);
  // Recorded and registered for removal before the write is checked, so an incompletely written
  // file is removed at exit too.
  g_screen_file = path;
  g_screen_file_owner = getpid();
  std::atexit(RemoveScreenFile);
  if (!written) {
    ADD_FAILURE() << "cannot write the offscreen screen file " << path;
    return;
  }
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
}

void PrepareEnvironment() {
  // A real platform the caller chose (xcb under xvfb-run) stays.
  if (OffscreenPlatform(std::getenv("QT_QPA_PLATFORM"))) UseFixedOffscreenScreen();
  // The last argument 0 lets a value already in the environment win, unlike the platform setting,
  // which is overwritten with 1.
  setenv("QT_FONT_DPI", "96", 0);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    const std::string run = QDir::tempPath().toStdString() + "/quintara-runtime";
    QDir().mkpath(QString::fromStdString(run));
    // Qt expects the runtime directory to be open to its owner alone (0700) and warns otherwise.
    QFile::setPermissions(QString::fromStdString(run), QFileDevice::ReadOwner |
                          QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 0);
  }
  setenv("QT_QPA_FONTDIR", "/usr/share/fonts", 0);
}
}  // namespace

bool StartApp() {
  if (g_app == nullptr) {
    PrepareEnvironment();
    // QApplication goes on using argc and argv after its constructor, so they are static and not
    // locals that end with this call.
    static int argc = 1;
    static char name[] = "quintara-test";
    static char* argv[] = {name, nullptr};
    g_app = new App(argc, argv);
  }
  // Checked on each call and not just the first, so every test that starts the app reports missing
  // fonts.
  if (!App::FontInstalled()) {
    ADD_FAILURE() << "The fonts IPAPGothic and IPAGothic are not installed (package fonts-ipafont-gothic).";
    return false;
  }
  return true;
}

void ProcessEvents() { App::ProcessEvents(); }

// Tests cond before the clock, so a condition that already holds succeeds even with a timeout of
// 0. The time is compared only between rounds, so the wait can end a little late. cond may run
// twice in a round and must bear being repeated.
bool WaitFor(const std::function<bool()>& cond, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    if (!cond()) QThread::msleep(1);
  }
  return true;
}

namespace {
QWidget* WidgetOf(Window& w) { return w.Exists() ? w.impl()->widget.data() : nullptr; }

Qt::MouseButton QtButton(MouseButton b) {
  switch (b) {
    case MouseButton::Left: return Qt::LeftButton;
    case MouseButton::Middle: return Qt::MiddleButton;
    case MouseButton::Right: return Qt::RightButton;
  }
  return Qt::LeftButton;
}
Qt::KeyboardModifiers Mods(unsigned mk) {
  Qt::KeyboardModifiers m;
  if (mk & kMkShift) m |= Qt::ShiftModifier;
  if (mk & kMkControl) m |= Qt::ControlModifier;
  return m;
}
Qt::MouseButtons Buttons(unsigned mk) {
  Qt::MouseButtons b;
  if (mk & kMkLButton) b |= Qt::LeftButton;
  if (mk & kMkRButton) b |= Qt::RightButton;
  if (mk & kMkMButton) b |= Qt::MiddleButton;
  return b;
}

// Which widget gets a mouse event at p of window, and p in its coordinates.
QWidget* Target(Window& window, Point p, QPointF* local, QPointF* global) {
  QWidget* w = WidgetOf(window);
  if (w == nullptr) return nullptr;
  // With the window at (100, 50) on the screen and p = (10, 20), the global point is (110, 70); a
  // target at (8, 4) inside the window then gets the local point (2, 16).
  const QPoint g = w->mapToGlobal(QPoint(p.x, p.y));
  // The program's own capture comes first, then Qt's grabber. During a drag the events thus reach
  // the capturing widget even when p lies outside it or names another window.
  Window* capture = GetCapture();
  QWidget* grabber = capture != nullptr && capture->Exists() ? capture->impl()->widget.data()
                                                             : QWidget::mouseGrabber();
  QWidget* target = grabber;
  if (target == nullptr) {
    // The deepest widget under the point, as the system delivers it (a
    // list's rows lie in its viewport).
    QWidget* child = w->childAt(QPoint(p.x, p.y));
    target = child != nullptr ? child : w;
  }
  *global = QPointF(g);
  *local = QPointF(target->mapFromGlobal(g));
  return target;
}

// Buttons held down, shared by all windows and kept between events; a press without its release
// stays in later mouse and wheel events.
Qt::MouseButtons g_down;

void SendMouse(Window& window, QEvent::Type type, Point p, Qt::MouseButton b, unsigned mk) {
  QPointF local, global;
  QWidget* t = Target(window, p, &local, &global);
  if (t == nullptr) return;
  // Updated before the event is built, as Qt has it: the held buttons include a button on its
  // press and no longer on its release. mk can add buttons that were not pressed through these
  // helpers.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) g_down |= b;
  if (type == QEvent::MouseButtonRelease) g_down &= ~Qt::MouseButtons(b);
  QMouseEvent e(type, local, local, global, b, g_down | Buttons(mk), Mods(mk));
  e.setTimestamp(++g_event_time);
  QApplication::sendEvent(t, &e);
}
}  // namespace

void MouseDown(Window& w, Point p, MouseButton b, unsigned mk) {
  SendMouse(w, QEvent::MouseButtonPress, p, QtButton(b), mk);
}
void MouseUp(Window& w, Point p, MouseButton b, unsigned mk) {
  SendMouse(w, QEvent::MouseButtonRelease, p, QtButton(b), mk);
}
void DoubleClickEvent(Window& w, Point p, MouseButton b) {
  SendMouse(w, QEvent::MouseButtonDblClick, p, QtButton(b), 0);
}
void MouseMove(Window& w, Point p, unsigned mk) {
  SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, mk);
}
void Click(Window& w, Point p, MouseButton b) {
  MouseDown(w, p, b);
  MouseUp(w, p, b);
}
// The order a real double click has: the second press arrives as the double-click event and not as
// another press, and still has its own release.
void DoubleClick(Window& w, Point p, MouseButton b) {
  MouseDown(w, p, b);
  MouseUp(w, p, b);
  DoubleClickEvent(w, p, b);
  MouseUp(w, p, b);
}
// Three points give a press at the first, moves to the second and third, and a release at the
// third. A single point is a press and release without a move; an empty list sends nothing.
void Drag(Window& w, const std::vector<Point>& points) {
  if (points.empty()) return;
  MouseDown(w, points.front());
  for (size_t i = 1; i < points.size(); ++i) MouseMove(w, points[i]);
  MouseUp(w, points.back());
}

void Wheel(Window& window, Point p, int delta) {
  QPointF local, global;
  QWidget* t = Target(window, p, &local, &global);
  if (t == nullptr) return;
  // delta goes in as the vertical angle, where 120 is one notch of a common wheel; the pixel delta
  // stays empty.
  QWheelEvent e(local, global, QPoint(), QPoint(0, delta), g_down, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  e.setTimestamp(++g_event_time);
  QApplication::sendEvent(t, &e);
}

namespace {
// Sends the key straight to the window's own widget, whether or not it has the focus. Modifiers
// that QtKeyOf stores in m are joined with those from mk.
void SendKey(Window& window, QEvent::Type type, unsigned vk, unsigned mk) {
  QWidget* w = WidgetOf(window);
  if (w == nullptr) return;
  Qt::KeyboardModifiers m;
  const int key = QtKeyOf(vk, &m);
  QString text;
  // The letter and digit keys run without gaps, so Key_C gives 'a' + 2 = 'c'. Keys not covered
  // here or below carry no text.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) text = QChar(u'a' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) text = QChar(u'0' + (key - Qt::Key_0));
  if (key == Qt::Key_Return) text = QStringLiteral("\r");
  if (key == Qt::Key_Escape) text = QString(QChar(0x1B));
  if (key == Qt::Key_Tab) text = QStringLiteral("\t");
  QKeyEvent e(type, key, m | Mods(mk), text);
  e.setTimestamp(++g_event_time);
  QApplication::sendEvent(w, &e);
}
}  // namespace

void KeyDown(Window& w, unsigned vk, unsigned mk) { SendKey(w, QEvent::KeyPress, vk, mk); }
void KeyUp(Window& w, unsigned vk, unsigned mk) { SendKey(w, QEvent::KeyRelease, vk, mk); }
void Key(Window& w, unsigned vk, unsigned mk) {
  KeyDown(w, vk, mk);
  KeyUp(w, vk, mk);
}

// click() runs the button's own logic and does nothing while the button is disabled. A control
// that is not a button is ignored.
void ClickButton(Control& c) {
  if (auto* b = qobject_cast<QAbstractButton*>(WidgetOf(c))) b->click();
}

// Inserts at the cursor without sending key events, so key handlers do not see the text. A combo
// box takes it only when editable; other kinds of control are silently left alone.
void TypeText(Control& c, const std::string& cp932) {
  QWidget* w = WidgetOf(c);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setFocus();
    e->insert(ToQString(cp932));
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    m->insertPlainText(ToQString(cp932));
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    if (cb->isEditable() && cb->lineEdit() != nullptr) cb->lineEdit()->insert(ToQString(cp932));
  }
}

// For text that CP932 may not be able to hold, which TypeText cannot pass on; only single-line
// edits are served.
void TypeUtf8(Control& c, const std::string& utf8) {
  if (auto* e = qobject_cast<QLineEdit*>(WidgetOf(c))) {
    e->setFocus();
    e->insert(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  }
}

void ChooseComboItem(ComboBox& combo, int index) {
  auto* c = qobject_cast<QComboBox*>(WidgetOf(combo));
  if (c == nullptr) return;
  c->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so it
  // is emitted by hand.
  emit c->activated(index);
}

// Call it before the dialog opens: it only queues the work and returns. seen is filled later,
// while the dialog runs its loop, so it must still exist then.
void AnswerNextFileDialog(size_t rows, const std::string& typed, FileDialogSight* seen) {
  // Looks again until the dialog runs its loop.
  auto look = std::make_shared<std::function<void()>>();
  *look = [look, rows, typed, seen]() {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (d == nullptr) {
      QTimer::singleShot(20, [look]() { (*look)(); });
      return;
    }
    // These are the object names inside Qt's own file dialog; a native dialog would have no such
    // children.
    auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
    auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (view == nullptr || combo == nullptr || edit == nullptr || buttons == nullptr) {
      ADD_FAILURE() << "the file dialog's parts were not found";
      d->reject();
      *look = nullptr;
      return;
    }
    // The file model fills in the background, so this waits up to 3 seconds for at least rows
    // entries. The result is not checked: whatever is listed by then is recorded for the test to
    // compare.
    WaitFor([&] { return static_cast<size_t>(view->model()->rowCount(view->rootIndex())) >= rows; }, 3000);
    *seen = FileDialogSight{};
    for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i) {
      seen->listed.push_back(view->model()->index(i, 0, view->rootIndex()).data().toString().toStdString());
    }
    for (int i = 0; i < combo->count(); ++i) seen->filters.push_back(combo->itemText(i).toStdString());
    seen->name = edit->text().toStdString();
    if (!typed.empty()) edit->setText(QString::fromStdString(typed));
    // The accepting button is Open or Save, depending on the dialog's mode.
    QPushButton* accept = buttons->button(QDialogButtonBox::Open);
    if (accept == nullptr) accept = buttons->button(QDialogButtonBox::Save);
    if (accept != nullptr) accept->click();
    // The dialog may refuse the name and stay open; it is then rejected after 200 ms so that the
    // test does not hang. With d as the timer's context, nothing runs if the dialog has been
    // destroyed by then.
    QTimer::singleShot(200, d, [d]() {
      if (d->isVisible()) d->reject();
    });
    *look = nullptr;
  };
  QTimer::singleShot(0, [look]() { (*look)(); });
}

Colour PixelAt(const gfx::Surface& s, int x, int y) {
  if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return kNoColour;
  return s.Layout().GetPixel(x, y);
}

// ---- modal drivers

namespace {
ModalDrivers* g_drivers = nullptr;
}

// The hook captures nothing and finds its queue through g_drivers, so only one ModalDrivers may be
// alive at a time.
ModalDrivers::ModalDrivers() {
  g_drivers = this;
  SetModalHook([](Dialog& d) {
    if (g_drivers == nullptr || g_drivers->m_drivers.empty()) {
      ADD_FAILURE() << "A modal dialog \"" << plat::Cp932ToUtf8(d.Template().caption)
                    << "\" ran with no driver registered.";
      // Ended at once after the failure is reported, so that the dialog does not wait for input
      // nobody gives.
      d.EndDialog(2);
      return;
    }
    // Taken out of the queue before it runs, because a driver may itself open a modal dialog: with
    // A and B queued, a dialog opened inside A gets B.
    auto driver = std::move(g_drivers->m_drivers.front());
    g_drivers->m_drivers.pop_front();
    ++g_drivers->m_runs;
    driver(d);
  });
}

ModalDrivers::~ModalDrivers() {
  EXPECT_TRUE(m_drivers.empty()) << m_drivers.size() << " modal driver(s) left unused.";
  g_drivers = nullptr;
  // Without drivers a modal dialog still never blocks a test.
  SetModalHook([](Dialog& d) {
    ADD_FAILURE() << "A modal dialog \"" << plat::Cp932ToUtf8(d.Template().caption)
                  << "\" ran with no driver registered.";
    d.EndDialog(2);
  });
}

void ModalDrivers::Expect(std::function<void(Dialog&)> driver) {
  m_drivers.push_back(std::move(driver));
}

// ---- popup menus

namespace {
MenuDrivers* g_menu_drivers = nullptr;
// PopupMenu has no getter for its title, so the first item's text names the menu in the message.
// The 0 returned means no choice.
int NoMenuDriver(PopupMenu& menu) {
  ADD_FAILURE() << "A popup menu \"" << plat::Cp932ToUtf8(menu.Items().empty() ? "" : menu.Items()[0].text)
                << "\"... opened with no driver registered.";
  return 0;
}
}  // namespace

MenuDrivers::MenuDrivers() {
  g_menu_drivers = this;
  SetPopupMenuHook([](PopupMenu& menu) {
    if (g_menu_drivers == nullptr || g_menu_drivers->m_drivers.empty()) return NoMenuDriver(menu);
    auto driver = std::move(g_menu_drivers->m_drivers.front());
    g_menu_drivers->m_drivers.pop_front();
    ++g_menu_drivers->m_runs;
    // The id returned still passes the check in TrackAtCursor, so a driver that picks a grayed
    // item ends up with 0 and no OnCommand.
    return driver(menu);
  });
}

MenuDrivers::~MenuDrivers() {
  EXPECT_TRUE(m_drivers.empty()) << m_drivers.size() << " menu driver(s) left unused.";
  g_menu_drivers = nullptr;
  // A menu opened after this object is gone is still reported and closed without a choice, and
  // does not wait on the screen.
  SetPopupMenuHook(NoMenuDriver);
}

void MenuDrivers::Expect(std::function<int(PopupMenu&)> driver) { m_drivers.push_back(std::move(driver)); }

// ---- scripted service

ScriptedUi::ScriptedUi() { SetUiService(this); }

// The real service comes back first; then each answer nobody asked for is a failure of its own,
// named by its kind.
ScriptedUi::~ScriptedUi() {
  SetUiService(nullptr);
  for (const Answer& a : m_answers) ADD_FAILURE() << "Scripted answer to " << a.kind << " left unused.";
}

void ScriptedUi::ExpectMessageBox(int answer) {
  Answer a;
  a.kind = "MessageBox";
  a.button = answer;
  m_answers.push_back(a);
}
void ScriptedUi::ExpectSaveFile(std::optional<std::string> path) {
  Answer a;
  a.kind = "SaveFile";
  // Without a path a.paths stays unset, which SaveFile turns into false, as if the user had
  // cancelled.
  if (path) a.paths = std::vector<std::string>{*path};
  m_answers.push_back(a);
}
void ScriptedUi::ExpectOpenFiles(std::optional<std::vector<std::string>> paths) {
  Answer a;
  a.kind = "OpenFiles";
  a.paths = std::move(paths);
  m_answers.push_back(a);
}
void ScriptedUi::ExpectPickFolder(std::optional<std::string> folder) {
  Answer a;
  a.kind = "PickFolder";
  if (folder) a.paths = std::vector<std::string>{*folder};
  m_answers.push_back(a);
}
void ScriptedUi::ExpectOpenDocument(bool ok) {
  Answer a;
  a.kind = "OpenDocument";
  a.ok = ok;
  m_answers.push_back(a);
}

// The order holds across all kinds of call, since only the front answer is looked at. With
// SaveFile and then MessageBox scripted, a message box that comes first fails and both answers
// stay queued.
bool ScriptedUi::Take(const std::string& kind, Answer* a) {
  if (m_answers.empty() || m_answers.front().kind != kind) {
    ADD_FAILURE() << "Unexpected " << kind << " (next scripted: "
                  << (m_answers.empty() ? std::string("nothing") : m_answers.front().kind) << ").";
    return false;
  }
  *a = m_answers.front();
  m_answers.pop_front();
  return true;
}

int ScriptedUi::MessageBox(Window*, const std::string& text, const std::string& caption,
                           unsigned type) {
  // Recorded before an answer is sought, so m_calls also shows calls that were not expected.
  m_calls.push_back(Call{"MessageBox", text, caption, type});
  Answer a;
  if (!Take("MessageBox", &a)) {
    // The low four bits of type select the buttons and the higher ones are masked off: 0x24 & 0xF
    // = 0x4. An unexpected box gets OK if that is its only button, No for a yes/no box, and Cancel
    // otherwise.
    return (type & 0xF) == plat::kMbOk ? plat::kIdOk
           : (type & 0xF) == plat::kMbYesNo ? plat::kIdNo : plat::kIdCancel;
  }
  return a.button;
}
bool ScriptedUi::SaveFile(const FileDialogRequest& r, std::string* path) {
  m_calls.push_back(Call{"SaveFile", r.title, r.filter, 0});
  Answer a;
  if (!Take("SaveFile", &a) || !a.paths || a.paths->empty()) return false;
  *path = a.paths->front();
  return true;
}
bool ScriptedUi::OpenFiles(const FileDialogRequest& r, std::vector<std::string>* paths) {
  m_calls.push_back(Call{"OpenFiles", r.title, r.filter, 0});
  Answer a;
  // Only an unset list counts as Cancel here; a scripted empty list returns true with no paths,
  // unlike SaveFile and PickFolder, which return false for it.
  if (!Take("OpenFiles", &a) || !a.paths) return false;
  *paths = *a.paths;
  return true;
}
bool ScriptedUi::PickFolder(Window*, const std::string& title, const std::string& initial,
                            std::string* folder) {
  // The caption field of the record carries the initial folder here, as it carries the filter for
  // the file dialogs.
  m_calls.push_back(Call{"PickFolder", title, initial, 0});
  Answer a;
  if (!Take("PickFolder", &a) || !a.paths || a.paths->empty()) return false;
  *folder = a.paths->front();
  return true;
}
bool ScriptedUi::OpenDocument(const std::string& path) {
  m_calls.push_back(Call{"OpenDocument", path, "", 0});
  Answer a;
  // An unscripted call answers false, the same as a document that could not be opened.
  if (!Take("OpenDocument", &a)) return false;
  return a.ok;
}

}  // namespace plat::ui::testing
