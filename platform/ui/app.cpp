#include "platform/ui/app.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>

#include "platform/sys/message_box.h"
#include "platform/ui/qt_internal.h"
#include "platform/ui/service.h"

// fontconfig keeps caches, and the desktop bus connection of a real display
// a buffer, for the life of the process; LeakSanitizer reports them at exit.
// Nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace plat::ui {

namespace {
App* g_app = nullptr;

// The pre-translation walk: every key message goes first to the focused
// window's hook, then to each ancestor's; a hook that returns true takes it.
class KeyFilter : public QObject {
 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(obj);
    if (w == nullptr) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // The toolkit hands a key its receiver ignored on to the parent widget;
    // the walk below has seen that one already.
    if (e == m_last && k->timestamp() == m_last_time && m_last_widget != nullptr &&
        w->isAncestorOf(m_last_widget)) {
      return false;
    }
    m_last = e;
    m_last_time = k->timestamp();
    m_last_widget = w;
    KeyMessage msg;
    msg.down = e->type() == QEvent::KeyPress;
    msg.vk = VirtualKeyOf(k->key(), k->modifiers());
    msg.flags = 1u | ((k->nativeScanCode() & 0xFFu) << 16);
    if (k->isAutoRepeat()) msg.flags |= 1u << 30;
    if (!msg.down) msg.flags |= (1u << 30) | (1u << 31);
    if (msg.vk == 0) return false;
    for (QWidget* p = w; p != nullptr; p = p->parentWidget()) {
      Window* win = WindowOf(p);
      if (win != nullptr && win->PreTranslateKey(msg)) return true;
    }
    return false;
  }

 private:
  QEvent* m_last = nullptr;
  quint64 m_last_time = 0;
  QPointer<QWidget> m_last_widget;
};
}  // namespace

struct App::Impl {
  std::unique_ptr<QApplication> app;
  QTranslator qt_translator;
  QTranslator base_translator;
  KeyFilter filter;
};

App::App(int& argc, char** argv) : m_impl(std::make_unique<Impl>()) {
  m_impl->app = std::make_unique<QApplication>(argc, argv);
  // The toolkit sets the locale from the environment; numbers are always
  // written and read the C way.
  std::setlocale(LC_NUMERIC, "C");
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (m_impl->qt_translator.load(QStringLiteral("qt_ja"), dir)) {
    QCoreApplication::installTranslator(&m_impl->qt_translator);
  }
  if (m_impl->base_translator.load(QStringLiteral("qtbase_ja"), dir)) {
    QCoreApplication::installTranslator(&m_impl->base_translator);
  }
  QApplication::setFont(ToQFont(DefaultFont()));
  m_impl->app->installEventFilter(&m_impl->filter);
  plat::SetMessageBoxHandler([](const std::string& text, const std::string& caption,
                                unsigned type) { return Ui().MessageBox(nullptr, text, caption, type); });
  g_app = this;
}

App::~App() {
  plat::SetMessageBoxHandler(nullptr);
  m_impl->app->removeEventFilter(&m_impl->filter);
  g_app = nullptr;
}

int App::Run() { return QApplication::exec(); }
void App::Quit(int code) { QApplication::exit(code); }
void App::SetQuitOnLastWindowClosed(bool on) { QApplication::setQuitOnLastWindowClosed(on); }
void App::ProcessEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents();
}
bool App::Exists() { return g_app != nullptr; }

bool App::FontInstalled() {
  const QStringList families = QFontDatabase::families();
  return families.contains(QString::fromLatin1(FontFace())) && families.contains(QString::fromLatin1(FixedFontFace()));
}

}  // namespace plat::ui
