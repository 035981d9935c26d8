// Line plots of (x, y) series drawn into control 1069 of a dialog: frame,
// axes with ticks and labels, each series as a polyline with a filled circle
// at every point, a legend; marker lines and mouse operations are offered
// too. The y scale always reads 0.0 to 1.0.
//
// Values that cannot be drawn are left out rather than turned into pixels:
// a zero-width or non-finite x or y range draws the frame, the axes and the y
// scale only, and points with a non-finite coordinate are skipped.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

using GraphPoints = std::vector<std::pair<double, double>>;
using GraphDc = plat::ui::MemoryDc;
using COLORREF = plat::ui::Colour;

class GraphData {
 public:
  GraphPoints m_points;
  COLORREF m_line_color = 0;
  COLORREF m_point_color = 0x808080;
  int m_point_size = 5;
  std::string m_name;  // CP932
  double m_marker_x1 = 0;
  double m_marker_x2 = 0;
  double m_marker_y = 0;
  COLORREF m_marker_color1 = 0x00FF00;
  COLORREF m_marker_color2 = 0xFF0000;
  COLORREF m_marker_color3 = 0x0000FF;
  int m_visible = 1;

  // Copies the points, stores the rest and empties the caller's vector.
  void Set(GraphPoints& points, COLORREF line_color, COLORREF point_color, int point_size,
           const std::string& name, COLORREF marker1, COLORREF marker2, COLORREF marker3);
};

class Graph;

class GraphOperation {
 public:
  explicit GraphOperation(Graph* owner) : m_owner(owner) {}
  virtual void OnLButtonDown(unsigned flags, plat::ui::Point p) = 0;
  virtual void OnLButtonDblClk(unsigned flags, plat::ui::Point p) = 0;
  virtual void OnLButtonUp(unsigned flags, plat::ui::Point p) = 0;
  virtual void OnRButtonDown(unsigned flags, plat::ui::Point p) = 0;
  virtual void OnRButtonUp(unsigned flags, plat::ui::Point p) = 0;
  virtual void OnRButtonDblClk(unsigned flags, plat::ui::Point p) = 0;
  virtual void OnMouseMove(unsigned flags, plat::ui::Point p) = 0;

  Graph* m_owner;
  plat::ui::Point m_down_point{};
  plat::ui::Point m_last_point{};
  int m_dragging = 0;

 protected:
  ~GraphOperation() = default;
};

// Operations that do nothing with any event.
class GraphOperationIdle : public GraphOperation {
 public:
  using GraphOperation::GraphOperation;
  void OnLButtonDown(unsigned, plat::ui::Point) override {}
  void OnLButtonDblClk(unsigned, plat::ui::Point) override {}
  void OnLButtonUp(unsigned, plat::ui::Point) override {}
  void OnRButtonDown(unsigned, plat::ui::Point) override {}
  void OnRButtonUp(unsigned, plat::ui::Point) override {}
  void OnRButtonDblClk(unsigned, plat::ui::Point) override {}
  void OnMouseMove(unsigned, plat::ui::Point) override {}
};
class GraphOperationPan final : public GraphOperationIdle {
 public:
  using GraphOperationIdle::GraphOperationIdle;
};
class GraphOperationZoom final : public GraphOperationIdle {
 public:
  using GraphOperationIdle::GraphOperationIdle;
};
class GraphOperationCenter final : public GraphOperationIdle {
 public:
  using GraphOperationIdle::GraphOperationIdle;
};

// Drags a marker line.
class GraphOperationLineMove final : public GraphOperation {
 public:
  using GraphOperation::GraphOperation;
  void OnLButtonDown(unsigned flags, plat::ui::Point p) override;
  void OnLButtonDblClk(unsigned, plat::ui::Point) override {}
  void OnLButtonUp(unsigned flags, plat::ui::Point p) override;
  void OnRButtonDown(unsigned, plat::ui::Point) override {}
  void OnRButtonUp(unsigned, plat::ui::Point) override {}
  void OnRButtonDblClk(unsigned, plat::ui::Point) override {}
  void OnMouseMove(unsigned flags, plat::ui::Point p) override;

  GraphData* m_series = nullptr;
  int m_marker = 0;

 private:
  void SetMarker(plat::ui::Point p);
};

class Graph {
 public:
  static constexpr int kPlotControlId = 1069;

  explicit Graph(plat::ui::Window* parent);
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  virtual void GetPlotMargin(plat::ui::Rect* rect);
  virtual void DrawAxis(GraphDc& dc);
  virtual void DrawScaleX(GraphDc& dc, const plat::ui::Rect& plot);
  virtual void DrawScaleY(GraphDc& dc, const plat::ui::Rect& plot);
  virtual void Draw(GraphDc& dc);
  virtual void DrawHalfLevelLabel(GraphDc& dc, plat::ui::Point p);
  virtual void DrawTenthLevelLabel(GraphDc& dc, plat::ui::Point p);
  virtual void ResetMarker(int series);
  virtual double GetDefaultMarkerPosition(int marker);
  virtual int AddData(GraphPoints& points, COLORREF line_color, COLORREF point_color,
                      int point_size, const std::string& name, COLORREF marker1,
                      COLORREF marker2, COLORREF marker3);
  virtual int AddDataByColorIndex(GraphPoints& points, COLORREF line_color, int color_index,
                                  int point_size, const std::string& name, COLORREF marker1,
                                  COLORREF marker2, COLORREF marker3);
  virtual void SetVisible(int series, int visible);

  void Redraw();
  void ClearData();
  void DrawData(GraphDc& dc, int series);
  void DrawMarker(GraphDc& dc, int series);
  void DrawLegend(GraphDc& dc);
  bool HitTestMarker(plat::ui::Point p, int* series, int* marker);
  int DataToScreenX(double x);
  int DataToScreenY(double y);
  double ScreenToDataX(int x);
  double ScreenToDataY(int y);

  // Texts drawn by the next redraws are appended here (tools and tests).
  void RecordTexts(std::vector<plat::ui::TextRecord>* out) { m_records = out; }

  static const COLORREF kColorTable[4];

  plat::ui::Window* m_parent;
  plat::ui::Window* m_plot;
  COLORREF m_background_color = 0xFFFFFF;
  COLORREF m_frame_color = 0;
  double m_x_min = 0;
  double m_x_max = 1;
  double m_y_min = 0;
  double m_y_max = 1;
  std::vector<GraphData*> m_series;
  int m_vertical_marker_shown = 0;
  int m_horizontal_marker_shown = 0;
  int m_legend_shown = 0;
  int m_default_point_size = 5;
  GraphOperationPan* m_pan;
  GraphOperationLineMove* m_line_move;
  GraphOperationZoom* m_zoom;
  GraphOperationCenter* m_center;

 protected:
  // The plot's parent font, as the texts use it.
  plat::ui::Font ParentFont() const;
  // Text helpers that also record.
  void Text(GraphDc& dc, int x, int y, const std::string& text);
  bool XRangeDrawable() const;
  bool YRangeDrawable() const;

  std::vector<plat::ui::TextRecord>* m_records = nullptr;
};

class GraphSliceThickness : public Graph {
 public:
  using Graph::Graph;
  void GetPlotMargin(plat::ui::Rect* rect) override;
  void DrawScaleX(GraphDc& dc, const plat::ui::Rect& plot) override;
  void DrawHalfLevelLabel(GraphDc& dc, plat::ui::Point p) override;
  void DrawTenthLevelLabel(GraphDc& dc, plat::ui::Point p) override;
  int AddData(GraphPoints& points, COLORREF line_color, COLORREF point_color, int point_size,
              const std::string& name, COLORREF marker1, COLORREF marker2,
              COLORREF marker3) override;
  int AddDataByColorIndex(GraphPoints& points, COLORREF line_color, int color_index,
                          int point_size, const std::string& name, COLORREF marker1,
                          COLORREF marker2, COLORREF marker3) override;
};

class GraphSpatialResolution : public Graph {
 public:
  using Graph::Graph;
  void GetPlotMargin(plat::ui::Rect* rect) override;
};
