// render_view MODE ... -o OUT.png | --show SECONDS
//   dialog                                  a sample dialog
//   canvas [--size WxH] [--mode N --at X,Y] one mouse move; the back buffer
//   graph slice|mtf [--size WxH] [--series FILE]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/PlaneImageContainer.h"
#include "analysis/RoiInfoContainer.h"
#include "analysis/VisualizationController.h"
#include "analysis/views/Canvas.h"
#include "analysis/views/ImageCanvas.h"
#include "dicom/image/DicomLoader.h"
#include "dicom/image/RawImage.h"
#include "analysis/views/Graph.h"
#include "platform/gfx/png_codec.h"
#include "platform/sys/codepage.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/report_list.h"
#include "platform/ui/window.h"

using namespace plat::ui;

namespace {

// Returns 1 so that main can refuse arguments with "return Usage()"; the modes themselves return 2
// for unreadable input and 3 for a window or picture that could not be made.
int Usage() {
  std::fprintf(stderr,
               "usage: render_view dialog (-o OUT.png | --show SECONDS)\n"
               "       render_view canvas [--size WxH] [--mode N --at X,Y] (-o OUT.png | --show S)\n"
               "       render_view graph slice|mtf [--size WxH] [--series FILE] (-o OUT.png | "
               "--show S)\n"
               "       render_view image FILE... [--size WxH] [--mosaic]\n"
               "               [--roi rect|circle,mm|px,CX,CY,W,H[,ANGLE]]... [--wl C] [--ww W]\n"
               "               [--drag X,Y:X,Y[:X,Y...]] [--anonymous] (-o OUT.png | --show S)\n");
  return 1;
}

// Builds a scan format around the separator, "%dx%d%c" for 'x'. The extra %c detects trailing
// text: "640x480" converts two items and passes, "640x480a" converts three and "640" one, so both
// fail. The outputs may have been written even when it fails.
bool ParsePair(const char* s, char sep, int* a, int* b) {
  char tail = 0;
  char fmt[16];
  std::snprintf(fmt, sizeof fmt, "%%d%c%%d%%c", sep);
  return std::sscanf(s, fmt, a, b, &tail) == 2;
}

// Negative values of show, width and height mean "not given". Each mode then picks its own default
// size, and a negative show selects writing a file over showing a window.
struct Options {
  std::string mode;
  std::string kind;
  std::string out;
  double show = -1;
  int width = -1, height = -1;
  int cursor_mode = 0;
  bool at_given = false;
  int at_x = 0, at_y = 0;
  std::string series;
  std::vector<std::string> files;
  bool mosaic = false;
  std::vector<RoiInfo> rois;
  bool have_wl = false, have_ww = false;
  double wl = 0, ww = 0;
  std::vector<Point> drag;
  bool anonymous = false;
};

// "rect|circle,mm|px,CX,CY,W,H[,ANGLE]"
bool ParseRoi(const std::string& text, RoiInfo* roi) {
  std::vector<std::string> parts;
  std::string cur;
  // The added comma closes the last field, so no extra push is needed after the loop. Empty fields
  // are kept as empty strings and are refused by the checks below.
  for (char c : text + ",") {
    if (c == ',') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Six fields come without an angle, seven with one: "rect,mm,0,0,20,10" has six.
  if (parts.size() != 6 && parts.size() != 7) return false;
  if (parts[0] == "rect") {
    roi->m_shape = RoiInfo::kShapeRectangle;
  } else if (parts[0] == "circle") {
    roi->m_shape = RoiInfo::kShapeCircle;
  } else {
    return false;
  }
  if (parts[1] != "mm" && parts[1] != "px") return false;
  // One unit word sets both the centre and the size; the two cannot be given in different units
  // here.
  roi->m_centerUnit = roi->m_sizeUnit = parts[1] == "px" ? RoiInfo::kUnitPixel : RoiInfo::kUnitMillimetre;
  // Fields 2 to 6 land in v[0] to v[4]. With six fields v[4] is never written and the angle stays
  // 0.
  double v[5] = {0, 0, 0, 0, 0};
  for (size_t i = 2; i < parts.size(); ++i) {
    char* end = nullptr;
    v[i - 2] = std::strtod(parts[i].c_str(), &end);
    // The test for an empty field is needed because strtod on "" leaves end at the terminator,
    // which would otherwise pass as the number 0.
    if (parts[i].empty() || *end != 0) return false;
  }
  roi->m_centerX = v[0];
  roi->m_centerY = v[1];
  roi->m_width = v[2];
  roi->m_height = v[3];
  roi->m_angle = v[4];
  return true;
}

// Splits at the colons, so "10,10:50,40" appends the points (10,10) and (50,40). The loop
// condition allows start to equal the length, which turns a trailing colon into an empty piece
// that ParsePair refuses.
bool ParseDrag(const std::string& text, std::vector<Point>* out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    Point p;
    if (!ParsePair(text.substr(start, end - start).c_str(), ',', &p.x, &p.y)) return false;
    out->push_back(p);
    start = end + 1;
  }
  // A drag needs a point to press at and at least one to move to.
  return out->size() >= 2;
}

bool Save(const plat::gfx::Surface& s, const std::string& path) {
  if (!plat::gfx::WritePng(s, path)) {
    std::fprintf(stderr, "render_view: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Shows the window and ends the event loop after the given seconds.
void RunLoop(Window& w, double seconds) {
  w.Show(true);
  // Only queues the timer, 2.5 seconds becoming 2500 ms. The event loop itself is started
  // afterwards by main through app.Run(), and App::Quit ends it.
  w.After(static_cast<unsigned>(seconds * 1000), [] { App::Quit(0); });
}

// ---- dialog

DialogTemplate SampleTemplate() {
  DialogTemplate t;
  t.width = 300;
  t.height = 190;
  t.caption = "試験項目の選択 - Quintara";
  t.style = kDialogCaption;
  // SampleDialog looks these controls up by number, so an id changed here must also be changed in
  // OnInitDialog and OnCommand.
  t.controls = {
      {1015, ControlKind::Static, "装置名:", Rect{8, 10, 60, 20}, 0},
      {1011, ControlKind::Edit, "CTスキャナ 表示ソフト 第1号機", Rect{62, 8, 200, 22}, kCtlReadOnly},
      {1016, ControlKind::Static, "試験分類:", Rect{8, 30, 60, 40}, 0},
      {1013, ControlKind::ComboBox, "", Rect{62, 28, 200, 100}, 0},
      {1020, ControlKind::CheckBox, "匿名で表示する", Rect{210, 8, 292, 20}, 0},
      {1021, ControlKind::RadioButton, "ヘリカル", Rect{210, 28, 292, 40}, 0},
      {1030, ControlKind::GroupBox, "測定結果", Rect{6, 46, 294, 160}, 0},
      {1031, ControlKind::ReportList, "", Rect{12, 58, 288, 154}, 0},
      {1001, ControlKind::Button, "OK", Rect{180, 166, 234, 182}, 0},
      {1002, ControlKind::Button, "キャンセル", Rect{240, 166, 294, 182}, 0},
  };
  return t;
}

class SampleDialog : public Dialog {
 public:
  SampleDialog() : Dialog(SampleTemplate()) {}
  bool OnInitDialog() override {
    // The lookups are tested for null, so a control taken out of the template leaves its part
    // unfilled instead of stopping the dialog.
    if (auto* c = GetItemAs<ComboBox>(1013)) {
      for (const char* s : {"受入試験", "不変性試験", "準受入試験"}) c->AddString(s);
      // Index 1 is the second string added, so the combo box opens on "不変性試験".
      c->SetCurSel(1);
    }
    if (auto* b = GetItem(1020)) b->SetCheck(1);
    if (auto* l = GetItemAs<ReportList>(1031)) {
      l->InsertColumn(0, "項目", 170);
      l->InsertColumn(1, "測定値", 110, 1);
      l->InsertColumn(2, "判定", 80, 2);
      const char* rows[][3] = {{"ノイズ (SD)", "4.01", "合格"},
                               {"平均CT値・均一性", "0.35", "合格"},
                               {"スライス厚 (アキシャル)", "4.98 mm", "合格"},
                               {"空間分解能 (MTF 50%)", "0.62 lp/mm", "要確認"}};
      // InsertItem makes the row and fills column 0; the other two columns can only be set once
      // the row exists.
      for (int i = 0; i < 4; ++i) {
        l->InsertItem(i, rows[i][0]);
        l->SetItemText(i, 1, rows[i][1]);
        l->SetItemText(i, 2, rows[i][2]);
      }
      // The second argument holds the new state and the third the bits to change, so row 2 becomes
      // both selected and focused.
      l->SetItemState(2, kLvisSelected | kLvisFocused, kLvisSelected | kLvisFocused);
      l->SetSortMark(0, true);
    }
    return true;
  }
  void OnCommand(int id, int code) override {
    // Either button ends the event loop, so a dialog opened with --show can be closed before its
    // time is up.
    if (code == kBnClicked && (id == 1001 || id == 1002)) App::Quit(0);
  }
};

// Each mode builds its view into the session; then the view is written
// (offscreen) or shown while the event loop runs.
struct Session {
  // Member order matters because destruction runs in reverse. The image canvas goes before its
  // dialog and before the containers and controller it points to, the graph goes before its
  // dialog, and the canvas before its top window. Keep users below what they use.
  Window top;
  Canvas canvas;
  std::unique_ptr<SampleDialog> sample;
  std::unique_ptr<Dialog> graph_dialog;
  std::unique_ptr<Graph> graph;
  // Not owned: points at one of the windows held in this session. Every mode sets it before
  // returning 0, since main dereferences it for --show.
  Window* shown = nullptr;
  PlaneImageContainer planes;
  RoiInfoContainer rois;
  VisualizationController controller;
  std::unique_ptr<Dialog> image_dialog;
  ImageCanvas image;
  // Filled by the mode when a file is to be written; if it is still empty at the end, main exits
  // with 3.
  std::unique_ptr<plat::gfx::Surface> picture;
};

int RunDialog(const Options& o, Session& s) {
  s.sample = std::make_unique<SampleDialog>();
  if (!s.sample->CreateModeless(nullptr)) {
    std::fprintf(stderr, "render_view: the dialog could not be made\n");
    return 3;
  }
  s.shown = s.sample.get();
  // Captured only when a file is wanted; with --show the window is drawn by the event loop
  // instead.
  if (o.show < 0) s.picture = s.sample->CaptureClient();
  return 0;
}

// ---- canvas

int RunCanvas(const Options& o, Session& s) {
  Canvas& canvas = s.canvas;
  Window& top = s.top;
  const int w = o.width > 0 ? o.width : 320;
  const int h = o.height > 0 ? o.height : 240;
  if (!top.Create(nullptr, Rect{0, 0, w, h}, 0) ||
      !canvas.Create(&top, Rect{0, 0, w, h}, kStyleVisible | kStyleDblClks)) {
    std::fprintf(stderr, "render_view: the canvas could not be made\n");
    return 3;
  }
  // Must be set before the mouse move below, which is handled under this cursor mode.
  canvas.m_cursor_mode = o.cursor_mode;
  // Calls the handler directly, without going through the event queue, so its effect is complete
  // when the cursor counter is printed.
  if (o.at_given) canvas.OnMouseMove(0, Point{o.at_x, o.at_y});
  std::printf("cursor=%d\n", CursorCounter());
  s.shown = &top;
  const plat::gfx::BitmapHeader* hdr = canvas.m_back_buffer.GetHeader();
  if (hdr == nullptr) return 3;
  // The surface is made from the back buffer's own header, so both have the same geometry and the
  // pixels can be copied in one block of ByteSize bytes.
  s.picture = plat::gfx::Surface::Create(hdr);
  if (!s.picture) return 3;
  std::memcpy(s.picture->Bits(), canvas.m_back_buffer.GetBits(),
              static_cast<size_t>(s.picture->ByteSize()));
  return 0;
}

// ---- graph

bool ReadSeries(const std::string& path, std::vector<GraphPoints>* out) {
  // Each line holds one "x y" pair and a blank line ends a series. The points gather in cur, which
  // is moved to the output list by copying and then cleared.
  std::ifstream f(path);
  if (!f) return false;
  std::string line;
  GraphPoints cur;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    double x, y;
    // Only the first two numbers count: "1 2 3" gives the point (1,2), and the rest of the line is
    // ignored.
    if (is >> x >> y) {
      cur.emplace_back(x, y);
    } else if (line.find_first_not_of(" \t\r") == std::string::npos) {
      // The test for an empty series makes several blank lines in a row act as a single separator.
      if (!cur.empty()) out->push_back(cur);
      cur.clear();
    } else {
      std::fprintf(stderr, "render_view: not an \"x y\" line: %s\n", line.c_str());
      return false;
    }
  }
  // Stores the last series when the file does not end with a blank line. A file with only blank
  // lines gives success and no series.
  if (!cur.empty()) out->push_back(cur);
  return true;
}

// Stands in when no --series file is given: four curves for the slice graph, one for the other.
std::vector<GraphPoints> ExampleSeries(bool slice) {
  std::vector<GraphPoints> out;
  if (slice) {
    // Four normalised slice profiles of 5 mm nominal width.
    for (int k = 0; k < 4; ++k) {
      GraphPoints p;
      // The curves differ slightly so that they can be told apart: k = 0 gives sigma 2.1 and
      // centre -0.15, k = 3 gives 2.25 and 0.15. A Gaussian's full width at half maximum is about
      // 2.355 sigma, so the widths run from about 4.95 to 5.30.
      const double sigma = 2.1 + 0.05 * k, centre = 0.1 * (k - 1.5);
      for (int i = 0; i <= 40; ++i) {
        // 41 points, from -7.0 at i = 0 to 7.0 at i = 40.
        const double x = -7.0 + 0.35 * i;
        p.emplace_back(x, std::exp(-0.5 * std::pow((x - centre) / sigma, 2)));
      }
      out.push_back(p);
    }
  } else {
    GraphPoints p;
    for (int i = 0; i <= 40; ++i) {
      const double f = 0.05 * i;
      // Starts at 1 for f = 0 and falls to one half near f = 0.458, which is 0.55 times the square
      // root of ln 2. The points reach f = 2.0, beyond the x range of 1.5 that RunGraph sets.
      p.emplace_back(f, std::exp(-std::pow(f / 0.55, 2)));
    }
    out.push_back(p);
  }
  return out;
}

int RunGraph(const Options& o, Session& s) {
  const bool slice = o.kind == "slice";
  std::vector<GraphPoints> series;
  if (!o.series.empty()) {
    if (!ReadSeries(o.series, &series)) {
      std::fprintf(stderr, "render_view: cannot read %s\n", o.series.c_str());
      return 2;
    }
  } else {
    series = ExampleSeries(slice);
  }
  const int w = o.width > 0 ? o.width : 480;
  const int h = o.height > 0 ? o.height : 320;
  // The template supplies the picture control under the id that Graph draws into. Its sizes are
  // placeholders, replaced by the Move calls below.
  DialogTemplate t{100, 100, "グラフ - Quintara", "MS UI Gothic", 9, kDialogCaption,
                   {{Graph::kPlotControlId, ControlKind::Picture, "グラフ用", Rect{0, 0, 50, 50}, 0}}};
  s.graph_dialog = std::make_unique<Dialog>(t);
  Dialog& d = *s.graph_dialog;
  if (!d.CreateModeless(nullptr)) return 3;
  // Leaves a border of 10 around the plot: a plot 480 wide sits at x = 10 in a dialog 500 wide.
  d.Move(0, 0, w + 20, h + 20);
  Window* plot = d.GetItem(Graph::kPlotControlId);
  plot->Move(10, 10, w, h);
  std::unique_ptr<Graph>& g = s.graph;
  if (slice) {
    g = std::make_unique<GraphSliceThickness>(&d);
    g->m_legend_shown = 1;
  } else {
    g = std::make_unique<GraphSpatialResolution>(&d);
    g->m_x_min = 0;
    g->m_x_max = 1.5;
  }
  for (size_t i = 0; i < series.size(); ++i) {
    g->AddDataByColorIndex(series[i], 0, static_cast<int>(i), -1, "", 0x00FF00, 0xFF0000,
                           0x0000FF);
  }
  std::vector<TextRecord> texts;
  // Recording has to be switched on before Redraw, because the texts are collected as the graph is
  // drawn.
  g->RecordTexts(&texts);
  if (o.show >= 0) d.Show(true);
  g->Redraw();
  Rect r;
  g->GetPlotMargin(&r);
  std::printf("plot=%d,%d,%d,%d\n", r.left, r.top, r.right, r.bottom);
  for (const TextRecord& tr : texts) {
    // The recorded text is in code page 932 and is converted so that the printed lines are UTF-8.
    std::printf("text=%d,%d,%s\n", tr.x, tr.y, plat::Cp932ToUtf8(tr.text).c_str());
  }
  // The graph lives on in the session while texts ends with this function, so the pointer must be
  // taken back before returning.
  g->RecordTexts(nullptr);
  s.shown = &d;
  // Captures the plot control alone, so the PNG has the requested size without the dialog's
  // border.
  if (o.show < 0) s.picture = plot->CaptureClient();
  return 0;
}

// ---- image

bool LoadPlane(const std::string& path, const Options& o, PlaneImageContainer* planes) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // A file that could not be opened has its fail bit set without end of file, and is refused here.
  if (!in.good() && !in.eof()) return false;
  // The upper limit keeps the cast to the decoder's int length below from overflowing.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFFu) return false;
  RawImage raw;
  DicomLoader loader;
  if (!loader.DecodeDicomData(&raw, reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int>(bytes.size()))) {
    return false;
  }
  auto* plane = new PlaneImage();
  plane->CopyFromRawImage(raw);
  // As the pages make their planes: the default window when the file's
  // first window is empty.
  plane->EnsureWindowCount(1);
  const int selected = plane->m_currentWindowIndex;
  if (selected >= 0 && selected < static_cast<int>(plane->m_windowList.size()) &&
      plane->m_windowList[selected]->m_center == 0.0 &&
      plane->m_windowList[selected]->m_width == 0.0) {
    plane->ResetDefaultWindow();
  }
  // Comes after the default window so that --wl and --ww win, each on its own. The same values go
  // into every file's plane.
  if (o.have_wl) plane->m_windowList[0]->m_center = o.wl;
  if (o.have_ww) plane->m_windowList[0]->m_width = o.ww;
  planes->AddPlaneImage(plane);
  return true;
}

// Loads all files into one container, wires the canvas to it, replays the drag if there is one,
// waits for the delayed redraw to settle and only then captures. One undecodable file ends the run
// with 2.
int RunImage(const Options& o, Session& s) {
  for (const std::string& f : o.files) {
    if (!LoadPlane(f, o, &s.planes)) {
      std::fprintf(stderr, "render_view: %s: not a decodable DICOM image\n", f.c_str());
      return 2;
    }
  }
  for (const RoiInfo& r : o.rois) s.rois.AddRoiInfo(r);
  const int w = o.width > 0 ? o.width : 512;
  const int h = o.height > 0 ? o.height : 512;
  s.controller.SetPlaneImageContainer(&s.planes);
  s.controller.SetAllPlanes(true);
  // Relies on main having refused an empty file list, as the result is used without a null check.
  PlaneImage* first = s.planes.GetPlaneImageByIndex(0);
  s.controller.SetCurrentPlaneId(first->m_planeImageId);
  DialogTemplate t{100, 100, "画像 - Quintara", "MS UI Gothic", 9, kDialogCaption, {}};
  s.image_dialog = std::make_unique<Dialog>(t);
  if (!s.image_dialog->CreateModeless(nullptr)) return 3;
  s.image_dialog->Move(0, 0, w, h);
  ImageCanvas& c = s.image;
  // The canvas keeps plain pointers into the session, and they are set before CreateView and
  // Redraw so that the first drawing already has its data.
  c.m_visualization_controller = &s.controller;
  c.m_roi_info_container = &s.rois;
  c.m_mosaic = o.mosaic ? 1 : 0;
  c.m_anonymous = o.anonymous ? 1 : 0;
  c.m_planeImageId = first->m_planeImageId;
  if (!c.CreateView(s.image_dialog.get(), Rect{0, 0, w, h})) return 3;
  c.Redraw();
  if (!o.drag.empty()) {
    // Replays the points as a real drag would arrive: press at the first, move through the rest
    // with the button flag set, release at the last with the flag cleared. For "10,10:50,40" the
    // press is at (10,10), the move and the release at (50,40).
    c.OnLButtonDown(kMkLButton, o.drag.front());
    for (size_t i = 1; i < o.drag.size(); ++i) c.OnMouseMove(kMkLButton, o.drag[i]);
    c.OnLButtonUp(0, o.drag.back());
  }
  // Until no canvas message is pending: the merged redraw runs 50 ms after
  // its delivery, then its repaint is posted.
  auto now_ms = [] {
    // The monotonic clock keeps the wait below from being stretched or cut by a change of the
    // system time.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
  };
  const double start = now_ms();
  // Runs for at least 120 ms, longer than the 50 ms merge delay, so that a state that is still
  // idle at the start does not end the wait too soon. It goes on while a redraw is pending but
  // gives up after 10 seconds, so a canvas that never settles cannot hang the tool.
  do {
    App::ProcessEvents();
    usleep(5000);
  } while ((c.m_redraw_state != kRedrawIdle || now_ms() - start < 120) &&
           now_ms() - start < 10000);
  // The state can turn idle with the repaint still posted; this last pass delivers it before the
  // capture.
  App::ProcessEvents();
  s.shown = s.image_dialog.get();
  std::vector<TextRecord> texts;
  // Recording brackets the capture, so the overlay texts come from the same drawing as the
  // picture. It is switched off again because the canvas outlives the local vector.
  c.RecordOverlay(&texts);
  if (o.show < 0) s.picture = c.CaptureClient();
  c.RecordOverlay(nullptr);
  // The window is read after the drag, so the printed values include any change the drag made to
  // the current plane.
  PlaneImage* current = s.planes.GetPlaneImage(s.controller.GetCurrentPlaneId());
  if (current != nullptr && !current->m_windowList.empty()) {
    std::printf("wl=%.6f ww=%.6f\n", current->m_windowList[0]->m_center,
                current->m_windowList[0]->m_width);
  }
  for (const TextRecord& tr : texts) {
    std::printf("text=%d,%d,%s\n", tr.x, tr.y, plat::Cp932ToUtf8(tr.text).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  Options o;
  o.mode = argv[1];
  int i = 2;
  if (o.mode == "graph") {
    if (argc < 3) return Usage();
    o.kind = argv[2];
    if (o.kind != "slice" && o.kind != "mtf") return Usage();
    i = 3;
  } else if (o.mode == "image") {
    // File names run up to the first argument that starts with '-'. A file whose name starts that
    // way has to be given with a path in front, such as ./-a.dcm.
    for (; i < argc && argv[i][0] != '-'; ++i) o.files.push_back(argv[i]);
    if (o.files.empty()) return Usage();
  } else if (o.mode != "dialog" && o.mode != "canvas") {
    return Usage();
  }
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    // Null for the last argument. An option that needs a value then matches no branch and ends in
    // Usage, as does an option given to the wrong mode.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "-o" && v) {
      o.out = v;
      ++i;
    } else if (a == "--show" && v) {
      char* end = nullptr;
      o.show = std::strtod(v, &end);
      // The form !(show >= 0) refuses NaN as well as negative numbers, which matters because a
      // negative show means "not given" everywhere else.
      if (*end != 0 || !(o.show >= 0)) return Usage();
      ++i;
    } else if (a == "--size" && v && o.mode != "dialog") {
      if (!ParsePair(v, 'x', &o.width, &o.height) || o.width <= 0 || o.height <= 0 ||
          o.width > 4096 || o.height > 4096) {
        return Usage();
      }
      ++i;
    } else if (a == "--mode" && v && o.mode == "canvas") {
      o.cursor_mode = std::atoi(v);
      ++i;
    } else if (a == "--at" && v && o.mode == "canvas") {
      if (!ParsePair(v, ',', &o.at_x, &o.at_y)) return Usage();
      o.at_given = true;
      ++i;
    } else if (a == "--mosaic" && o.mode == "image") {
      o.mosaic = true;
    } else if (a == "--anonymous" && o.mode == "image") {
      o.anonymous = true;
    } else if (a == "--roi" && v && o.mode == "image") {
      RoiInfo roi;
      if (!ParseRoi(v, &roi)) return Usage();
      o.rois.push_back(roi);
      ++i;
    } else if ((a == "--wl" || a == "--ww") && v && o.mode == "image") {
      char* end = nullptr;
      const double d = std::strtod(v, &end);
      // strtod also accepts "inf" and "nan", which are no use as a window centre or width.
      if (*end != 0 || !std::isfinite(d)) return Usage();
      (a == "--wl" ? o.wl : o.ww) = d;
      (a == "--wl" ? o.have_wl : o.have_ww) = true;
      ++i;
    } else if (a == "--drag" && v && o.mode == "image") {
      if (!ParseDrag(v, &o.drag)) return Usage();
      ++i;
    } else if (a == "--series" && v && o.mode == "graph") {
      o.series = v;
      ++i;
    } else {
      return Usage();
    }
  }
  // Exactly one of -o and --show must be given. With neither, both sides are true; with both, both
  // are false; either way they are equal and the call is refused.
  if (o.out.empty() == (o.show < 0)) return Usage();
  // Drawn offscreen unless a window is to be shown.
  if (o.show < 0) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Both variables must be set before App is constructed, since Qt reads them when the application
  // starts. The platform is forced, while the last argument 0 here keeps a font DPI the user has
  // already set.
  setenv("QT_FONT_DPI", "96", 0);
  App app(argc, argv);
  if (!App::FontInstalled()) {
    std::fprintf(stderr, "render_view: the fonts IPAPGothic and IPAGothic are not installed\n");
    return 3;
  }
  // Declared after app so that it is destroyed first: its windows must be gone before the
  // application object is.
  Session session;
  int rc = 0;
  if (o.mode == "dialog") {
    rc = RunDialog(o, session);
  } else if (o.mode == "canvas") {
    rc = RunCanvas(o, session);
  } else if (o.mode == "image") {
    rc = RunImage(o, session);
  } else {
    rc = RunGraph(o, session);
  }
  // Puts the printed lines out now, before the event loop holds the program for the --show time.
  std::fflush(stdout);
  if (rc != 0) return rc;
  if (o.show >= 0) {
    RunLoop(*session.shown, o.show);
    return app.Run();
  }
  // A missing picture and a failed write both give exit code 3.
  return session.picture && Save(*session.picture, o.out) ? 0 : 3;
}
