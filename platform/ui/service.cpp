#include "platform/ui/service.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <atomic>

#include "platform/sys/codepage.h"
#include "platform/sys/message_box.h"
#include "platform/sys/path_boundary.h"
#include "platform/sys/shell.h"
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

// Filters with the system's meanings: "*.*" is every name, also one
// without a dot; each pair's text is shown as the program wrote it (the
// dialog is told to hide the patterns it is given).
QString FilterText(const std::string& filter) {
  QStringList list;
  for (const auto& [name, patterns] : SplitFilter(filter)) {
    QStringList each;
    for (const QString& p : ToQString(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString t = p.trimmed();
      each << (t == QLatin1String("*.*") ? QStringLiteral("*") : t);
    }
    list << ToQString(name) + QStringLiteral(" (") + each.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return list.join(QStringLiteral(";;"));
}

// What both kinds of file dialog share, set after their mode: the
// toolkit's own dialog, the filters, the initial folder and name.
void SetUpFileDialog(QFileDialog& d, const FileDialogRequest& r) {
  d.setWindowTitle(ToQString(r.title));
  d.setDirectory(QString::fromStdString(plat::ToSystemPath(r.folder)));
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setOption(QFileDialog::HideNameFilterDetails);
  d.setNameFilters(FilterText(r.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
  if (!r.file_name.empty()) d.selectFile(QString::fromStdString(plat::ToSystemName(r.file_name)));
}

// An open dialog that finds a typed name as the system's does: as it
// stands, else with the default extension when it has none (a wildcard
// extension names no file), else the one name of its folder that differs
// only in case, since the program's names are case-blind. The toolkit
// grays its accept button for a name that is not on the disk as typed;
// the button is made usable again for a name found so.
class OpenDialog : public QFileDialog {
 public:
  OpenDialog(QWidget* parent, const FileDialogRequest& r)
      : QFileDialog(parent), m_ext(ToQString(r.default_ext)) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    // After the toolkit's own handlers, which were connected first.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      connect(edit, &QLineEdit::textChanged, this, [this]() { UpdateAccept(); });
    }
    if (auto* model = findChild<QFileSystemModel*>()) {
      connect(model, &QFileSystemModel::directoryLoaded, this, [this]() { UpdateAccept(); });
    }
    SetUpFileDialog(*this, r);
  }
  QStringList Chosen() const { return m_chosen; }

 protected:
  void accept() override {
    const QStringList found = Found(selectedFiles());
    if (found.isEmpty()) {
      // Folders, missing names: the dialog's own handling.
      QFileDialog::accept();
      if (result() == QDialog::Accepted) m_chosen = selectedFiles();
      return;
    }
    m_chosen = found;
    QDialog::accept();
  }

 private:
  void UpdateAccept() {
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* b = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (b != nullptr && !b->isEnabled() && !Found(selectedFiles()).isEmpty()) b->setEnabled(true);
  }
  // Every name found, or nothing when one is not.
  QStringList Found(const QStringList& names) const {
    QStringList out;
    for (const QString& n : names) {
      const QString file = Existing(n);
      if (file.isEmpty()) return QStringList();
      out << file;
    }
    return out;
  }
  QString Existing(const QString& path) const {
    const QFileInfo info(path);
    if (info.isFile()) return path;
    if (info.isDir()) return QString();
    const bool wildcard = m_ext.contains(QLatin1Char('*')) || m_ext.contains(QLatin1Char('?'));
    if (!m_ext.isEmpty() && !wildcard && !info.fileName().contains(QLatin1Char('.'))) {
      const QString with = path + QLatin1Char('.') + m_ext;
      if (QFileInfo(with).isFile()) return with;
    }
    QStringList same;
    for (const QString& n : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      if (n.compare(info.fileName(), Qt::CaseInsensitive) == 0) same << info.dir().filePath(n);
    }
    return same.size() == 1 ? same.front() : QString();
  }
  QString m_ext;
  QStringList m_chosen;
};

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
    box.setDefaultButton(((type & plat::kMbDefButton2) && buttons.size() > 1) ? buttons[1].b : buttons.front().b);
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
    QFileDialog d(WidgetOf(r.owner));
    d.setAcceptMode(QFileDialog::AcceptSave);
    SetUpFileDialog(d, r);
    if (!r.default_ext.empty()) d.setDefaultSuffix(ToQString(r.default_ext));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
    return ToProgramPath(d.selectedFiles().front(), path);
  }

  bool OpenFiles(const FileDialogRequest& r, std::vector<std::string>* paths) override {
    OpenDialog d(WidgetOf(r.owner), r);
    if (d.exec() != QDialog::Accepted) return false;
    std::vector<std::string> out;
    for (const QString& f : d.Chosen()) {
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

  bool OpenDocument(const std::string& path) override { return plat::OpenDocument(path); }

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
