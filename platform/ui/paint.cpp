#include "platform/ui/paint.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <cmath>
#include <cstring>

#include "platform/ui/qt_internal.h"

namespace plat::ui {

// ---- surfaces and images

namespace {
std::unique_ptr<gfx::Surface> MakeSurface(int w, int h, int bits) {
  if (w <= 0 || h <= 0) return nullptr;
  struct {
    gfx::BitmapHeader h;
    uint32_t masks[3];
  } block{};
  block.h.size = sizeof(gfx::BitmapHeader);
  block.h.width = w;
  block.h.height = -h;
  block.h.planes = 1;
  block.h.bit_count = static_cast<uint16_t>(bits);
  block.h.compression = bits == 32 ? gfx::kCompressionBitFields : gfx::kCompressionNone;
  block.masks[0] = 0xFF0000;
  block.masks[1] = 0x00FF00;
  block.masks[2] = 0x0000FF;
  return gfx::Surface::Create(&block.h);
}
}  // namespace

std::unique_ptr<gfx::Surface> MakeSurface32(int w, int h) { return MakeSurface(w, h, 32); }
std::unique_ptr<gfx::Surface> MakeSurface24(int w, int h) { return MakeSurface(w, h, 24); }

QImage ImageOver(gfx::Surface& s) {
  if (s.BitCount() == 24) {
    return QImage(s.Bits(), s.Width(), s.Height(), static_cast<qsizetype>(s.Stride()),
                  QImage::Format_BGR888);
  }
  return QImage(s.Bits(), s.Width(), s.Height(), static_cast<qsizetype>(s.Stride()),
                QImage::Format_RGB32);
}

std::unique_ptr<gfx::Surface> SurfaceFromImage(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
  auto s = MakeSurface24(rgb.width(), rgb.height());
  if (!s) return nullptr;
  const size_t row = static_cast<size_t>(rgb.width()) * 3;
  for (int y = 0; y < rgb.height(); ++y) {
    std::memcpy(s->Bits() + y * s->Stride(), rgb.constScanLine(y), row);
  }
  return s;
}

// ---- Painter

void Painter::Impl::ApplyPen() {
  if (pen.style == gfx::PenStyle::Null) {
    painter->setPen(Qt::NoPen);
    return;
  }
  QPen p(ToQColor(pen.colour));
  p.setWidth(pen.width <= 1 ? 1 : pen.width);
  p.setCapStyle(pen.width <= 1 ? Qt::FlatCap : Qt::SquareCap);
  p.setJoinStyle(Qt::MiterJoin);
  painter->setPen(p);
}

void Painter::Impl::ApplyBrush() {
  if (brush.style == gfx::BrushStyle::Null) {
    painter->setBrush(Qt::NoBrush);
  } else {
    painter->setBrush(ToQColor(brush.colour));
  }
}

std::unique_ptr<Painter> Painter::Impl::OnDevice(QPaintDevice* device) {
  auto impl = std::make_unique<Impl>();
  impl->owned_painter = std::make_unique<QPainter>(device);
  impl->painter = impl->owned_painter.get();
  impl->font = DefaultFont();
  impl->painter->setFont(ToQFont(impl->font));
  impl->painter->setRenderHint(QPainter::Antialiasing, false);
  impl->painter->setRenderHint(QPainter::TextAntialiasing, false);
  impl->ApplyPen();
  impl->ApplyBrush();
  return std::make_unique<Painter>(std::move(impl));
}

std::unique_ptr<Painter> Painter::Impl::OnImage(std::unique_ptr<QImage> image) {
  QImage* raw = image.get();
  auto p = OnDevice(raw);
  p->impl().image = std::move(image);
  return p;
}

Painter::Painter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Painter::~Painter() {
  if (impl_ && impl_->owned_painter) impl_->owned_painter->end();
}

gfx::Pen Painter::SelectPen(const gfx::Pen& pen) {
  gfx::Pen old = impl_->pen;
  impl_->pen = pen;
  impl_->ApplyPen();
  return old;
}
gfx::Brush Painter::SelectBrush(const gfx::Brush& brush) {
  gfx::Brush old = impl_->brush;
  impl_->brush = brush;
  impl_->ApplyBrush();
  return old;
}
Font Painter::SelectFont(const Font& font) {
  Font old = impl_->font;
  impl_->font = font;
  impl_->painter->setFont(ToQFont(font));
  return old;
}
const Font& Painter::CurrentFont() const { return impl_->font; }
Colour Painter::SetTextColor(Colour c) {
  Colour old = impl_->text;
  impl_->text = c;
  return old;
}
Colour Painter::SetBkColor(Colour c) {
  Colour old = impl_->bk;
  impl_->bk = c;
  return old;
}
bool Painter::SetBkTransparent(bool t) {
  bool old = impl_->transparent;
  impl_->transparent = t;
  return old;
}

Point Painter::MoveTo(int x, int y) {
  Point old = impl_->pos;
  impl_->pos = Point{x, y};
  return old;
}

void Painter::LineTo(int x, int y) {
  QPainter& p = *impl_->painter;
  const Point a = impl_->pos;
  impl_->pos = Point{x, y};
  if (impl_->pen.style == gfx::PenStyle::Null) return;
  if (impl_->pen.width <= 1) {
    // One-pixel lines follow the memory contexts' rule (end pixel left out,
    // nearest pixel on the minor axis, halves to the larger coordinate).
    const int dx = x - a.x, dy = y - a.y;
    const int n = std::max(std::abs(dx), std::abs(dy));
    const bool xmajor = std::abs(dx) >= std::abs(dy);
    for (int i = 0; i < n; ++i) {
      if (xmajor) {
        const int px = a.x + (dx > 0 ? i : -i);
        const int py = a.y + static_cast<int>(std::floor(static_cast<double>(i) * dy / n + 0.5));
        p.drawPoint(px, py);
      } else {
        const int py = a.y + (dy > 0 ? i : -i);
        const int px = a.x + static_cast<int>(std::floor(static_cast<double>(i) * dx / n + 0.5));
        p.drawPoint(px, py);
      }
    }
    return;
  }
  p.drawLine(QPointF(a.x + 0.5, a.y + 0.5), QPointF(x + 0.5, y + 0.5));
}

void Painter::Rectangle(int l, int t, int r, int b) {
  if (r <= l || b <= t) return;
  QPainter& p = *impl_->painter;
  if (impl_->brush.style != gfx::BrushStyle::Null) {
    p.fillRect(QRect(l, t, r - l, b - t), ToQColor(impl_->brush.colour));
  }
  if (impl_->pen.style == gfx::PenStyle::Null) return;
  p.save();
  p.setBrush(Qt::NoBrush);
  if (impl_->pen.width <= 1) {
    p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
  } else {
    p.drawRect(QRectF(l + 0.5, t + 0.5, r - l - 1, b - t - 1));
  }
  p.restore();
}

void Painter::Ellipse(int l, int t, int r, int b) {
  if (r <= l || b <= t) return;
  QPainter& p = *impl_->painter;
  if (impl_->pen.width <= 1) {
    p.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
  } else {
    p.drawEllipse(QRectF(l + 0.5, t + 0.5, r - l - 1, b - t - 1));
  }
}

void Painter::FillRect(const Rect& r, Colour c) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  impl_->painter->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(c));
}

namespace {
void Record(Painter::Impl& impl, int x, int y, const std::string& text) {
  if (impl.records != nullptr) impl.records->push_back(TextRecord{x, y, text});
}
}  // namespace

void Painter::TextOut(int x, int y, const std::string& text) {
  Record(*impl_, x, y, text);
  QPainter& p = *impl_->painter;
  const QString s = ToQString(text);
  QFontMetrics fm(p.font());
  if (!impl_->transparent) {
    p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(impl_->bk));
  }
  p.save();
  p.setPen(ToQColor(impl_->text));
  p.drawText(QPoint(x, y + fm.ascent()), s);
  p.restore();
}

void Painter::DrawText(const Rect& r, const std::string& text, unsigned format) {
  Record(*impl_, r.left, r.top, text);
  QPainter& p = *impl_->painter;
  QString s = ToQString(text);
  QFontMetrics fm(p.font());
  const QRect qr(r.left, r.top, r.Width(), r.Height());
  if (format & kDtEndEllipsis) s = fm.elidedText(s, Qt::ElideRight, qr.width());
  int flags = Qt::TextSingleLine;
  flags |= (format & kDtRight) ? Qt::AlignRight : (format & kDtCenter) ? Qt::AlignHCenter
                                                                         : Qt::AlignLeft;
  flags |= (format & kDtVCenter) ? Qt::AlignVCenter : (format & kDtBottom) ? Qt::AlignBottom
                                                                            : Qt::AlignTop;
  p.save();
  p.setClipRect(qr);
  p.setPen(ToQColor(impl_->text));
  p.drawText(qr, flags, s);
  p.restore();
}

void Painter::OutlinedText(int x, int y, const std::string& text, Colour outline,
                           int outline_width, unsigned align) {
  Record(*impl_, x, y, text);
  QPainter& p = *impl_->painter;
  QFont f = ToQFont(impl_->font);
  f.setStyleStrategy(QFont::PreferAntialias);
  QFontMetrics fm(f);
  const QString s = ToQString(text);
  const int left = (align & kDtRight) ? x - fm.horizontalAdvance(s) : x;
  const int top = (align & kDtBottom) ? y - fm.height() : y;
  QPainterPath path;
  path.addText(QPointF(left, top + fm.ascent()), f, s);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(ToQColor(outline));
  pen.setWidthF(2.0 * outline_width);
  pen.setJoinStyle(Qt::RoundJoin);
  p.strokePath(path, pen);
  p.fillPath(path, ToQColor(impl_->text));
  p.restore();
}

Size Painter::GetTextExtent(const std::string& text) const {
  QFontMetrics fm(impl_->painter->font());
  return Size{fm.horizontalAdvance(ToQString(text)), fm.height()};
}

TextMetrics Painter::GetTextMetrics() const {
  QFontMetrics fm(impl_->painter->font());
  TextMetrics m;
  m.height = fm.height();
  m.ascent = fm.ascent();
  m.descent = fm.descent();
  m.average_char_width = fm.averageCharWidth();
  return m;
}

void Painter::Blit(int x, int y, int w, int h, const gfx::Surface& source, int sx, int sy) {
  if (w <= 0 || h <= 0) return;
  QImage img = ImageOver(const_cast<gfx::Surface&>(source));
  if (img.format() == QImage::Format_RGB32) {
    // Surfaces leave the fourth byte 0; the toolkit reads it as alpha on
    // some paths, so the copy is made opaque.
    img = img.copy(QRect(sx, sy, w, h));
    for (int row = 0; row < img.height(); ++row) {
      auto* line = reinterpret_cast<uint32_t*>(img.scanLine(row));
      for (int col = 0; col < img.width(); ++col) line[col] |= 0xFF000000u;
    }
    sx = sy = 0;
  }
  impl_->painter->drawImage(QPoint(x, y), img, QRect(sx, sy, w, h));
}

void Painter::RecordTexts(std::vector<TextRecord>* out) { impl_->records = out; }

// ---- ClientDc

ClientDc::ClientDc(Window& window) : window_(window) {
  client_ = window.GetClientRect();
  Window::Impl* impl = window.impl();
  if (impl == nullptr) {
    auto img = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    painter_ = Painter::Impl::OnImage(std::move(img));
    return;
  }
  const QSize size(std::max(1, client_.Width()), std::max(1, client_.Height()));
  if (impl->kept.size() != size) {
    QImage fresh(size, QImage::Format_RGB32);
    fresh.fill(Qt::white);
    if (!impl->kept.isNull()) {
      QPainter p(&fresh);
      p.drawImage(0, 0, impl->kept);
    }
    impl->kept = fresh;
  }
  // The painter works on the kept picture itself; it is shown once released.
  auto img = std::make_unique<QImage>(impl->kept.bits(), impl->kept.width(),
                                      impl->kept.height(), impl->kept.bytesPerLine(),
                                      QImage::Format_RGB32);
  painter_ = Painter::Impl::OnImage(std::move(img));
  painter_->SelectFont(window.GetFont());
}

ClientDc::~ClientDc() {
  painter_.reset();
  Window::Impl* impl = window_.impl();
  if (impl != nullptr && impl->widget) {
    impl->kept_fresh = true;
    impl->widget->update();
  }
}

// ---- MemoryDc

MemoryDc::MemoryDc(int width, int height) : surface_(MakeSurface32(width, height)) {
  font_ = DefaultFont();
  if (surface_) dc_.SelectBitmap(surface_.get());
}

MemoryDc::MemoryDc(Painter& target, const Rect& area)
    : surface_(MakeSurface32(area.Width(), area.Height())), target_(&target),
      origin_{area.left, area.top} {
  font_ = target.CurrentFont();
  if (surface_) dc_.SelectBitmap(surface_.get());
}

MemoryDc::~MemoryDc() { Release(); }

void MemoryDc::Release() {
  painter_.reset();
  if (target_ != nullptr && surface_) {
    target_->Blit(origin_.x, origin_.y, surface_->Width(), surface_->Height(), *surface_, 0, 0);
  }
  target_ = nullptr;
}

Painter& MemoryDc::painter() {
  if (!painter_) {
    std::unique_ptr<QImage> img;
    if (surface_) {
      img = std::make_unique<QImage>(ImageOver(*surface_));
    } else {
      img = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    }
    painter_ = Painter::Impl::OnImage(std::move(img));
    painter_->impl().painter->translate(-origin_.x, -origin_.y);
    painter_->SelectFont(font_);
    painter_->SetTextColor(text_colour_);
    painter_->SelectPen(pen_);
    painter_->SelectBrush(gfx::kNullBrush);
    painter_->RecordTexts(records_);
  }
  return *painter_;
}

gfx::Pen MemoryDc::SelectPen(const gfx::Pen& pen) {
  gfx::Pen old = pen_;
  pen_ = pen;
  dc_.SelectPen(pen);
  if (painter_) painter_->SelectPen(pen);
  return old;
}
gfx::Brush MemoryDc::SelectBrush(const gfx::Brush& brush) {
  gfx::Brush old = dc_.SelectBrush(brush);
  if (painter_) painter_->SelectBrush(brush);
  return old;
}
Font MemoryDc::SelectFont(const Font& font) {
  Font old = font_;
  font_ = font;
  if (painter_) painter_->SelectFont(font);
  return old;
}
Colour MemoryDc::SetTextColor(Colour c) {
  Colour old = text_colour_;
  text_colour_ = c;
  if (painter_) painter_->SetTextColor(c);
  return old;
}

void MemoryDc::MoveTo(int x, int y) {
  dc_.MoveTo(x - origin_.x, y - origin_.y);
  if (painter_) painter_->MoveTo(x, y);
}

void MemoryDc::LineTo(int x, int y) {
  if (pen_.width > 1 && pen_.style != gfx::PenStyle::Null) {
    const Point from = dc_.CurrentPosition();
    Painter& p = painter();
    p.MoveTo(from.x + origin_.x, from.y + origin_.y);
    p.LineTo(x, y);
    dc_.MoveTo(x - origin_.x, y - origin_.y);
    return;
  }
  dc_.LineTo(x - origin_.x, y - origin_.y);
}

void MemoryDc::Rectangle(int l, int t, int r, int b) {
  if (pen_.width > 1 && pen_.style != gfx::PenStyle::Null) {
    Painter& p = painter();
    p.SelectBrush(dc_.CurrentBrush());
    p.Rectangle(l, t, r, b);
    return;
  }
  dc_.Rectangle(l - origin_.x, t - origin_.y, r - origin_.x, b - origin_.y);
}

void MemoryDc::Ellipse(int l, int t, int r, int b) {
  if (pen_.width > 1 && pen_.style != gfx::PenStyle::Null) {
    Painter& p = painter();
    p.SelectBrush(dc_.CurrentBrush());
    p.Ellipse(l, t, r, b);
    return;
  }
  dc_.Ellipse(l - origin_.x, t - origin_.y, r - origin_.x, b - origin_.y);
}

void MemoryDc::FillRect(const Rect& r, Colour c) {
  dc_.FillRect(Rect{r.left - origin_.x, r.top - origin_.y, r.right - origin_.x,
                    r.bottom - origin_.y},
               gfx::SolidBrush(c));
}

void MemoryDc::TextOut(int x, int y, const std::string& text) { painter().TextOut(x, y, text); }

void MemoryDc::OutlinedText(int x, int y, const std::string& text, Colour outline,
                            int outline_width, unsigned align) {
  painter().OutlinedText(x, y, text, outline, outline_width, align);
}

Size MemoryDc::GetTextExtent(const std::string& text) { return painter().GetTextExtent(text); }
TextMetrics MemoryDc::GetTextMetrics() { return painter().GetTextMetrics(); }

void MemoryDc::RecordTexts(std::vector<TextRecord>* out) {
  records_ = out;
  if (painter_) painter_->RecordTexts(out);
}

}  // namespace plat::ui
