#include "platform/ui/service.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <atomic>

#include "platform/sys/codepage.h"
#include "platform/sys/message_box.h"
#include "platform/sys/path_boundary.h"
#include "platform/ui/qt_internal.h"

namespace plat::ui {

bool PickedPathToProgram(const std::string& utf8, std::string* out) {
  const std::string program = plat::FromSystemPath(utf8);
  if (plat::ToSystemPath(program) != utf8) return false;
  *out = program;
  return true;
}

std::vector<std::pair<std::string, std::string>> SplitFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    out.emplace_back(parts[i], parts[i + 1]);
  }
  return out;
}

namespace {

QWidget* WidgetOf(Window* w) { return w != nullptr && w->Exists() ? w->impl()->widget.data() : nullptr; }

// A name picked in a dialog in the program's form; false when CP932 cannot
// hold it (it would name another file).
bool ToProgramPath(const QString& picked, std::string* out) {
  return PickedPathToProgram(picked.toStdString(), out);
}

QString FilterText(const std::string& filter) {
  QStringList list;
  for (const auto& [name, patterns] : SplitFilter(filter)) {
    QString p = ToQString(patterns);
    p.replace(QLatin1Char(';'), QLatin1Char(' '));
    list << ToQString(name) + QStringLiteral(" (") + p + QStringLiteral(")");
  }
  return list.join(QStringLiteral(";;"));
}

class RealService : public UiService {
 public:
  int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                 unsigned type) override {
    QMessageBox box(WidgetOf(owner));
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    switch (type & 0xF0) {
      case plat::kMbIconError: box.setIcon(QMessageBox::Critical); break;
      case plat::kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
      case plat::kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
      case plat::kMbIconInformation: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct B {
      QMessageBox::StandardButton b;
      int id;
    };
    std::vector<B> buttons;
    switch (type & 0xF) {
      case plat::kMbOkCancel:
        buttons = {{QMessageBox::Ok, plat::kIdOk}, {QMessageBox::Cancel, plat::kIdCancel}};
        break;
      case plat::kMbYesNoCancel:
        buttons = {{QMessageBox::Yes, plat::kIdYes}, {QMessageBox::No, plat::kIdNo},
                   {QMessageBox::Cancel, plat::kIdCancel}};
        break;
      case plat::kMbYesNo:
        buttons = {{QMessageBox::Yes, plat::kIdYes}, {QMessageBox::No, plat::kIdNo}};
        break;
      default: buttons = {{QMessageBox::Ok, plat::kIdOk}}; break;
    }
    QMessageBox::StandardButtons all;
    for (const B& b : buttons) all |= b.b;
    box.setStandardButtons(all);
    box.setDefaultButton(buttons.front().b);
    const int r = box.exec();
    for (const B& b : buttons) {
      if (r == b.b) return b.id;
    }
    // Closed without a button: Cancel where there is one, else No or OK.
    if (all & QMessageBox::Cancel) return plat::kIdCancel;
    if (all & QMessageBox::No) return plat::kIdNo;
    return plat::kIdOk;
  }

  bool SaveFile(const FileDialogRequest& r, std::string* path) override {
    QFileDialog d(WidgetOf(r.owner), ToQString(r.title),
                  QString::fromStdString(plat::ToSystemPath(r.folder)), FilterText(r.filter));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptSave);
    if (!r.default_ext.empty()) d.setDefaultSuffix(ToQString(r.default_ext));
    if (!r.file_name.empty()) d.selectFile(QString::fromStdString(plat::ToSystemName(r.file_name)));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
    return ToProgramPath(d.selectedFiles().front(), path);
  }

  bool OpenFiles(const FileDialogRequest& r, std::vector<std::string>* paths) override {
    QFileDialog d(WidgetOf(r.owner), ToQString(r.title),
                  QString::fromStdString(plat::ToSystemPath(r.folder)), FilterText(r.filter));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setFileMode(QFileDialog::ExistingFiles);
    if (d.exec() != QDialog::Accepted) return false;
    std::vector<std::string> out;
    for (const QString& f : d.selectedFiles()) {
      std::string p;
      if (!ToProgramPath(f, &p)) return false;
      out.push_back(p);
    }
    if (out.empty()) return false;
    *paths = out;
    return true;
  }

  bool PickFolder(Window* owner, const std::string& title, const std::string& initial,
                  std::string* folder) override {
    QFileDialog d(WidgetOf(owner), ToQString(title),
                  QString::fromStdString(plat::ToSystemPath(initial)));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
    return ToProgramPath(d.selectedFiles().front(), folder);
  }

  bool OpenDocument(const std::string& path) override {
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromStdString(plat::ToSystemPath(path))));
  }

  Rect WorkArea() override {
    QScreen* s = QGuiApplication::primaryScreen();
    if (s == nullptr) return Rect{0, 0, 1280, 1024};
    const QRect g = s->availableGeometry();
    return Rect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  }

  int Metric(int index) override {
    QScreen* s = QGuiApplication::primaryScreen();
    QStyle* st = QApplication::style();
    switch (index) {
      case kSmCxScreen: return s ? s->geometry().width() : 1280;
      case kSmCyScreen: return s ? s->geometry().height() : 1024;
      case kSmCxVScroll: return st ? st->pixelMetric(QStyle::PM_ScrollBarExtent) : 17;
      case kSmCyHScroll: return st ? st->pixelMetric(QStyle::PM_ScrollBarExtent) : 17;
      case kSmCxIcon:
      case kSmCyIcon: return 32;
      case kSmCxSmIcon:
      case kSmCySmIcon: return 16;
      default: return 0;
    }
  }

  Colour SysColor(int index) override {
    const QPalette pal = QApplication::palette();
    switch (index) {
      case kColorWindow: return FromQColor(pal.color(QPalette::Base));
      case kColorWindowText: return FromQColor(pal.color(QPalette::Text));
      case kColorHighlight: return FromQColor(pal.color(QPalette::Highlight));
      case kColorHighlightText: return FromQColor(pal.color(QPalette::HighlightedText));
      case kColorBtnFace: return FromQColor(pal.color(QPalette::Button));
      case kColorGrayText: return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
      default: return 0;
    }
  }
};

RealService& Real() {
  static RealService* s = new RealService();
  return *s;
}
std::atomic<UiService*> g_service{nullptr};

}  // namespace

UiService& RealUi() { return Real(); }
UiService& Ui() {
  UiService* s = g_service.load();
  return s != nullptr ? *s : Real();
}
void SetUiService(UiService* service) { g_service.store(service); }

}  // namespace plat::ui
