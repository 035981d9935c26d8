/*
 * Renders synthetic CT images from a PhantomRecipe and packs the pixels into the forms the tests
 * use. RenderPixels is the common source: MakeRawImage and MakeCtDicomFile both start from it, so
 * an image in memory and a file from one recipe hold the same CT numbers. MakePlaneImage goes
 * through MakeRawImage, while MakeHelicalSeries only returns recipes to render one by one. Each
 * rendering seeds its own noise generator, so results repeat.
 */
#include "tests/support/Phantom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/PlaneImage.h"
#include "core/StringHelper.h"
#include "dicom/image/RawImage.h"
#include "tests/support/DicomWriter.h"

namespace phantom {

// --- noise -------------------------------------------------------------------

GaussianNoise::GaussianNoise(uint32_t seed) {
  m_state[0] = seed;
  for (int i = 1; i < 624; ++i) {
    m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + static_cast<uint32_t>(i);
  }
}

uint32_t GaussianNoise::NextWord() {
  if (m_index >= 624) {
    // The block is renewed in place, so the order of i matters: from i = 227 on, (i + 397) % 624
    // wraps round to words already renewed in this pass, and the last step takes low bits from the
    // new word 0.
    for (int i = 0; i < 624; ++i) {
      const uint32_t y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % 624] & 0x7FFFFFFFu);
      m_state[i] = m_state[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    m_index = 0;
  }
  uint32_t y = m_state[m_index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

double GaussianNoise::Next(double sigma) {
  const double u1 = (static_cast<double>(NextWord()) + 1.0) / 4294967296.0;
  const double u2 = static_cast<double>(NextWord()) / 4294967296.0;
  return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// --- slice profile -------------------------------------------------------------

namespace {

double RawProfile(const SliceProfile& p, double z) {
  const double half = p.width / 2.0;
  if (p.sigma <= 0.0) return std::fabs(z) <= half ? 1.0 : 0.0;
  const double s = std::sqrt(2.0) * p.sigma;
  return 0.5 * (std::erf((z + half) / s) - std::erf((z - half) / s));
}

}  // namespace

// The raw peak falls below 1 when the blur is wide against the rectangle, hence the division. A
// zero width with a positive sigma has peak 0 and gives 0 everywhere.
double SliceProfile::Value(double z) const {
  const double peak = RawProfile(*this, 0.0);
  return peak > 0.0 ? RawProfile(*this, z) / peak : 0.0;
}

double SliceProfile::FullWidthAt(double level) const {
  // The profile falls monotonically from 0 outwards.
  double lo = 0.0;
  // The upper bound must lie where the profile is below the level: width 5 and sigma 0.6 give 2.5
  // + 12 + 1 = 15.5 mm, which 44 halvings bring under 1e-12. The cap of 200 ends the loop for huge
  // widths, where neighbouring doubles lie further apart than that.
  double hi = width / 2.0 + 20.0 * sigma + 1.0;
  for (int i = 0; i < 200 && hi - lo > 1e-12; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (Value(mid) > level) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo + hi;  // twice the half width
}

// --- rendering -------------------------------------------------------------------

std::vector<int16_t> RenderPixels(const PhantomRecipe& recipe) {
  const int w = recipe.columns;
  const int h = recipe.rows;
  std::vector<int16_t> pixels(static_cast<size_t>(w) * h);
  GaussianNoise noise(recipe.noiseSeed);
  // Pixel centres lie symmetrically about 0: 512 columns of 0.5 mm give xc = 255.5, so x runs from
  // -127.75 to 127.75 mm. Row 0 has the largest y.
  const double xc = (w - 1) / 2.0;
  const double yc = (h - 1) / 2.0;
  for (int r = 0; r < h; ++r) {
    const double y = (yc - r) * recipe.pixelSize;
    for (int c = 0; c < w; ++c) {
      const double x = (c - xc) * recipe.pixelSize;
      double v = recipe.background;
      const bool inDisc = recipe.discRadius > 0.0 && x * x + y * y <= recipe.discRadius * recipe.discRadius;
      if (inDisc) v = recipe.discValue;
      // Disc and plateaus replace the value, and where plateaus overlap the last in the list wins.
      // Bands and wires add to it, so they must come after.
      for (const Plateau& p : recipe.plateaus) {
        const double dx = x - p.x;
        const double dy = y - p.y;
        if (dx * dx + dy * dy <= p.radius * p.radius) v = p.value;
      }
      for (const Band& b : recipe.bands) {
        const double across = (b.vertical ? x : y) - b.offset;
        const double along = b.vertical ? y : x;
        if (std::fabs(along) <= b.halfLength) {
          v += b.amplitude * b.profile.Value(across / b.stretch);
        }
      }
      for (const Wire& wire : recipe.wires) {
        const double dx = x - wire.x;
        const double dy = y - wire.y;
        v += wire.amplitude * std::exp(-(dx * dx + dy * dy) / (2.0 * wire.sigma * wire.sigma));
      }
      if (recipe.noiseSigma > 0.0) v += noise.Next(recipe.noiseSigma);
      // The clamp comes before the narrowing to 16 bits, so a strong wire ends at 3071 instead of
      // wrapping. With the intercept of -1024, the range -1024 to 3071 is just what 12 stored bits
      // can hold.
      const int64_t q = RoundHalfAwayFromZero(v);
      pixels[static_cast<size_t>(r) * w + c] =
          static_cast<int16_t>(std::clamp<int64_t>(q, -1024, 3071));
    }
  }
  return pixels;
}

std::unique_ptr<RawImage> MakeRawImage(const PhantomRecipe& recipe) {
  auto image = std::make_unique<RawImage>();
  const std::vector<int16_t> pixels = RenderPixels(recipe);
  uint8_t* data = image->Allocate(2 /* Int16 */, recipe.columns, recipe.rows, 1);
  // Null is passed on to the caller, and MakePlaneImage hands it on in turn.
  if (data == nullptr) return nullptr;
  std::copy(pixels.begin(), pixels.end(), reinterpret_cast<int16_t*>(data));
  const auto [mn, mx] = std::minmax_element(pixels.begin(), pixels.end());
  image->SetMinPixelValue(*mn);
  image->SetMaxPixelValue(*mx);

  image->m_sopClassIndex = 10;       // CT Image Storage
  image->m_transferSyntaxCode = 2;   // explicit VR little endian
  image->m_modality = "CT";
  image->m_columns = recipe.columns;
  image->m_rows = recipe.rows;
  image->m_bitsAllocated = 16;
  image->m_bitsStored = 12;
  image->m_highBit = 11;
  image->m_pixelRepresentation = 0;
  image->m_photometricCode = 1;  // MONOCHROME2
  image->m_rescaleIntercept = -1024.0;
  image->m_rescaleSlope = 1.0;
  image->m_pixelSpacing[0] = image->m_pixelSpacing[1] = recipe.pixelSize;
  image->m_pixelSize[0] = image->m_pixelSize[1] = recipe.pixelSize;
  image->m_fieldOfView[0] = recipe.columns * recipe.pixelSize;
  image->m_fieldOfView[1] = recipe.rows * recipe.pixelSize;
  image->m_reconstructionDiameter = image->m_fieldOfView[0];
  image->m_sliceLocation = recipe.sliceLocation;
  image->m_sliceThickness = recipe.sliceThickness;
  image->m_instanceNumber = recipe.instanceNumber;
  image->m_patientPosition = "HFS";
  // The position is the centre of the top-left pixel: with the table at 0, 512 columns of 0.5 mm
  // give -511 / 2 * 0.5 = -127.75 mm.
  const double position[3] = {recipe.tablePositionX - (recipe.columns - 1) / 2.0 * recipe.pixelSize,
                              recipe.tablePositionY - (recipe.rows - 1) / 2.0 * recipe.pixelSize,
                              recipe.imagePositionZ};
  image->SetImagePosition(position);
  const double orientation[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
  image->SetImageOrientation(orientation);
  image->UpdateImageCenterPosition();
  image->EnsureWindowCount(1);
  image->m_windowList[0]->m_center = recipe.windowCenter;
  image->m_windowList[0]->m_width = recipe.windowWidth;
  image->m_currentWindowIndex = 0;
  return image;
}

std::unique_ptr<PlaneImage> MakePlaneImage(const PhantomRecipe& recipe) {
  std::unique_ptr<RawImage> raw = MakeRawImage(recipe);
  if (!raw) return nullptr;
  auto plane = std::make_unique<PlaneImage>();
  plane->CopyFromRawImage(*raw);
  return plane;
}

namespace {

// Six significant digits turn 0.48828125 into "0.488281", so a file can carry rounded geometry
// where MakeRawImage keeps the full double.
std::string Decimal(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

std::string MakeCtDicomFile(const PhantomRecipe& recipe) {
  const std::vector<int16_t> pixels = RenderPixels(recipe);
  std::string bytes;
  bytes.reserve(pixels.size() * 2);
  for (int16_t hu : pixels) {
    // The clamp in RenderPixels keeps the sum within 0 to 4095. Water at 0 HU is stored as 1024
    // and goes out low byte first, as 00 04.
    const uint16_t stored = static_cast<uint16_t>(hu + 1024);
    bytes.push_back(static_cast<char>(stored & 0xFF));
    bytes.push_back(static_cast<char>(stored >> 8));
  }
  const double ps = recipe.pixelSize;
  const double px = recipe.tablePositionX - (recipe.columns - 1) / 2.0 * ps;
  const double py = recipe.tablePositionY - (recipe.rows - 1) / 2.0 * ps;
  // The default UID uses the instance number even when hasInstanceNumber leaves that element out,
  // so separate images need different numbers.
  const std::string instanceUid = recipe.sopUid.empty()
                                      ? "2.25.314159265358979.1." + std::to_string(recipe.instanceNumber)
                                      : recipe.sopUid;
  auto optional = [](DicomWriter& w, uint16_t g, uint16_t e, const char* vr, const std::string& v) {
    if (!v.empty()) w.Text(g, e, vr, v);
  };

  // A DICOM data set lists its elements in ascending tag order, so a new element has to go in at
  // its place below.
  DicomWriter w(DicomWriter::kExplicitLittle);
  w.Text(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL")
      .Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage)
      .Text(0x0008, 0x0018, "UI", instanceUid)
      .Text(0x0008, 0x0020, "DA", "20240501")
      .Text(0x0008, 0x0030, "TM", "100203")
      .Text(0x0008, 0x0060, "CS", "CT");
  optional(w, 0x0008, 0x0070, "LO", recipe.manufacturer);
  optional(w, 0x0008, 0x1010, "SH", recipe.stationName);
  optional(w, 0x0008, 0x1090, "LO", recipe.modelName);
  w.Text(0x0010, 0x0010, "PN", "PHANTOM")
      .Text(0x0010, 0x0020, "LO", "QC")
      .Text(0x0018, 0x0050, "DS", Decimal(recipe.sliceThickness));
  optional(w, 0x0018, 0x0060, "DS", recipe.kv);
  w.Text(0x0018, 0x1100, "DS", Decimal(recipe.columns * ps));
  optional(w, 0x0018, 0x1150, "IS", recipe.exposureTime ? std::to_string(recipe.exposureTime) : "");
  optional(w, 0x0018, 0x1151, "IS", recipe.tubeCurrent ? std::to_string(recipe.tubeCurrent) : "");
  optional(w, 0x0018, 0x1210, "SH", recipe.kernel);
  optional(w, 0x0018, 0x5100, "CS", recipe.patientPosition);
  w.Text(0x0020, 0x000D, "UI", recipe.studyUid).Text(0x0020, 0x000E, "UI", recipe.seriesUid);
  optional(w, 0x0020, 0x0010, "SH", recipe.studyId);
  w.Text(0x0020, 0x0011, "IS", std::to_string(recipe.seriesNumber));
  if (recipe.hasInstanceNumber) w.Text(0x0020, 0x0013, "IS", std::to_string(recipe.instanceNumber));
  w.Text(0x0020, 0x0032, "DS",
         Decimal(px) + "\\" + Decimal(py) + "\\" + Decimal(recipe.imagePositionZ))
      .Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0")
      .Text(0x0020, 0x1041, "DS", Decimal(recipe.sliceLocation))
      .UInt16(0x0028, 0x0002, 1)
      .Text(0x0028, 0x0004, "CS", "MONOCHROME2")
      .UInt16(0x0028, 0x0010, static_cast<uint16_t>(recipe.rows))
      .UInt16(0x0028, 0x0011, static_cast<uint16_t>(recipe.columns))
      .Text(0x0028, 0x0030, "DS", Decimal(ps) + "\\" + Decimal(ps))
      .UInt16(0x0028, 0x0100, 16)
      .UInt16(0x0028, 0x0101, 12)
      .UInt16(0x0028, 0x0102, 11)
      .UInt16(0x0028, 0x0103, 0)
      .Text(0x0028, 0x1050, "DS", Decimal(recipe.windowCenter))
      .Text(0x0028, 0x1051, "DS", Decimal(recipe.windowWidth))
      .Text(0x0028, 0x1052, "DS", "-1024")
      .Text(0x0028, 0x1053, "DS", "1")
      .PixelData(bytes);
  return w.File();
}

std::vector<PhantomRecipe> MakeHelicalSeries(const HelicalSeries& series, const PhantomRecipe& base) {
  std::vector<PhantomRecipe> planes;
  const double centreIndex = (series.count - 1) / 2.0;
  for (int k = 0; k < series.count; ++k) {
    PhantomRecipe recipe = base;
    // With 41 planes the centre index is 20 and plane 0 lies at -10 mm. zOffset shifts only where
    // the profile is sampled: with 0.25 the middle plane still reports location 0 but shows the
    // coin's value at z = 0.25.
    const double z = (k - centreIndex) * series.spacing + series.zOffset;
    Plateau coin;
    coin.radius = series.radius;
    coin.value = base.discValue + series.contrast * series.profile.Value(z);
    // Added last, the coin covers any plateau of base that it overlaps.
    recipe.plateaus.push_back(coin);
    recipe.sliceLocation = (k - centreIndex) * series.spacing;
    recipe.imagePositionZ = recipe.sliceLocation;
    recipe.instanceNumber = k + 1;
    planes.push_back(recipe);
  }
  return planes;
}

}  // namespace phantom
