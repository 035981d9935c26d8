/*
 * Plots series off screen and copies the finished picture to the plot control, which avoids
 * showing half-drawn states. AddData takes over the points and stores them as an owned GraphData;
 * Redraw then runs Draw, which calls the axis, data, marker and legend steps on one memory
 * surface. The plot rectangle from GetPlotMargin and the shared x and y ranges tie these steps to
 * the mouse code, so drawing and hit testing must use the same ones. GraphOperationLineMove turns
 * mouse positions back into data values, writes them into a series and redraws. The subclasses
 * change the rectangle, the x scale and the level labels through virtual calls.
 */
#include "analysis/views/Graph.h"

#include "core/StringHelper.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

using plat::ui::Point;
using plat::ui::Rect;

namespace {

// Rounds half away from zero into *out; false when the value is not finite
// or does not fit a pixel coordinate (it is then not drawn).
bool R(double v, int* out) {
  // Infinity and NaN must go first: NaN would pass both range comparisons below, and casting it to
  // int is undefined.
  if (!std::isfinite(v)) return false;
  // Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3, which keeps a
  // symmetric scale symmetric.
  const double r = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  // The limit lies well inside a 32-bit int, so a caller can still add a plot offset to the result
  // without overflow.
  if (r < -1e9 || r > 1e9) return false;
  *out = static_cast<int>(r);
  return true;
}

// R for values known to be in range (plot geometry).
int Ri(double v) {
  // A value that R refuses comes back as 0, because R leaves its output untouched on failure.
  int out = 0;
  R(v, &out);
  return out;
}

std::string Label(double v) { return FormatFixed(v, 1); }

plat::gfx::Pen Solid(COLORREF c) { return plat::gfx::SolidPen(1, c); }

}  // namespace

// AddDataByColorIndex wraps its index with a literal 4, so a change in the number of entries has
// to be made there as well.
const COLORREF Graph::kColorTable[4] = {0x2020C0, 0x009C00, 0xDE0000, 0x005AFF};

void GraphData::Set(GraphPoints& points, COLORREF line_color, COLORREF point_color,
                    int point_size, const std::string& name, COLORREF marker1, COLORREF marker2,
                    COLORREF marker3) {
  m_points = points;
  m_line_color = line_color;
  m_point_color = point_color;
  m_point_size = point_size;
  m_name = name;
  m_marker_color1 = marker1;
  m_marker_color2 = marker2;
  m_marker_color3 = marker3;
  // Swapping with an empty temporary also gives up the vector's storage, which clear() need not
  // do.
  GraphPoints().swap(points);
}

// ---- Graph

Graph::Graph(plat::ui::Window* parent) : m_parent(parent), m_plot(nullptr) {
  // With a parent that is not a dialog m_plot stays null; Redraw then returns at once and the
  // margin methods work from an empty rectangle.
  if (auto* d = dynamic_cast<plat::ui::Dialog*>(parent)) m_plot = d->GetItem(kPlotControlId);
  m_pan = new GraphOperationPan(this);
  m_line_move = new GraphOperationLineMove(this);
  m_zoom = new GraphOperationZoom(this);
  m_center = new GraphOperationCenter(this);
}

Graph::~Graph() {
  // The operations are deleted through their concrete final types, since GraphOperation's
  // destructor is protected and not virtual.
  delete m_pan;
  delete m_line_move;
  delete m_zoom;
  delete m_center;
  ClearData();
}

// The result is the plot rectangle itself in client coordinates, not the widths of its borders.
// The base version gives an empty one, so a useful plot needs an override.
void Graph::GetPlotMargin(Rect* rect) { *rect = Rect{0, 0, 0, 0}; }

// Leaves 36 pixels at the left and bottom for scale labels and 20 at the top and right. A client
// area of 300 by 200 gives left 36, top 20, right 280, bottom 164.
void GraphSliceThickness::GetPlotMargin(Rect* rect) {
  const Rect c = m_plot != nullptr ? m_plot->GetClientRect() : Rect{};
  *rect = Rect{c.left + 36, c.top + 20, c.right - 20, c.bottom - 36};
}
void GraphSpatialResolution::GetPlotMargin(Rect* rect) {
  const Rect c = m_plot != nullptr ? m_plot->GetClientRect() : Rect{};
  *rect = Rect{c.left + 36, c.top + 20, c.right - 20, c.bottom - 36};
}

plat::ui::Font Graph::ParentFont() const {
  return m_parent != nullptr ? m_parent->GetFont() : plat::ui::Font{};
}

void Graph::Text(GraphDc& dc, int x, int y, const std::string& text) { dc.TextOut(x, y, text); }

bool Graph::XRangeDrawable() const {
  // The width is tested as well as the ends, because two finite ends can still overflow when
  // subtracted, and a width of 0 would be a divisor later.
  return std::isfinite(m_x_min) && std::isfinite(m_x_max) && m_x_max - m_x_min != 0 &&
         std::isfinite(m_x_max - m_x_min);
}
bool Graph::YRangeDrawable() const {
  return std::isfinite(m_y_min) && std::isfinite(m_y_max) && m_y_max - m_y_min != 0 &&
         std::isfinite(m_y_max - m_y_min);
}

// Builds the whole picture in memory and copies it in one step. Nothing is drawn without an
// existing control, and if the memory surface is not valid the old picture stays.
void Graph::Redraw() {
  if (m_plot == nullptr || !m_plot->Exists()) return;
  // Undoes the SetRedraw(false) that ended the previous call, before anything is drawn to the
  // control.
  m_plot->SetRedraw(true);
  const Rect client = m_plot->GetClientRect();
  {
    plat::ui::ClientDc target(*m_plot);
    plat::ui::MemoryDc mem(client.Width(), client.Height());
    if (mem.Valid()) {
      // Must come before Draw, so that the texts of this pass reach the recorder.
      mem.RecordTexts(m_records);
      const plat::gfx::Brush old_brush = mem.SelectBrush(plat::gfx::SolidBrush(m_background_color));
      const plat::gfx::Pen old_pen = mem.SelectPen(Solid(m_frame_color));
      mem.Rectangle(client.left, client.top, client.right, client.bottom);
      Draw(mem);
      target.painter().Blit(0, 0, client.Width(), client.Height(), *mem.surface(), 0, 0);
      mem.SelectPen(old_pen);
      mem.SelectBrush(old_brush);
    }
  }
  // The control's own painting must not cover the picture until the next
  // redraw.
  m_plot->SetRedraw(false);
}

// Each series is followed by its own markers, so a later series is drawn over the markers of an
// earlier one. The legend comes last and lies on top.
void Graph::Draw(GraphDc& dc) {
  DrawAxis(dc);
  for (int i = 0; i < static_cast<int>(m_series.size()); ++i) {
    DrawData(dc, i);
    DrawMarker(dc, i);
  }
  DrawLegend(dc);
}

void Graph::DrawAxis(GraphDc& dc) {
  const plat::ui::Font old_font = dc.SelectFont(ParentFont());
  const plat::gfx::Pen old_pen = dc.SelectPen(Solid(0x808080));
  Rect plot;
  GetPlotMargin(&plot);
  dc.MoveTo(plot.left, plot.bottom);
  dc.LineTo(plot.right, plot.bottom);
  dc.MoveTo(plot.left, plot.bottom);
  dc.LineTo(plot.left, plot.top - 8);
  // The x scale divides by the range and needs this check; the y scale has fixed labels and is
  // drawn regardless.
  if (XRangeDrawable()) DrawScaleX(dc, plot);
  DrawScaleY(dc, plot);
  dc.SelectPen(old_pen);
  dc.SelectFont(old_font);
}

// Puts a tick at each 0.1 from 0 to m_x_max and a label at each 0.5; m_x_min plays no part. For
// m_x_max 1.25 and a width of 250 pixels, ticks is 12.5, the step is 20 pixels, and 13 ticks carry
// the labels 0.0, 0.5 and 1.0.
void Graph::DrawScaleX(GraphDc& dc, const Rect& plot) {
  const double ticks = m_x_max * 10;
  // A scale from 0 needs a positive end; tens of thousands of ticks on a few
  // hundred pixels are not a scale either.
  if (!(ticks > 0) || ticks > 1e6) return;
  const int n = static_cast<int>(ticks);
  // Divides by the untruncated tick count, so a fractional end leaves the last tick short of the
  // right edge instead of stretching the scale.
  const double step = (plot.right - plot.left) / ticks;
  for (int i = 0; i <= n; ++i) {
    const int x = Ri(plot.left + i * step);
    dc.MoveTo(x, plot.bottom + 1);
    dc.LineTo(x, plot.bottom + (i % 5 == 0 ? 9 : 5));
    if (i % 5 == 0) {
      const std::string text = Label(i / 10.0);
      const plat::ui::Size size = dc.GetTextExtent(text);
      Text(dc, x - size.cx / 2, plot.bottom + 11, text);
    }
  }
}

// Splits the height into ten equal parts whatever m_y_min and m_y_max are. Levels 0, 0.1, 0.5 and
// 1 get a label and a line across the plot, the others a short tick.
void Graph::DrawScaleY(GraphDc& dc, const Rect& plot) {
  const double step = (plot.bottom - plot.top) / 10.0;
  for (int i = 0; i <= 10; ++i) {
    const int y = Ri(plot.bottom - i * step);
    if (i == 0 || i == 1 || i == 5 || i == 10) {
      const std::string text = Label(i / 10.0);
      const plat::ui::Size size = dc.GetTextExtent(text);
      Text(dc, plot.left - 10 - size.cx, y - size.cy / 2, text);
      dc.MoveTo(plot.left - 8, y);
      dc.LineTo(plot.right, y);
      // The hooks receive the right end of the level line; they draw nothing in the base class.
      if (i == 1) DrawTenthLevelLabel(dc, Point{plot.right, y});
      if (i == 5) DrawHalfLevelLabel(dc, Point{plot.right, y});
    } else {
      dc.MoveTo(plot.left - 4, y);
      dc.LineTo(plot.left, y);
    }
  }
}

void Graph::DrawHalfLevelLabel(GraphDc&, Point) {}
void Graph::DrawTenthLevelLabel(GraphDc&, Point) {}

// Right-aligns the text with the end of the line and sets it just above, by subtracting the text's
// full width and height.
void GraphSliceThickness::DrawHalfLevelLabel(GraphDc& dc, Point p) {
  const plat::ui::Size s = dc.GetTextExtent("FWHM");
  Text(dc, p.x - s.cx, p.y - s.cy, "FWHM");
}
void GraphSliceThickness::DrawTenthLevelLabel(GraphDc& dc, Point p) {
  const plat::ui::Size s = dc.GetTextExtent("FWTM");
  Text(dc, p.x - s.cx, p.y - s.cy, "FWTM");
}

// Draws a scale outwards from the centre, with labels d apart and small ticks s apart. It takes
// the middle of the plot as x = 0, which holds because AddData makes the range symmetric.
void GraphSliceThickness::DrawScaleX(GraphDc& dc, const Rect& plot) {
  const int x0 = Ri((plot.left + plot.right) * 0.5);
  const int label_top = plot.bottom + 11;
  const double px = (plot.right - plot.left) / (m_x_max - m_x_min);
  const double wide = std::floor(std::max(std::fabs(m_x_max), std::fabs(m_x_min)));
  // Beyond ten million the labels could not be spaced in whole pixels.
  if (!(wide <= 1e7) || !std::isfinite(px)) return;
  // The label distance is half the whole part of the larger end, cut to a whole number above 6. A
  // range of -10 to 10 gives m 10, d 5, s 1 and n 5: labels at 0, 5 and 10 on each side, with four
  // ticks between neighbours.
  const int m = static_cast<int>(wide);
  double d = m * 0.5;
  if (m > 6) d = std::trunc(d);
  double s;
  if (d <= 0.5) {
    s = 0.1;
  } else if (d <= 1.0) {
    s = 0.2;
  } else if (d < 3.0) {
    s = 0.5;
  } else if (d < 8.0) {
    s = 1.0;
  } else {
    s = 5.0;
    // Wide scales use multiples of ten. With m 30, d is 15 and becomes 20; the smallest d that
    // gets here, 8, becomes 10, so d cannot round down to 0.
    d = Ri(d / 10) * 10.0;
  }
  const int n = Ri(d / s);
  // With D = 0 every label would stand at the centre: 0.0 is written once.
  const int last_k = d == 0 ? 0 : 3;
  // Three label distances on each side are enough to cover the half range; the edge checks below
  // drop what falls outside the plot.
  for (int k = 0; k <= last_k; ++k) {
    const double base = k * d;
    for (int side = 0; side < 2; ++side) {
      const int sign = side == 0 ? 1 : -1;
      // Stops at n - 1 because the n-th position belongs to the next label's longer tick.
      for (int j = 1; j <= n - 1; ++j) {
        int off = 0;
        if (!R((j * s + base) * px, &off)) break;
        const int x = x0 + sign * off;
        // Offsets grow with j, so once one tick is outside, the rest of this group is too.
        if (x < plot.left || x > plot.right) break;
        dc.MoveTo(x, plot.bottom + 1);
        dc.LineTo(x, plot.bottom + 5);
      }
      int off = 0;
      if (!R(base * px, &off)) continue;
      const int x = x0 + sign * off;
      if (x < plot.left || x > plot.right) continue;
      if (k == 0) {
        if (side == 0) {
          // The centre mark runs the full height of the plot and serves as the axis at x = 0.
          dc.MoveTo(x0, plot.top - 8);
          dc.LineTo(x0, plot.bottom + 9);
        } else {
          continue;  // 0.0 is written by the right side only
        }
      } else {
        dc.MoveTo(x, plot.bottom + 1);
        dc.LineTo(x, plot.bottom + 9);
      }
      const std::string text = Label(sign * base);
      const plat::ui::Size size = dc.GetTextExtent(text);
      Text(dc, x - size.cx / 2, label_top, text);
    }
  }
}

void Graph::DrawData(GraphDc& dc, int index) {
  if (index < 0 || index >= static_cast<int>(m_series.size())) return;
  const GraphData* data = m_series[index];
  if (data->m_points.empty() || !XRangeDrawable() || !YRangeDrawable()) return;
  Rect plot;
  GetPlotMargin(&plot);
  // Pixels per data unit. The checks above rule out a zero range, which would make these divisions
  // fail.
  const double sx = (plot.right - plot.left) / (m_x_max - m_x_min);
  const double sy = (plot.bottom - plot.top) / (m_y_max - m_y_min);
  int ox = 0, oy = 0;
  // The offsets locate the data origin, which may lie outside the plot. For x from -10 to 10 over
  // 300 pixels, sx is 15 and ox is 150.
  if (!R(-m_x_min * sx, &ox) || !R(-m_y_min * sy, &oy)) return;
  const int x0 = plot.left + ox;
  const int y0 = plot.bottom - oy;
  // Splits odd sizes so the circle keeps its full width: size 5 gives 2 to the left and 3 to the
  // right.
  const int lo = static_cast<int>(std::floor(data->m_point_size / 2.0));
  const int hi = static_cast<int>(std::ceil(data->m_point_size / 2.0));
  const plat::gfx::Pen line_pen = Solid(data->m_line_color);
  const plat::gfx::Brush line_brush = plat::gfx::SolidBrush(data->m_line_color);
  const plat::gfx::Pen point_pen = Solid(data->m_point_color);
  const plat::gfx::Brush point_brush = plat::gfx::SolidBrush(data->m_point_color);
  const plat::gfx::Pen old_pen = dc.SelectPen(line_pen);
  const plat::gfx::Brush old_brush = dc.SelectBrush(line_brush);
  bool have_previous = false;
  Point previous{};
  for (const auto& [x, y_in] : data->m_points) {
    if (!std::isfinite(x) || !std::isfinite(y_in)) continue;
    // A skipped point leaves no gap: the next accepted one is joined to the last accepted one.
    if (x < m_x_min || x > m_x_max) continue;
    // Unlike x, a y value outside the range is clamped, so the curve runs along the plot's edge
    // there.
    const double y = std::min(std::max(y_in, m_y_min), m_y_max);
    int rx = 0, ry = 0;
    if (!R(x * sx, &rx) || !R(y * sy, &ry)) continue;
    const Point p{x0 + rx, y0 - ry};
    if (!have_previous) {
      dc.MoveTo(p.x, p.y);
    } else {
      dc.SelectPen(line_pen);
      dc.SelectBrush(line_brush);
      // The line starts at the current position left by the last MoveTo or LineTo, so nothing in
      // between may move it.
      dc.LineTo(p.x, p.y);
      dc.SelectPen(point_pen);
      dc.SelectBrush(point_brush);
      // The circle for a point waits until the line leaving it is drawn, so it covers both line
      // ends. The last point has no such line and gets its circle after the loop.
      dc.Ellipse(previous.x - lo, previous.y - lo, previous.x + hi, previous.y + hi);
    }
    previous = p;
    have_previous = true;
  }
  if (have_previous) {
    dc.SelectPen(point_pen);
    dc.SelectBrush(point_brush);
    dc.Ellipse(previous.x - lo, previous.y - lo, previous.x + hi, previous.y + hi);
  }
  dc.SelectPen(old_pen);
  dc.SelectBrush(old_brush);
}

// Measures all series first, then writes one row for each, with the text column as wide as the
// longest name and 5 pixels from the right edge.
void Graph::DrawLegend(GraphDc& dc) {
  if (m_legend_shown == 0 || m_plot == nullptr) return;
  const plat::ui::Font old_font = dc.SelectFont(ParentFont());
  int w = 0, hn = 0, p = 0;
  for (const GraphData* s : m_series) {
    const plat::ui::Size size = dc.GetTextExtent(s->m_name);
    w = std::max(w, size.cx);
    hn = std::max(hn, size.cy);
    p = std::max(p, s->m_point_size);
  }
  const int lo = static_cast<int>(std::floor(p / 2.0));
  const int hi = static_cast<int>(std::ceil(p / 2.0));
  Rect plot;
  GetPlotMargin(&plot);
  const Rect client = m_plot->GetClientRect();
  const int text_x = client.right - w - 5;
  // The circles share the largest point size, so they line up in one column. With a client right
  // edge of 300, names 40 wide and size 5, text starts at 255 and circles centre on 247.
  const int cx = text_x - hi - 5;
  int y = plot.top + 2;
  for (const GraphData* s : m_series) {
    Text(dc, text_x, y, s->m_name);
    const plat::gfx::Pen old_pen = dc.SelectPen(Solid(s->m_point_color));
    const plat::gfx::Brush old_brush = dc.SelectBrush(plat::gfx::SolidBrush(s->m_point_color));
    dc.Ellipse(cx - lo, y + hn / 2 - lo, cx + hi, y + hn / 2 + hi);
    dc.SelectPen(old_pen);
    dc.SelectBrush(old_brush);
    y += hn;
  }
  dc.SelectFont(old_font);
}

// The vector holds owning raw pointers, so the objects have to be deleted before the entries are
// dropped.
void Graph::ClearData() {
  for (GraphData* s : m_series) delete s;
  m_series.clear();
}

// Returns the new series' index, or -1 when memory runs out; the caller's points are emptied in
// both cases. A negative point size selects the default, and an empty name becomes "#1", "#2" and
// so on by position.
int Graph::AddData(GraphPoints& points, COLORREF line_color, COLORREF point_color,
                   int point_size, const std::string& name, COLORREF marker1, COLORREF marker2,
                   COLORREF marker3) {
  try {
    auto* data = new GraphData();
    char number[32];
    std::snprintf(number, sizeof number, "#%d", static_cast<int>(m_series.size()) + 1);
    data->Set(points, line_color, point_color, point_size < 0 ? m_default_point_size : point_size,
              name.empty() ? std::string(number) : name, marker1, marker2, marker3);
    // Markers start from the ranges in force now, so a range that depends on the new points has to
    // be set before this call.
    data->m_marker_x1 = GetDefaultMarkerPosition(0);
    data->m_marker_x2 = GetDefaultMarkerPosition(1);
    data->m_marker_y = GetDefaultMarkerPosition(2);
    // Until push_back succeeds the vector does not own the object, so it is freed here and the
    // exception passed on to the outer handler.
    try {
      m_series.push_back(data);
    } catch (...) {
      delete data;
      throw;
    }
    return static_cast<int>(m_series.size()) - 1;
  } catch (const std::bad_alloc&) {
    GraphPoints().swap(points);
    return -1;
  }
}

int GraphSliceThickness::AddData(GraphPoints& points, COLORREF line_color, COLORREF point_color,
                                 int point_size, const std::string& name, COLORREF marker1,
                                 COLORREF marker2, COLORREF marker3) {
  // The x range follows this series, made symmetric about 0; a series with
  // no usable x keeps the range there was.
  double lo = std::numeric_limits<double>::max();
  // The lowest double is the negated maximum; numeric_limits<double>::min() is a small positive
  // number and would be wrong for negative x.
  double hi = -std::numeric_limits<double>::max();
  bool any = false;
  for (const auto& pt : points) {
    if (!std::isfinite(pt.first)) continue;
    lo = std::min(lo, pt.first);
    hi = std::max(hi, pt.first);
    any = true;
  }
  if (any) {
    m_x_min = lo;
    m_x_max = hi;
    // The end farther from 0 sets both: x from -3 to 8 gives -8 to 8, and x from -9 to 4 gives -9
    // to 9. The latest series decides for the whole graph, and earlier points outside the new
    // range are then left out.
    if (std::fabs(m_x_min) > std::fabs(m_x_max)) {
      m_x_max = -m_x_min;
    } else {
      m_x_min = -m_x_max;
    }
  }
  return Graph::AddData(points, line_color, point_color, point_size, name, marker1, marker2,
                        marker3);
}

int Graph::AddDataByColorIndex(GraphPoints& points, COLORREF line_color, int color_index,
                               int point_size, const std::string& name, COLORREF marker1,
                               COLORREF marker2, COLORREF marker3) {
  // A negative index gives colour 0, and others wrap, so 5 picks entry 1. The sign is tested first
  // because % keeps a negative sign and would index before the table.
  const COLORREF colour = color_index < 0 ? 0 : kColorTable[color_index % 4];
  // A virtual call, so a subclass's range update also runs for series added by colour index.
  const int r = AddData(points, line_color, colour, point_size, name, marker1, marker2, marker3);
  GraphPoints().swap(points);
  return r;
}

int GraphSliceThickness::AddDataByColorIndex(GraphPoints& points, COLORREF line_color,
                                             int color_index, int point_size,
                                             const std::string& name, COLORREF marker1,
                                             COLORREF marker2, COLORREF marker3) {
  // The table has four entries; a larger index wraps as in the base class.
  return Graph::AddDataByColorIndex(points, line_color, color_index, point_size, name, marker1,
                                    marker2, marker3);
}

// The flag is read by DrawMarker and HitTestMarker; DrawData and the legend do not consult it. An
// index out of range is ignored.
void Graph::SetVisible(int series, int visible) {
  if (series < 0 || series >= static_cast<int>(m_series.size())) return;
  m_series[series]->m_visible = visible;
}

// The two vertical markers stand at one and two thirds of the x range and the horizontal one at
// half the y range. For x from -9 to 9 and y from 0 to 1 that is -3, 3 and 0.5.
double Graph::GetDefaultMarkerPosition(int marker) {
  if (marker == 0 || marker == 1) return m_x_min + (m_x_max - m_x_min) / 3 * (marker + 1);
  if (marker == 2) return m_y_min + (m_y_max - m_y_min) * 0.5;
  return std::max(m_x_min, m_y_min);
}

void Graph::ResetMarker(int series) {
  auto reset = [this](GraphData* s) {
    s->m_marker_x1 = GetDefaultMarkerPosition(0);
    s->m_marker_x2 = GetDefaultMarkerPosition(1);
    s->m_marker_y = GetDefaultMarkerPosition(2);
  };
  // -1 means all series; other indexes out of range change nothing.
  if (series == -1) {
    for (GraphData* s : m_series) reset(s);
  } else if (series >= 0 && series < static_cast<int>(m_series.size())) {
    reset(m_series[series]);
  }
}

void Graph::DrawMarker(GraphDc& dc, int index) {
  if (index < 0 || index >= static_cast<int>(m_series.size())) return;
  const GraphData* s = m_series[index];
  // The vertical flag governs all three lines: with it off, the horizontal marker is not drawn
  // either.
  if (s->m_visible == 0 || m_vertical_marker_shown == 0) return;
  if (!XRangeDrawable() || !YRangeDrawable()) return;
  Rect plot;
  GetPlotMargin(&plot);
  // This first selection serves to obtain the caller's pen for the restore at the end; the loop
  // selects its own pen for each line.
  const plat::gfx::Pen old_pen = dc.SelectPen(Solid(s->m_marker_color1));
  for (int marker = 0; marker < 3; ++marker) {
    if (marker == 2 && m_horizontal_marker_shown == 0) break;
    if (marker < 2) {
      dc.SelectPen(Solid(marker == 0 ? s->m_marker_color1 : s->m_marker_color2));
      const int x = DataToScreenX(marker == 0 ? s->m_marker_x1 : s->m_marker_x2);
      dc.MoveTo(x, plot.top);
      dc.LineTo(x, plot.bottom);
    } else {
      dc.SelectPen(Solid(s->m_marker_color3));
      const int y = DataToScreenY(s->m_marker_y);
      dc.MoveTo(plot.left, y);
      dc.LineTo(plot.right, y);
    }
  }
  dc.SelectPen(old_pen);
}

// Finds the marker nearest to the point among visible series, with no limit on the distance.
// Vertical markers compare in x and the horizontal one in y; on a tie the one tested first wins,
// as the comparison is strict.
bool Graph::HitTestMarker(Point p, int* series, int* marker) {
  Rect plot;
  GetPlotMargin(&plot);
  if (!plat::ui::PtInRect(plot, p)) return false;
  double best = std::numeric_limits<double>::max();
  bool found = false;
  for (int i = 0; i < static_cast<int>(m_series.size()); ++i) {
    const GraphData* s = m_series[i];
    if (s->m_visible == 0) continue;
    for (int m = 0; m < 2; ++m) {
      const double d = std::fabs(static_cast<double>(
          DataToScreenX(m == 0 ? s->m_marker_x1 : s->m_marker_x2) - p.x));
      if (d < best) {
        best = d;
        *series = i;
        *marker = m;
      }
    }
    const double d = std::fabs(static_cast<double>(DataToScreenY(s->m_marker_y) - p.y));
    if (d < best) {
      best = d;
      *series = i;
      *marker = 2;
    }
    // One visible series is enough for a hit: the pixel positions are always finite, so its first
    // marker already beats the starting distance and fills both outputs.
    found = true;
  }
  return found;
}

// Maps m_x_min to the left edge and m_x_max to the right. With a plot from 36 to 280 and x from
// -10 to 10, 5 gives 12.2 * 15 = 183, hence pixel 219. A value that R refuses lands on the left
// edge.
int Graph::DataToScreenX(double x) {
  Rect plot;
  GetPlotMargin(&plot);
  const double sx = (plot.right - plot.left) / (m_x_max - m_x_min);
  int r = 0;
  R((x - m_x_min) * sx, &r);
  return plot.left + r;
}
int Graph::DataToScreenY(double y) {
  Rect plot;
  GetPlotMargin(&plot);
  const double sy = (plot.bottom - plot.top) / (m_y_max - m_y_min);
  int r = 0;
  R((y - m_y_min) * sy, &r);
  // Pixel rows grow downwards and data values upwards, hence the subtraction from the bottom edge.
  return plot.bottom - r;
}
// Inverse of DataToScreenX up to pixel rounding: in that example pixel 219 gives 20 / 244 * 183 -
// 10 = 5.
double Graph::ScreenToDataX(int x) {
  Rect plot;
  GetPlotMargin(&plot);
  return (m_x_max - m_x_min) / (plot.right - plot.left) * (x - plot.left) + m_x_min;
}
double Graph::ScreenToDataY(int y) {
  Rect plot;
  GetPlotMargin(&plot);
  return (m_y_max - m_y_min) / (plot.bottom - plot.top) * (plot.bottom - y) + m_y_min;
}

// ---- marker drag

void GraphOperationLineMove::SetMarker(Point p) {
  // Vertical markers take only the x of the point and the horizontal one only the y. m_series must
  // be set before this is called.
  if (m_marker == 0) m_series->m_marker_x1 = m_owner->ScreenToDataX(p.x);
  if (m_marker == 1) m_series->m_marker_x2 = m_owner->ScreenToDataX(p.x);
  if (m_marker == 2) m_series->m_marker_y = m_owner->ScreenToDataY(p.y);
}

// A press inside the plot picks the nearest marker and moves it to the pointer at once, before any
// mouse movement.
void GraphOperationLineMove::OnLButtonDown(unsigned, Point p) {
  if (m_owner == nullptr) return;
  Rect plot;
  m_owner->GetPlotMargin(&plot);
  if (!plat::ui::PtInRect(plot, p)) return;
  m_dragging = 1;
  m_down_point = m_last_point = p;
  int series = -1, marker = 0;
  if (m_owner->HitTestMarker(p, &series, &marker)) {
    m_series = m_owner->m_series[series];
    m_marker = marker;
    SetMarker(p);
    m_owner->Redraw();
  }
}

// Ends the drag only; the chosen series and marker stay stored.
void GraphOperationLineMove::OnLButtonUp(unsigned, Point) { m_dragging = 0; }

void GraphOperationLineMove::OnMouseMove(unsigned, Point p) {
  // m_series is null until a press has found a marker, so a drag before that moves nothing.
  if (m_dragging == 0 || m_owner == nullptr || m_series == nullptr) return;
  Rect plot;
  m_owner->GetPlotMargin(&plot);
  // Outside the plot the marker keeps its last position, and the drag resumes when the pointer
  // comes back with the button still held.
  if (!plat::ui::PtInRect(plot, p)) return;
  // Repeated messages for the same pixel are dropped, since each accepted move redraws the whole
  // graph.
  if (p.x == m_last_point.x && p.y == m_last_point.y) return;
  SetMarker(p);
  m_owner->Redraw();
  m_last_point = p;
}
