// The text overlay of the image canvas: white text with a black outline in
// the four corners, and the series and image lines of the further mosaic
// cells. Numbers are written the C way; the texts stay in the program's code
// page and are handed to the window layer as they are (the process locale
// is never touched).
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/views/ImageCanvas.h"
#include "core/StringHelper.h"
#include "dicom/parse/DicomValueHelper.h"
#include "platform/sys/codepage.h"

using plat::ui::Rect;

namespace {

// A line of more than 511 characters is cut there.
std::string CutLine(const std::string& s) {
  // Counts characters, not bytes: a lead byte and its successor are one, so the cut never splits a
  // double-byte character. 511 such characters keep 1022 bytes. A lead byte at the very end counts
  // alone, which keeps i within the string.
  size_t chars = 0, i = 0;
  while (i < s.size() && chars < 511) {
    i += (plat::IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    ++chars;
  }
  return s.substr(0, i);
}

// A double as an int, truncated or rounded; false when it is no int.
bool ToInt(double v, bool round, int* out) {
  if (!std::isfinite(v)) return false;
  // The range is tested after rounding or truncation, so 2147483647.9 still passes when truncated.
  // Truncation gives 40 for 40.7 and -40 for -40.7; rounding gives 120 for 119.6.
  const double r = round ? static_cast<double>(RoundHalfAwayFromZero(v)) : std::trunc(v);
  if (r < -2147483648.0 || r > 2147483647.0) return false;
  *out = static_cast<int>(r);
  return true;
}

// The frame index counts from 0 and is shown from 1: instance 12 with index 2 of 10 frames gives
// "Img: 12  (3/10)". An image with a single frame has no counter.
std::string ImageLine(const PlaneImage& plane) {
  std::string s = "Img: " + std::to_string(plane.GetInstanceNumber());
  if (plane.m_numberOfFrames >= 2) {
    s += "  (" + std::to_string(plane.GetFrameIndex() + 1) + "/" +
         std::to_string(plane.m_numberOfFrames) + ")";
  }
  return s;
}

}  // namespace

// Measures the font selected at the moment, so DrawOverlay has to select its font before any line
// is placed.
int ImageCanvas::LineHeight(MemDC& dc) { return dc.GetTextMetrics().height; }

void ImageCanvas::OverlayLine(MemDC& dc, int x, int y, const std::string& text, unsigned align) {
  dc.OutlinedText(x, y, CutLine(text), plat::gfx::Rgb(0, 0, 0), 1, align);
}

// Sets up font, colour and recording for the helpers below, which rely on them, and puts all three
// back at the end. OnPaint calls it last, while it holds the image lock.
void ImageCanvas::DrawOverlay(MemDC& dc) {
  PlaneImageContainer* planes = Planes();
  if (planes == nullptr || planes->GetCount() == 0) return;
  PlaneImage* plane = planes->GetPlaneImage(m_planeImageId);
  if (plane == nullptr) return;
  const Rect client = GetClientRect();
  // The text grows with the view: a client height of 800 gives -20. Below 40 pixels the division
  // gives 0, which in the Windows font convention would ask for a default size, so -1 is used.
  int height = -(client.Height() / 40);
  if (height == 0) height = -1;
  const plat::ui::Font old_font = dc.SelectFont(plat::ui::Font{"MS Shell Dlg", height, 400, false});
  const plat::ui::Colour old_colour = dc.SetTextColor(plat::gfx::Rgb(255, 255, 255));
  dc.RecordTexts(m_overlay_records);
  DrawImageInfo(dc, plane);
  if (plane->m_sopClassIndex == kSopClassCtImage) DrawScanCondition(dc, plane);
  if (m_mosaic == 1) {
    const int k = planes->GetPlaneImageIndex(m_planeImageId);
    const int n = std::min(planes->GetCount(), 4);
    // Starts at 1 because DrawImageInfo has already written the texts of the first cell.
    for (int i = 1; k >= 0 && i < n; ++i) {
      PlaneImage* cell = planes->GetPlaneImageByIndex(k + i);
      if (cell == nullptr) break;
      DrawSubImageInfo(dc, cell, i);
    }
  }
  // Ends the recording, so that the context keeps no pointer to the caller's list.
  dc.RecordTexts(nullptr);
  dc.SetTextColor(old_colour);
  dc.SelectFont(old_font);
}

// Fills the two upper corners downwards and the lower right one upwards, each line in a fixed slot
// counted in line heights. With the far flags, x and y name the right and bottom edge of the text.
void ImageCanvas::DrawImageInfo(MemDC& dc, PlaneImage* plane) {
  const Rect c = GetClientRect();
  const int R = c.right, B = c.bottom;
  const unsigned near = 0, far_x = plat::ui::kDtRight, far_y = plat::ui::kDtBottom;
  int h = LineHeight(dc);
  OverlayLine(dc, 0, 0, plane->GetStudyDateText() + " " + plane->GetStudyTimeText(), near);
  h = LineHeight(dc);
  OverlayLine(dc, 0, h, "Std: " + plane->GetStudyId(), near);
  h = LineHeight(dc);
  OverlayLine(dc, 0, 2 * h, "Ser: " + std::to_string(plane->GetSeriesNumber()), near);
  h = LineHeight(dc);
  OverlayLine(dc, 0, 3 * h, ImageLine(*plane), near);
  h = LineHeight(dc);
  // Rows come first, so the text reads height x width.
  OverlayLine(dc, 0, 4 * h,
              "Image Size: " + std::to_string(plane->m_rows) + " x " +
                  std::to_string(plane->m_columns),
              near);
  h = LineHeight(dc);
  OverlayLine(dc, R, 0, "ID: " + plane->GetPatientId(), far_x);
  h = LineHeight(dc);
  OverlayLine(dc, R, h,
              m_anonymous != 0 ? std::string("Anonymous")
                               : FormatPersonName(plane->GetPatientName().c_str()),
              far_x);
  // The selected window entry; with an index outside the list, or values
  // that are no integer, the lines are left out.
  const int index = plane->m_currentWindowIndex;
  const RawImageWindow* window =
      index >= 0 && index < static_cast<int>(plane->m_windowList.size())
          ? plane->m_windowList[index].get()
          : nullptr;
  int wl = 0, ww = 0;
  // Truncated, not rounded: a centre of 40.7 shows as 40.
  if (window != nullptr && ToInt(window->m_center, false, &wl)) {
    h = LineHeight(dc);
    OverlayLine(dc, R, B, "WL: " + std::to_string(wl), far_x | far_y);
  }
  if (window != nullptr && ToInt(window->m_width, false, &ww)) {
    h = LineHeight(dc);
    // The slot does not depend on whether the WL line was drawn; a line left out leaves a gap and
    // the others stay where they are.
    OverlayLine(dc, R, B - h, "WW: " + std::to_string(ww), far_x | far_y);
  }
  h = LineHeight(dc);
  OverlayLine(dc, R, B - 2 * h, plane->GetBodyPartExamined(), far_x | far_y);
  h = LineHeight(dc);
  OverlayLine(dc, R, B - 3 * h, plane->GetPatientPosition(), far_x | far_y);
}

// Stacks the scan values upwards from the lower left corner, in the font set by DrawOverlay, which
// calls this for CT images only.
void ImageCanvas::DrawScanCondition(MemDC& dc, PlaneImage* plane) {
  const int B = GetClientRect().bottom;
  const unsigned far_y = plat::ui::kDtBottom;
  int h = LineHeight(dc);
  // DICOM gives the exposure time in milliseconds, so 750 is shown as 0.750 seconds.
  OverlayLine(dc, 0, B, FormatFixed(plane->GetExposureTime() / 1000.0, 3) + " [sec]", far_y);
  h = LineHeight(dc);
  OverlayLine(dc, 0, B - h, std::to_string(plane->GetXRayTubeCurrent()) + " [mA]", far_y);
  int kvp = 0;
  // Rounded here, so 119.6 reads 120. A value that is no int leaves its slot empty.
  if (ToInt(plane->GetKvp(), true, &kvp)) {
    h = LineHeight(dc);
    OverlayLine(dc, 0, B - 2 * h, std::to_string(kvp) + " [kVp]", far_y);
  }
  h = LineHeight(dc);
  OverlayLine(dc, 0, B - 3 * h, "Loc: " + FormatFixed(plane->GetSliceLocation(), 3) + " [mm]", far_y);
  h = LineHeight(dc);
  OverlayLine(dc, 0, B - 4 * h, "Thk: " + FormatFixed(plane->GetSliceThickness(), 3) + " [mm]", far_y);
  h = LineHeight(dc);
  OverlayLine(dc, 0, B - 5 * h, "FOV: " + FormatFixed(plane->GetReconstructionDiameter(), 3) + " [mm]",
              far_y);
}

void ImageCanvas::DrawSubImageInfo(MemDC& dc, PlaneImage* plane, int cell) {
  const Rect c = GetClientRect();
  // The same halves as in RedrawMosaic, so the texts start where the cell's picture does; a view
  // width of 801 puts cells 1 and 3 at 400.
  const int x = c.left + ((cell == 1 || cell == 3) ? m_view_width / 2 : 0);
  const int y = c.top + ((cell == 2 || cell == 3) ? m_view_height / 2 : 0);
  int h = LineHeight(dc);
  // Slots 2 and 3 are those of the series and image lines in the first cell, so the lines stand
  // level across the mosaic.
  OverlayLine(dc, x, y + 2 * h, "Ser: " + std::to_string(plane->GetSeriesNumber()), 0);
  h = LineHeight(dc);
  OverlayLine(dc, x, y + 3 * h, ImageLine(*plane), 0);
}
