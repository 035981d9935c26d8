// render_plane FILE OUT.png [--wl C --ww W] [--view WxH] [--zoom Z]
//
// Loads one DICOM file as the application does, makes its display plane,
// resamples and windows it as an image view would (bilinear, or area
// averaged when reduced; the file's first window or the one given) and
// writes the display bitmap as a PNG file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/PlaneImage.h"
#include "analysis/PlaneImageContainer.h"
#include "analysis/VisualizationController.h"
#include "dicom/image/DicomLoader.h"
#include "dicom/image/RawImage.h"
#include "platform/gfx/png_codec.h"
#include "platform/gfx/surface.h"

namespace {

// Returning 1 lets every refused argument end the program with "return Usage()". Later stages use
// other exit codes: 2 when the input cannot be read or decoded, 3 when no PNG was written.
int Usage() {
  std::fprintf(stderr,
               "usage: render_plane FILE OUT.png [--wl C --ww W] [--view WxH] [--zoom Z]\n");
  return 1;
}

// The whole text must be a number: "40" passes, "40x" fails because strtod stops at the x, and an
// empty text fails because nothing was consumed. The value is overwritten even on failure, so
// callers must drop it when this returns false.
bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// Takes forms such as "512x256" or "512X256". Both sides must lie in 1..16384, which also makes
// the casts from long to int lossless. The outputs are written only on success.
bool ParseSize(const char* text, int* w, int* h) {
  char* end = nullptr;
  const long a = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  const long b = std::strtol(second, &end, 10);
  if (end == second || *end != '\0' || a < 1 || b < 1 || a > 16384 || b > 16384) return false;
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}

// Writes the bitmap it is handed.
class PngWriter : public IVisualizationControllerNotify {
 public:
  explicit PngWriter(std::string path) : m_path(std::move(path)) {}

  // CreateDisplayImage is given this object and the method returns nothing, so the outcome is left
  // in m_written and m_message for main to read.
  void NotifyRedrawImage(int planeId, const DisplayBitmapHeader* header,
                         const FrameBuffer* pixels) override {
    if (planeId == 0 || header == nullptr || pixels == nullptr) {
      m_message = "no bitmap could be made";
      return;
    }
    // The cast relies on DisplayBitmapHeader and plat::gfx::BitmapHeader having the same layout; a
    // change to one must be made in the other.
    auto surface =
        plat::gfx::Surface::Create(reinterpret_cast<const plat::gfx::BitmapHeader*>(header));
    if (!surface) {
      m_message = "no drawing surface for the bitmap";
      return;
    }
    const int w = header->biWidth;
    // The height is expected in its negative, top-down form, so a biHeight of -480 gives 480 rows
    // with the first row at the top.
    const int h = -header->biHeight;
    const uint8_t* words = pixels->GetData();
    // Rows are copied one at a time because the surface may pad its rows, while the source is
    // packed at w * 4 bytes per row. Row 2 of a 100 pixel wide bitmap therefore starts at source
    // byte 800.
    for (int y = 0; y < h; ++y) {
      std::memcpy(surface->Bits() + y * surface->Stride(), words + static_cast<size_t>(y) * w * 4,
                  static_cast<size_t>(w) * 4);
    }
    if (!plat::gfx::WritePng(*surface, m_path)) {
      m_message = "cannot write " + m_path;
      return;
    }
    m_written = true;
  }

  // Stays false until WritePng has succeeded; every earlier exit sets m_message instead.
  bool m_written = false;
  std::string m_message;

 private:
  std::string m_path;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string input = argv[1];
  const std::string output = argv[2];
  bool haveCenter = false, haveWidth = false;
  double center = 0.0, width = 0.0, zoom = 1.0;
  int viewWidth = 0, viewHeight = 0;
  // Every option takes a value, so each turn consumes two arguments and a trailing option without
  // its value is refused.
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--wl") {
      if (!ParseNumber(value, &center)) return Usage();
      haveCenter = true;
    } else if (option == "--ww") {
      if (!ParseNumber(value, &width)) return Usage();
      haveWidth = true;
    } else if (option == "--view") {
      if (!ParseSize(value, &viewWidth, &viewHeight)) return Usage();
    } else if (option == "--zoom") {
      // Written as !(zoom > 0.0) so that NaN is refused along with zero and negative numbers.
      if (!ParseNumber(value, &zoom) || !(zoom > 0.0) || zoom > 1000.0) return Usage();
    } else {
      return Usage();
    }
  }

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", input.c_str());
    return 2;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // The decoder takes its length as an int, so anything above 0x7FFFFFFF bytes must stop here
  // before the cast.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFFu) {
    std::fprintf(stderr, "%s: empty or too large\n", input.c_str());
    return 2;
  }
  RawImage raw;
  DicomLoader loader;
  if (!loader.DecodeDicomData(&raw, reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int>(bytes.size()))) {
    std::fprintf(stderr, "%s: not a decodable DICOM image\n", input.c_str());
    return 2;
  }

  PlaneImageContainer planes;
  PlaneImage* plane = new PlaneImage();
  plane->CopyFromRawImage(raw);
  // Entry 0 of the window list is indexed below without a check, so this call has to come first.
  plane->EnsureWindowCount(1);
  const int selected = plane->m_currentWindowIndex;
  // A centre and width that are both 0 count as "no window in the file" and are replaced by the
  // default. A window with only one of them 0 is kept.
  if (selected >= 0 && selected < static_cast<int>(plane->m_windowList.size()) &&
      plane->m_windowList[selected]->m_center == 0.0 &&
      plane->m_windowList[selected]->m_width == 0.0) {
    plane->ResetDefaultWindow();
  }
  // Applied after the default has been chosen so that the command line wins. With only one option
  // given, the other value stays as loaded; index 0 is then selected because it is the entry
  // edited here.
  if (haveCenter) plane->m_windowList[0]->m_center = center;
  if (haveWidth) plane->m_windowList[0]->m_width = width;
  plane->m_currentWindowIndex = 0;

  int W = 0, H = 0;
  plane->GetImageSize(W, H);
  // ParseSize refuses 0, so a width of 0 can only mean that --view was not given; the view then
  // takes the image's own size.
  if (viewWidth == 0) {
    viewWidth = W;
    viewHeight = H;
  }
  const int view[2] = {viewWidth, viewHeight};
  plane->FitDisplayFieldOfView(view);
  double fov[2];
  plane->GetViewFieldOfView(fov);
  // Zoom narrows the fitted field of view instead of scaling pixels: with a zoom of 2, a field 300
  // wide becomes 150 and fills the same view. This must follow FitDisplayFieldOfView, which
  // supplies the field being divided.
  fov[0] /= zoom;
  fov[1] /= zoom;
  plane->SetViewFieldOfView(fov);

  const int id = planes.AddPlaneImage(plane);
  VisualizationController controller;
  controller.SetPlaneImageContainer(&planes);
  controller.SetCurrentPlaneId(id);
  PngWriter writer(output);
  controller.CreateDisplayImage(id, 0, viewWidth, viewHeight, &writer);
  // The notification is the only report of success, so a writer that was never called also ends
  // here, with an empty message.
  if (!writer.m_written) {
    std::fprintf(stderr, "%s\n", writer.m_message.c_str());
    return 3;
  }
  double pixelSize[2];
  plane->GetPixelSize(pixelSize);
  std::printf("image=%dx%d pixel=%.4fx%.4f window=%.1f/%.1f view=%dx%d view_fov=%.2fx%.2f "
              "min=%d max=%d out=%s\n",
              W, H, pixelSize[0], pixelSize[1], plane->m_windowList[0]->m_center,
              plane->m_windowList[0]->m_width, viewWidth, viewHeight, fov[0], fov[1],
              plane->GetMinPixelValue(), plane->GetMaxPixelValue(), output.c_str());
  return 0;
}
