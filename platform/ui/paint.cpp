/*
 * Draws in windows and off-screen pictures by mapping pens, brushes, fonts and text onto QPainter,
 * and turns surfaces into images and back. Painter passes pens, brushes and fonts on to the
 * QPainter at once but applies text colours only while text is drawn. ClientDc puts a Painter on a
 * window's kept picture and asks for a repaint when destroyed. MemoryDc shares one surface between
 * a gfx context and a Painter made on demand, so pens and brushes go to both; its target must live
 * until Release has copied the picture.
 */
#include "platform/ui/paint.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <cmath>
#include <cstring>

#include "platform/ui/qt_internal.h"

namespace plat::ui {

// ---- surfaces and images

namespace {
// The masks sit right behind the header because a bit-field bitmap is read with its colour masks
// there. The height is negative so that row 0 is the top row, which ImageOver relies on. A width
// or height of zero or less gives null.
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

// Wraps the surface's pixels without copying them: drawing on the image changes the surface, and
// the surface must outlive the image. A 24-bit surface stores blue first, hence BGR888; any other
// depth is taken as 32-bit.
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
  // Rows are copied one by one because the two strides can differ.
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

// Starts with the default font, the Impl's initial pen and brush and no antialiasing. The device
// is only borrowed and must stay alive until the Painter has ended.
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

// The Painter is built on the raw pointer and then takes over the image. Moving the unique_ptr
// leaves the QImage itself where it is, so the running QPainter's device stays valid.
std::unique_ptr<Painter> Painter::Impl::OnImage(std::unique_ptr<QImage> image) {
  QImage* raw = image.get();
  auto p = OnDevice(raw);
  p->impl().image = std::move(image);
  return p;
}

Painter::Painter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Painter::~Painter() {
  // A QPainter has to end while its device still exists, and the image may belong to the same
  // Impl, so drawing is ended before the members are destroyed.
  if (m_impl && m_impl->owned_painter) m_impl->owned_painter->end();
}

gfx::Pen Painter::SelectPen(const gfx::Pen& pen) {
  gfx::Pen old = m_impl->pen;
  m_impl->pen = pen;
  m_impl->ApplyPen();
  return old;
}
gfx::Brush Painter::SelectBrush(const gfx::Brush& brush) {
  gfx::Brush old = m_impl->brush;
  m_impl->brush = brush;
  m_impl->ApplyBrush();
  return old;
}
Font Painter::SelectFont(const Font& font) {
  Font old = m_impl->font;
  m_impl->font = font;
  m_impl->painter->setFont(ToQFont(font));
  return old;
}
const Font& Painter::CurrentFont() const { return m_impl->font; }
// Only stored: the QPainter's pen belongs to the outlines, so the text methods put this colour in
// just while they draw.
Colour Painter::SetTextColor(Colour c) {
  Colour old = m_impl->text;
  m_impl->text = c;
  return old;
}
Colour Painter::SetBkColor(Colour c) {
  Colour old = m_impl->bk;
  m_impl->bk = c;
  return old;
}
bool Painter::SetBkTransparent(bool t) {
  bool old = m_impl->transparent;
  m_impl->transparent = t;
  return old;
}

Point Painter::MoveTo(int x, int y) {
  Point old = m_impl->pos;
  m_impl->pos = Point{x, y};
  return old;
}

void Painter::LineTo(int x, int y) {
  QPainter& p = *m_impl->painter;
  const Point a = m_impl->pos;
  // The position moves even with a null pen, so the next line still starts at the right place.
  m_impl->pos = Point{x, y};
  if (m_impl->pen.style == gfx::PenStyle::Null) return;
  if (m_impl->pen.width <= 1) {
    // One-pixel lines follow the memory contexts' rule (end pixel left out,
    // nearest pixel on the minor axis, halves to the larger coordinate).
    const int dx = x - a.x, dy = y - a.y;
    // n is the number of pixels drawn. From (0, 0) to (4, 2) it is 4 and x is the major axis; y is
    // floor(i * 2 / 4 + 0.5), giving (0, 0), (1, 1), (2, 1) and (3, 2), with (4, 2) left out.
    // Equal points give 0, so the loop is skipped and nothing is divided by n.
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
  QPainter& p = *m_impl->painter;
  if (m_impl->brush.style != gfx::BrushStyle::Null) {
    p.fillRect(QRect(l, t, r - l, b - t), ToQColor(m_impl->brush.colour));
  }
  if (m_impl->pen.style == gfx::PenStyle::Null) return;
  p.save();
  p.setBrush(Qt::NoBrush);
  if (m_impl->pen.width <= 1) {
    // With a one-pixel pen Qt's outline covers one pixel more than the size it is given, hence the
    // - 1: for l = 0 and r = 10 the width passed is 9 and the outline runs from pixel 0 to pixel
    // 9.
    p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
  } else {
    p.drawRect(QRectF(l + 0.5, t + 0.5, r - l - 1, b - t - 1));
  }
  p.restore();
}

void Painter::Ellipse(int l, int t, int r, int b) {
  if (r <= l || b <= t) return;
  QPainter& p = *m_impl->painter;
  if (m_impl->pen.width <= 1) {
    p.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
  } else {
    p.drawEllipse(QRectF(l + 0.5, t + 0.5, r - l - 1, b - t - 1));
  }
}

void Painter::FillRect(const Rect& r, Colour c) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  m_impl->painter->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(c));
}

namespace {
void Record(Painter::Impl& impl, int x, int y, const std::string& text) {
  if (impl.records != nullptr) impl.records->push_back(TextRecord{x, y, text});
}
}  // namespace

void Painter::TextOut(int x, int y, const std::string& text) {
  Record(*m_impl, x, y, text);
  QPainter& p = *m_impl->painter;
  const QString s = ToQString(text);
  QFontMetrics fm(p.font());
  if (!m_impl->transparent) {
    p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(m_impl->bk));
  }
  p.save();
  p.setPen(ToQColor(m_impl->text));
  // drawText takes the baseline, so the ascent is added to make y the top of the cell.
  p.drawText(QPoint(x, y + fm.ascent()), s);
  p.restore();
}

void Painter::DrawText(const Rect& r, const std::string& text, unsigned format) {
  Record(*m_impl, r.left, r.top, text);
  QPainter& p = *m_impl->painter;
  QString s = ToQString(text);
  QFontMetrics fm(p.font());
  const QRect qr(r.left, r.top, r.Width(), r.Height());
  if (format & kDtEndEllipsis) s = fm.elidedText(s, Qt::ElideRight, qr.width());
  int flags = Qt::TextSingleLine;
  // kDtRight wins over kDtCenter, and kDtVCenter over kDtBottom, when both are given.
  flags |= (format & kDtRight) ? Qt::AlignRight : (format & kDtCenter) ? Qt::AlignHCenter
                                                                         : Qt::AlignLeft;
  flags |= (format & kDtVCenter) ? Qt::AlignVCenter : (format & kDtBottom) ? Qt::AlignBottom
                                                                            : Qt::AlignTop;
  p.save();
  p.setClipRect(qr);
  p.setPen(ToQColor(m_impl->text));
  p.drawText(qr, flags, s);
  p.restore();
}

void Painter::OutlinedText(int x, int y, const std::string& text, Colour outline,
                           int outline_width, unsigned align) {
  Record(*m_impl, x, y, text);
  QPainter& p = *m_impl->painter;
  QFont f = ToQFont(m_impl->font);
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
  // A stroke is centred on the glyph's edge, so half of it falls inside. With outline_width 2 the
  // pen is 4 wide: 2 pixels show outside, and the fill covers the inner 2, which is why it must
  // come last.
  pen.setWidthF(2.0 * outline_width);
  pen.setJoinStyle(Qt::RoundJoin);
  p.strokePath(path, pen);
  p.fillPath(path, ToQColor(m_impl->text));
  p.restore();
}

Size Painter::GetTextExtent(const std::string& text) const {
  QFontMetrics fm(m_impl->painter->font());
  return Size{fm.horizontalAdvance(ToQString(text)), fm.height()};
}

TextMetrics Painter::GetTextMetrics() const {
  QFontMetrics fm(m_impl->painter->font());
  TextMetrics m;
  m.height = fm.height();
  m.ascent = fm.ascent();
  m.descent = fm.descent();
  m.average_char_width = fm.averageCharWidth();
  return m;
}

void Painter::Blit(int x, int y, int w, int h, const gfx::Surface& source, int sx, int sy) {
  if (w <= 0 || h <= 0) return;
  // The cast is needed only because ImageOver takes a writable surface; the source keeps its
  // pixels, as the alpha bytes are set in a copy.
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
  m_impl->painter->drawImage(QPoint(x, y), img, QRect(sx, sy, w, h));
}

void Painter::RecordTexts(std::vector<TextRecord>* out) { m_impl->records = out; }

// ---- ClientDc

ClientDc::ClientDc(Window& window) : m_window(window) {
  m_client = window.GetClientRect();
  Window::Impl* impl = window.impl();
  // A window without an Impl still gets a painter, on a 1 x 1 throwaway image, so painter() can be
  // used without a check.
  if (impl == nullptr) {
    auto img = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    m_painter = Painter::Impl::OnImage(std::move(img));
    return;
  }
  const QSize size(std::max(1, m_client.Width()), std::max(1, m_client.Height()));
  // A changed client size makes a new white picture with the old one at its top left; what no
  // longer fits is lost.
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
  // This image does not own its pixels, so impl->kept must not be replaced while the ClientDc
  // lives.
  m_painter = Painter::Impl::OnImage(std::move(img));
  m_painter->SelectFont(window.GetFont());
}

ClientDc::~ClientDc() {
  // Drawing ends before the picture is marked fresh and a repaint is requested. The Impl is looked
  // up anew because the window may have lost it or its widget since construction.
  m_painter.reset();
  Window::Impl* impl = m_window.impl();
  if (impl != nullptr && impl->widget) {
    impl->kept_fresh = true;
    impl->widget->update();
  }
}

// ---- MemoryDc

MemoryDc::MemoryDc(int width, int height) : m_surface(MakeSurface32(width, height)) {
  m_font = DefaultFont();
  if (m_surface) m_dc.SelectBitmap(m_surface.get());
}

// Only the font is taken over from the target; pen and text colour start at their defaults. An
// empty area leaves m_surface null, and nothing is copied later.
MemoryDc::MemoryDc(Painter& target, const Rect& area)
    : m_surface(MakeSurface32(area.Width(), area.Height())), m_target(&target),
      m_origin{area.left, area.top} {
  m_font = target.CurrentFont();
  if (m_surface) m_dc.SelectBitmap(m_surface.get());
}

MemoryDc::~MemoryDc() { Release(); }

void MemoryDc::Release() {
  // The painter is dropped first so that its QPainter has ended before the pixels are read.
  // Clearing m_target below makes later calls, the destructor's included, copy nothing.
  m_painter.reset();
  if (m_target != nullptr && m_surface) {
    m_target->Blit(m_origin.x, m_origin.y, m_surface->Width(), m_surface->Height(), *m_surface, 0, 0);
  }
  m_target = nullptr;
}

// Built on first use from the state kept in the members, so earlier selections still hold. The
// brush is the exception: it starts null, and the wide-pen shapes fetch it from m_dc themselves.
Painter& MemoryDc::painter() {
  if (!m_painter) {
    std::unique_ptr<QImage> img;
    if (m_surface) {
      img = std::make_unique<QImage>(ImageOver(*m_surface));
    } else {
      img = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    }
    m_painter = Painter::Impl::OnImage(std::move(img));
    // Callers use target coordinates: with the area at (100, 50), text at (110, 60) lands on pixel
    // (10, 10) of the surface.
    m_painter->impl().painter->translate(-m_origin.x, -m_origin.y);
    m_painter->SelectFont(m_font);
    m_painter->SetTextColor(m_text_colour);
    m_painter->SelectPen(m_pen);
    m_painter->SelectBrush(gfx::kNullBrush);
    m_painter->RecordTexts(m_records);
  }
  return *m_painter;
}

gfx::Pen MemoryDc::SelectPen(const gfx::Pen& pen) {
  gfx::Pen old = m_pen;
  m_pen = pen;
  m_dc.SelectPen(pen);
  if (m_painter) m_painter->SelectPen(pen);
  return old;
}
gfx::Brush MemoryDc::SelectBrush(const gfx::Brush& brush) {
  gfx::Brush old = m_dc.SelectBrush(brush);
  if (m_painter) m_painter->SelectBrush(brush);
  return old;
}
Font MemoryDc::SelectFont(const Font& font) {
  Font old = m_font;
  m_font = font;
  if (m_painter) m_painter->SelectFont(font);
  return old;
}
Colour MemoryDc::SetTextColor(Colour c) {
  Colour old = m_text_colour;
  m_text_colour = c;
  if (m_painter) m_painter->SetTextColor(c);
  return old;
}

void MemoryDc::MoveTo(int x, int y) {
  m_dc.MoveTo(x - m_origin.x, y - m_origin.y);
  if (m_painter) m_painter->MoveTo(x, y);
}

void MemoryDc::LineTo(int x, int y) {
  if (m_pen.width > 1 && m_pen.style != gfx::PenStyle::Null) {
    // m_dc holds the current position in surface coordinates, while the painter's own falls behind
    // after thin lines. So the start is taken from m_dc with the origin added, and m_dc is moved
    // to the end point afterwards so that the next line continues there.
    const Point from = m_dc.CurrentPosition();
    Painter& p = painter();
    p.MoveTo(from.x + m_origin.x, from.y + m_origin.y);
    p.LineTo(x, y);
    m_dc.MoveTo(x - m_origin.x, y - m_origin.y);
    return;
  }
  m_dc.LineTo(x - m_origin.x, y - m_origin.y);
}

void MemoryDc::Rectangle(int l, int t, int r, int b) {
  if (m_pen.width > 1 && m_pen.style != gfx::PenStyle::Null) {
    Painter& p = painter();
    // The painter may still have the null brush it was made with, so the current one is handed
    // over before the shape is filled.
    p.SelectBrush(m_dc.CurrentBrush());
    p.Rectangle(l, t, r, b);
    return;
  }
  m_dc.Rectangle(l - m_origin.x, t - m_origin.y, r - m_origin.x, b - m_origin.y);
}

void MemoryDc::Ellipse(int l, int t, int r, int b) {
  if (m_pen.width > 1 && m_pen.style != gfx::PenStyle::Null) {
    Painter& p = painter();
    p.SelectBrush(m_dc.CurrentBrush());
    p.Ellipse(l, t, r, b);
    return;
  }
  m_dc.Ellipse(l - m_origin.x, t - m_origin.y, r - m_origin.x, b - m_origin.y);
}

void MemoryDc::FillRect(const Rect& r, Colour c) {
  m_dc.FillRect(Rect{r.left - m_origin.x, r.top - m_origin.y, r.right - m_origin.x,
                    r.bottom - m_origin.y},
               gfx::SolidBrush(c));
}

void MemoryDc::TextOut(int x, int y, const std::string& text) { painter().TextOut(x, y, text); }

void MemoryDc::OutlinedText(int x, int y, const std::string& text, Colour outline,
                            int outline_width, unsigned align) {
  painter().OutlinedText(x, y, text, outline, outline_width, align);
}

// Measuring may create the painter, so these two methods are not const.
Size MemoryDc::GetTextExtent(const std::string& text) { return painter().GetTextExtent(text); }
TextMetrics MemoryDc::GetTextMetrics() { return painter().GetTextMetrics(); }

void MemoryDc::RecordTexts(std::vector<TextRecord>* out) {
  // Kept as a member too, because the painter may not exist yet; painter() passes it on when it
  // makes one.
  m_records = out;
  if (m_painter) m_painter->RecordTexts(out);
}

}  // namespace plat::ui
