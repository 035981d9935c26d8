// load FILE [--pgm OUT.pgm]: decodes the image as the application does and
// prints key=value lines (attributes, derived geometry, the first window,
// the value range of the first frame); with --pgm also writes the first
// frame as an 8-bit PGM windowed by that window (a colour image as a PPM).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "dicom/image/DicomLoader.h"
#include "dicom/parse/DicomValueHelper.h"
#include "platform/sys/debug_output.h"
#include "tools/dicom_probe/ProbeCommands.h"

namespace probe {

namespace {

// Ten significant digits without trailing zeros: 0.5 prints as 0.5 and 400.0 as 400.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

void Print(const char* key, const std::string& value) {
  std::printf("%s=%s\n", key, value.c_str());
}

// Collects the loader's error and warning lines so that a refusal can say
// why.
class ErrorLines {
 public:
  // The sink belongs to the whole process and holds this object's address, so the object must stay
  // in place until the destructor removes the sink.
  ErrorLines() {
    plat::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (line.find("[ERROR]") != std::string_view::npos ||
          line.find("[WARNING]") != std::string_view::npos) {
        // A view does not own its text, so the line is copied before it is kept.
        std::string text(line);
        while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(0, 1);
        m_lines.push_back(text);
      }
    });
  }
  // Installs an empty sink and does not bring back an earlier one, so two of these objects must
  // not overlap.
  ~ErrorLines() { plat::SetDebugOutputSink({}); }
  // Puts a line break and two spaces before each matching line, so the result can follow a message
  // directly. It is empty when nothing matched, which RunLoad uses as its test for warnings.
  std::string Joined(std::string_view tag) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    for (const auto& l : m_lines)
      if (l.find(tag) != std::string::npos) out += "\n  " + l;
    return out;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// The value range of the first frame, padding excluded: the first frame is
// decoded again on its own.
bool FirstFrameRange(const std::vector<uint8_t>& data, int& minimum, int& maximum) {
  RawImage image;
  DicomLoader loader;
  TagAddressMap map;
  DicomTinyDecoder decoder;
  if (decoder.DecodeDataSet(data.data(), data.size(), map) <= 0) return false;
  if (!loader.DecodeDicomSummary(&image, decoder, map)) return false;
  // The frame count has to change between the two steps: the summary sets it from the file, and
  // the pixel step then decodes a single frame.
  image.m_numberOfFrames = 1;
  if (!loader.DecodePixelData(&image, decoder, map)) return false;
  minimum = image.GetMinPixelValue();
  maximum = image.GetMaxPixelValue();
  return true;
}

// Writes a binary PPM for colour and a binary PGM otherwise; center and width matter for grey
// images alone. On failure reason is filled and the result is false.
bool WriteImage(const RawImage& image, double center, double width, const std::string& path,
                std::string& reason) {
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  const bool colour = image.GetPixelType() == PixelType::Rgb24;
  // The file is closed on each return path. The deleter does not run for a null pointer, so a
  // failed open needs no special care.
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!out) {
    reason = "cannot write " + path;
    return false;
  }
  std::fprintf(out.get(), "%s\n%d %d\n255\n", colour ? "P6" : "P5", w, h);
  // Widened before multiplying, so a large image does not overflow int.
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> bytes;
  if (colour) {
    bytes.resize(count * 3);
    const uint8_t* p = image.GetData();
    for (size_t i = 0; i < count; ++i) {  // stored blue, green, red
      bytes[3 * i] = p[3 * i + 2];
      bytes[3 * i + 1] = p[3 * i + 1];
      bytes[3 * i + 2] = p[3 * i];
    }
  } else {
    bytes.resize(count);
    const bool isSigned = image.GetPixelType() == PixelType::Int16;
    // In MONOCHROME1 the lowest value is the brightest, so the grey is turned round after
    // windowing.
    const bool invert = image.m_photometricCode == kMonochrome1;
    // Linear window: the centre maps to mid grey, the width spans 0..255.
    const double low = center - 0.5 - (width - 1.0) / 2.0;
    // For centre 40 and width 400, low is 40 - 0.5 - 199.5 = -160 and span is 399. A value of -160
    // becomes 0, 40 becomes 128 and 239 becomes 255. The lower limit of 1 keeps a width of 1 from
    // dividing by zero.
    const double span = std::max(width - 1.0, 1.0);
    for (size_t i = 0; i < count; ++i) {
      // The pixel data is a byte pointer to 16-bit values, and the sign must follow the pixel
      // type: the bits of -1 would read as 65535 unsigned.
      const double v = isSigned ? reinterpret_cast<const int16_t*>(image.GetData())[i]
                                : reinterpret_cast<const uint16_t*>(image.GetData())[i];
      double g = (v - low) / span * 255.0;
      // Values outside the window are cut off before the cast, which would otherwise wrap them to
      // an unrelated grey.
      g = std::clamp(g, 0.0, 255.0);
      uint8_t grey = static_cast<uint8_t>(std::lround(g));
      bytes[i] = invert ? static_cast<uint8_t>(255 - grey) : grey;
    }
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) {
    reason = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

// Decodes first and prints afterwards, so a refused file leaves standard output empty. Failures go
// through Fail, which gives exit code 2.
int RunLoad(const Args& args) {
  std::string file, pgm;
  for (size_t i = 0; i < args.size(); ++i) {
    // A last --pgm without a path falls through to the usage message, as do a second file name and
    // unknown options.
    if (args[i] == "--pgm" && i + 1 < args.size())
      pgm = args[++i];
    else if (file.empty() && args[i].rfind("--", 0) != 0)
      file = args[i];
    else
      return Fail("usage: dicom_probe load FILE [--pgm OUT.pgm]");
  }
  if (file.empty()) return Fail("usage: dicom_probe load FILE [--pgm OUT.pgm]");
  std::vector<uint8_t> data;
  std::string reason;
  if (!ReadWholeFile(file, data, reason)) return Fail(reason);
  // The loader takes the length as an int, so the size is checked before the cast below.
  if (data.size() > static_cast<size_t>(INT_MAX)) return Fail(file + " is too large");

  RawImage image;
  DicomLoader loader;
  bool loaded = false;
  std::string errors, warnings;
  {
    // The block limits the sink to the decoding. The lines are copied into strings because the log
    // is gone after it.
    ErrorLines log;
    loaded = loader.DecodeDicomData(&image, data.data(), static_cast<int>(data.size()));
    errors = log.Joined("[ERROR]");
    warnings = log.Joined("[WARNING]");
  }
  if (!loaded) {
    // The loader's reason first, then its log lines for the detail.
    std::string why = GetDicomDecodeStatusText(loader.GetStatus());
    const int ts = image.m_transferSyntaxCode;
    const std::string uid = GetTransferSyntaxUid(ts);
    // The UID is added just for a compressed image, where the syntax is the reason for the
    // refusal.
    if (loader.GetStatus() == DicomDecodeStatus::kCompressed && !uid.empty())
      why += " (transfer syntax " + uid + ")";
    return Fail("cannot decode " + file + ": " + why + errors);
  }
  // What the loader let pass with a warning (an unusable rescale slope, a
  // negative spacing) is shown too: the values below are the sound ones.
  if (!warnings.empty()) std::fprintf(stderr, "dicom_probe: warnings:%s\n", warnings.c_str());

  int minimum = image.GetMinPixelValue(), maximum = image.GetMaxPixelValue();
  // The minimum and maximum printed below describe the first frame, the one --pgm writes. If the
  // second decoding fails, the values of the whole image stay.
  if (image.m_numberOfFrames > 1) FirstFrameRange(data, minimum, maximum);

  int columns = 0, rows = 0;
  image.GetImageSize(columns, rows);
  const RawImageWindow& window = *image.m_windowList.front();
  Print("rows", std::to_string(rows));
  Print("columns", std::to_string(columns));
  Print("frames", std::to_string(image.m_numberOfFrames));
  Print("bits_allocated", std::to_string(image.m_bitsAllocated));
  Print("bits_stored", std::to_string(image.m_bitsStored));
  Print("high_bit", std::to_string(image.m_highBit));
  Print("pixel_representation", std::to_string(image.m_pixelRepresentation));
  Print("photometric", std::to_string(image.m_photometricCode));
  Print("rescale_slope", Number(image.m_rescaleSlope));
  Print("rescale_intercept", Number(image.m_rescaleIntercept));
  // The backslash is the separator DICOM uses between the values of one attribute.
  Print("pixel_spacing", Number(image.GetPixelSpacingAt(0)) + "\\" +
                             Number(image.GetPixelSpacingAt(1)));
  Print("reconstruction_diameter", Number(image.GetReconstructionDiameter()));
  Print("pixel_size_x", Number(image.GetPixelSizeAt(0)));
  Print("pixel_size_y", Number(image.GetPixelSizeAt(1)));
  Print("fov", Number(image.GetFieldOfViewAt(0)) + "\\" + Number(image.GetFieldOfViewAt(1)));
  Print("window_center", Number(window.m_center));
  Print("window_width", Number(window.m_width));
  Print("windows", std::to_string(image.m_windowList.size()));
  Print("transfer_syntax", GetTransferSyntaxUid(image.m_transferSyntaxCode));
  Print("transfer_syntax_code", std::to_string(image.m_transferSyntaxCode));
  Print("sop_class", GetSopClassUid(image.m_sopClassIndex));
  Print("modality", image.m_modality);
  Print("pixel_type", std::to_string(static_cast<int>(image.GetPixelType())));
  if (image.GetPixelType() != PixelType::Rgb24) {
    // INT_MAX and INT_MIN left in place mean that no pixel was counted, so the value is printed
    // empty instead of as a huge number.
    Print("min", minimum == INT_MAX ? std::string() : std::to_string(minimum));
    Print("max", maximum == INT_MIN ? std::string() : std::to_string(maximum));
  }

  if (!pgm.empty()) {
    // The file's window; without one (width below 1) the value range.
    double center = window.m_center, width = window.m_width;
    if (width < 1.0) {
      // A scratch image carries the sample format and the range, so the default window can be
      // worked out without changing the image or its own window. The range must be set before
      // ResetDefaultWindow, which derives the window from it.
      RawImage range;
      range.m_bitsAllocated = image.m_bitsAllocated;
      range.m_pixelRepresentation = image.m_pixelRepresentation;
      range.SetMinPixelValue(minimum);
      range.SetMaxPixelValue(maximum);
      range.ResetDefaultWindow();
      center = range.m_windowList[0]->m_center;
      width = range.m_windowList[0]->m_width;
    }
    // Shows the window really used, which differs from window_center and window_width when the
    // value range stepped in. It is printed before the write, so it appears even if that fails.
    Print("pgm_window", Number(center) + "\\" + Number(width));
    if (!WriteImage(image, center, width, pgm, reason)) return Fail(reason);
  }
  return 0;
}

}  // namespace probe
