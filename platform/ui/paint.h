// Drawing in windows.
//
// Painter: what a window's OnPaint, a client device context and the text
// parts of a memory device context draw with. Coordinates are pixels of the
// target, x right, y down. Its rules:
// - Pens and brushes are the gfx ones (solid or null). Lines are drawn from
//   the current position to the end point, the end pixel excluded for pens of
//   width 1; wider pens are centred on the path with square ends.
// - Rectangle and Ellipse take (left, top, right, bottom) with the right and
//   bottom edges excluded; the brush fills, the pen outlines inside the box.
// - Text is drawn with the selected font; TextOut puts the top-left of the
//   text's cell at (x, y). The background of text is left alone
//   (transparent mode) unless SetBkTransparent(false) and a background
//   colour are set. No antialiasing, except for OutlinedText.
// - Every text drawn can be recorded (RecordTexts), in the program's bytes,
//   with the (x, y) the caller gave, for tests and tools.
//
// MemoryDc: a 32-bit gfx Surface with its DeviceContext. Fills, one-pixel
// lines, rectangles, ellipses and blits are gfx's, with the pixel rules in
// platform/gfx/device_context.h, so what a memory context draws is the same
// everywhere. Text, pens wider than one pixel and outlined text go through a
// Painter on the same pixels. A MemoryDc made for a target copies its
// picture to the target when it is released (Release or destruction).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/ui/types.h"

namespace plat::ui {

class Window;

struct TextRecord {
  int x = 0;
  int y = 0;
  std::string text;  // CP932
};

// DrawText format flags.
enum : unsigned {
  kDtLeft = 0x0,
  kDtCenter = 0x1,
  kDtRight = 0x2,
  kDtVCenter = 0x4,
  kDtBottom = 0x8,
  kDtSingleLine = 0x20,
  kDtNoPrefix = 0x800,
  kDtEndEllipsis = 0x8000,
};

struct TextMetrics {
  int height = 0;   // ascent + descent
  int ascent = 0;
  int descent = 0;
  int average_char_width = 0;
};

class Painter {
 public:
  struct Impl;
  explicit Painter(std::unique_ptr<Impl> impl);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  gfx::Pen SelectPen(const gfx::Pen& pen);
  gfx::Brush SelectBrush(const gfx::Brush& brush);
  Font SelectFont(const Font& font);
  const Font& CurrentFont() const;
  Colour SetTextColor(Colour c);
  Colour SetBkColor(Colour c);
  bool SetBkTransparent(bool transparent);

  Point MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int left, int top, int right, int bottom);
  void Ellipse(int left, int top, int right, int bottom);
  void FillRect(const Rect& r, Colour c);

  void TextOut(int x, int y, const std::string& text);
  // Text in a rectangle with kDt* flags (single line).
  void DrawText(const Rect& r, const std::string& text, unsigned format);
  // Text with an outline of `outline_width` pixels around every glyph,
  // antialiased: the outline in `outline`, the glyphs in the text colour.
  // (x, y) is the top-left of the text's box; with kDtRight in align its
  // right edge, with kDtBottom its bottom edge. The recorded origin is (x, y).
  void OutlinedText(int x, int y, const std::string& text, Colour outline, int outline_width,
                    unsigned align = 0);
  Size GetTextExtent(const std::string& text) const;
  TextMetrics GetTextMetrics() const;

  // Copies a w x h block of `source` at (sx, sy) to (x, y).
  void Blit(int x, int y, int w, int h, const gfx::Surface& source, int sx, int sy);

  // Texts drawn from now on are appended to *out (null stops recording).
  void RecordTexts(std::vector<TextRecord>* out);

  Impl& impl() { return *m_impl; }

 private:
  std::unique_ptr<Impl> m_impl;
};

// A device context on a window outside painting (GetDC). It draws into the
// window's kept picture, which the window shows while its redraw is off (and
// until its next paint otherwise). Released on destruction.
class ClientDc {
 public:
  explicit ClientDc(Window& window);
  ~ClientDc();
  ClientDc(const ClientDc&) = delete;
  ClientDc& operator=(const ClientDc&) = delete;
  Painter& painter() { return *m_painter; }
  Rect ClientRect() const { return m_client; }

 private:
  Window& m_window;
  Rect m_client;
  std::unique_ptr<Painter> m_painter;
};

class MemoryDc {
 public:
  // A blank (black) picture of w x h pixels with no target.
  MemoryDc(int width, int height);
  // A picture of area's size whose pixel (0, 0) is area's top-left on the
  // target; released, it is copied there.
  MemoryDc(Painter& target, const Rect& area);
  ~MemoryDc();
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;

  // Copies to the target (once) and drops it.
  void Release();

  bool Valid() const { return m_surface != nullptr; }
  int Width() const { return m_surface ? m_surface->Width() : 0; }
  int Height() const { return m_surface ? m_surface->Height() : 0; }
  gfx::Surface* surface() { return m_surface.get(); }
  gfx::DeviceContext& dc() { return m_dc; }
  // The painter on the same pixels, for text; made on first use.
  Painter& painter();

  // Drawing: coordinates of the target (the area's top-left subtracted).
  gfx::Pen SelectPen(const gfx::Pen& pen);
  gfx::Brush SelectBrush(const gfx::Brush& brush);
  Font SelectFont(const Font& font);
  Colour SetTextColor(Colour c);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int left, int top, int right, int bottom);
  void Ellipse(int left, int top, int right, int bottom);
  void FillRect(const Rect& r, Colour c);
  void TextOut(int x, int y, const std::string& text);
  void OutlinedText(int x, int y, const std::string& text, Colour outline, int outline_width,
                    unsigned align = 0);
  Size GetTextExtent(const std::string& text);
  TextMetrics GetTextMetrics();
  void RecordTexts(std::vector<TextRecord>* out);

  Point Origin() const { return m_origin; }

 private:
  void FlushPainter();

  std::unique_ptr<gfx::Surface> m_surface;
  gfx::DeviceContext m_dc;
  std::unique_ptr<Painter> m_painter;
  Painter* m_target = nullptr;
  Point m_origin;
  gfx::Pen m_pen = gfx::kBlackPen;
  Font m_font;
  Colour m_text_colour = 0;
  std::vector<TextRecord>* m_records = nullptr;
};

// A 32-bit top-down header for a w x h surface (bit fields 0xFF0000,
// 0xFF00, 0xFF), as the memory contexts use.
std::unique_ptr<gfx::Surface> MakeSurface32(int width, int height);
std::unique_ptr<gfx::Surface> MakeSurface24(int width, int height);

}  // namespace plat::ui
