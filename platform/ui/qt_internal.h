// Inside the window layer only: the toolkit side of windows and painters.
#pragma once
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui {

QString ToQString(const std::string& cp932);
std::string FromQString(const QString& s);
QColor ToQColor(Colour c);
Colour FromQColor(const QColor& c);
QFont ToQFont(const Font& f);
// The layer's default font (the dialogs' 9 points).
Font DefaultFont();

// Qt key -> virtual key code (0 when none); and back for the test helpers.
unsigned VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
int QtKeyOf(unsigned vk, Qt::KeyboardModifiers* modifiers);

// A 32-bit surface seen as an image (no copy) and a 24-bit copy of an image.
QImage ImageOver(gfx::Surface& surface);
std::unique_ptr<gfx::Surface> SurfaceFromImage(const QImage& image);

class PostedEvent : public QEvent {
 public:
  static QEvent::Type Kind();
  PostedEvent(unsigned m, uintptr_t w, intptr_t l) : QEvent(Kind()), msg(m), wparam(w), lparam(l) {}
  unsigned msg;
  uintptr_t wparam;
  intptr_t lparam;
};

struct Painter::Impl {
  QPainter* painter = nullptr;       // not owned unless owned_painter
  std::unique_ptr<QPainter> owned_painter;
  std::unique_ptr<QImage> image;     // kept alive while painted on
  gfx::Pen pen = gfx::kBlackPen;
  gfx::Brush brush = gfx::kWhiteBrush;
  Font font;
  Colour text = 0;
  Colour bk = Rgb(255, 255, 255);
  bool transparent = true;
  Point pos;
  std::vector<TextRecord>* records = nullptr;
  void ApplyPen();
  void ApplyBrush();
  static std::unique_ptr<Painter> OnImage(std::unique_ptr<QImage> image);
  static std::unique_ptr<Painter> OnDevice(QPaintDevice* device);
};

struct Window::Impl {
  QPointer<QWidget> widget;
  Window* owner = nullptr;
  std::map<unsigned, QObject*> timers;
  QImage kept;
  bool kept_fresh = false;
  Font font;
  bool has_font = false;
  // Gives the window's events to its owner.
  void Install();
  static void NotifySize(Window* w) { w->NotifySize(); }
};

// The widget of a plain window or dialog.
class HostWidget : public QWidget {
 public:
  HostWidget(Window* owner, QWidget* parent, Qt::WindowFlags flags);
  Window* owner;
  bool dbl_clks = false;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void closeEvent(QCloseEvent*) override;
};

// The Window a widget belongs to, or null.
Window* WindowOf(const QWidget* w);
void SetWindowOf(QWidget* w, Window* window);

}  // namespace plat::ui
