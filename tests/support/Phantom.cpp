#include "tests/support/Phantom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/PlaneImage.h"
#include "core/StringHelper.h"
#include "dicom/RawImage.h"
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

double SliceProfile::Value(double z) const {
  const double peak = RawProfile(*this, 0.0);
  return peak > 0.0 ? RawProfile(*this, z) / peak : 0.0;
}

double SliceProfile::FullWidthAt(double level) const {
  // The profile falls monotonically from 0 outwards.
  double lo = 0.0;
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

std::vector<int16_t> RenderPixels(const PhantomSpec& spec) {
  const int w = spec.columns;
  const int h = spec.rows;
  std::vector<int16_t> pixels(static_cast<size_t>(w) * h);
  GaussianNoise noise(spec.noiseSeed);
  const double xc = (w - 1) / 2.0;
  const double yc = (h - 1) / 2.0;
  for (int r = 0; r < h; ++r) {
    const double y = (yc - r) * spec.pixelSize;
    for (int c = 0; c < w; ++c) {
      const double x = (c - xc) * spec.pixelSize;
      double v = spec.background;
      const bool inDisc = spec.discRadius > 0.0 && x * x + y * y <= spec.discRadius * spec.discRadius;
      if (inDisc) v = spec.discValue;
      for (const Plateau& p : spec.plateaus) {
        const double dx = x - p.x;
        const double dy = y - p.y;
        if (dx * dx + dy * dy <= p.radius * p.radius) v = p.value;
      }
      for (const Band& b : spec.bands) {
        const double across = (b.vertical ? x : y) - b.offset;
        const double along = b.vertical ? y : x;
        if (std::fabs(along) <= b.halfLength) {
          v += b.amplitude * b.profile.Value(across / b.stretch);
        }
      }
      for (const Wire& wire : spec.wires) {
        const double dx = x - wire.x;
        const double dy = y - wire.y;
        v += wire.amplitude * std::exp(-(dx * dx + dy * dy) / (2.0 * wire.sigma * wire.sigma));
      }
      if (spec.noiseSigma > 0.0) v += noise.Next(spec.noiseSigma);
      const int64_t q = RoundHalfAwayFromZero(v);
      pixels[static_cast<size_t>(r) * w + c] =
          static_cast<int16_t>(std::clamp<int64_t>(q, -1024, 3071));
    }
  }
  return pixels;
}

std::unique_ptr<RawImage> MakeRawImage(const PhantomSpec& spec) {
  auto image = std::make_unique<RawImage>();
  const std::vector<int16_t> pixels = RenderPixels(spec);
  uint8_t* data = image->Allocate(2 /* Int16 */, spec.columns, spec.rows, 1);
  if (data == nullptr) return nullptr;
  std::copy(pixels.begin(), pixels.end(), reinterpret_cast<int16_t*>(data));
  const auto [mn, mx] = std::minmax_element(pixels.begin(), pixels.end());
  image->SetMinPixelValue(*mn);
  image->SetMaxPixelValue(*mx);

  image->m_sopClassIndex = 10;       // CT Image Storage
  image->m_transferSyntaxCode = 2;   // explicit VR little endian
  image->m_modality = "CT";
  image->m_columns = spec.columns;
  image->m_rows = spec.rows;
  image->m_bitsAllocated = 16;
  image->m_bitsStored = 12;
  image->m_highBit = 11;
  image->m_pixelRepresentation = 0;
  image->m_photometricCode = 1;  // MONOCHROME2
  image->m_rescaleIntercept = -1024.0;
  image->m_rescaleSlope = 1.0;
  image->m_pixelSpacing[0] = image->m_pixelSpacing[1] = spec.pixelSize;
  image->m_pixelSize[0] = image->m_pixelSize[1] = spec.pixelSize;
  image->m_fieldOfView[0] = spec.columns * spec.pixelSize;
  image->m_fieldOfView[1] = spec.rows * spec.pixelSize;
  image->m_reconstructionDiameter = image->m_fieldOfView[0];
  image->m_sliceLocation = spec.sliceLocation;
  image->m_sliceThickness = spec.sliceThickness;
  image->m_instanceNumber = spec.instanceNumber;
  image->m_patientPosition = "HFS";
  const double position[3] = {spec.tablePositionX - (spec.columns - 1) / 2.0 * spec.pixelSize,
                              spec.tablePositionY - (spec.rows - 1) / 2.0 * spec.pixelSize,
                              spec.imagePositionZ};
  image->SetImagePosition(position);
  const double orientation[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
  image->SetImageOrientation(orientation);
  image->UpdateImageCenterPosition();
  image->EnsureWindowCount(1);
  image->m_windowList[0]->m_center = spec.windowCenter;
  image->m_windowList[0]->m_width = spec.windowWidth;
  image->m_currentWindowIndex = 0;
  return image;
}

std::unique_ptr<PlaneImage> MakePlaneImage(const PhantomSpec& spec) {
  std::unique_ptr<RawImage> raw = MakeRawImage(spec);
  if (!raw) return nullptr;
  auto plane = std::make_unique<PlaneImage>();
  plane->CopyFromRawImage(*raw);
  return plane;
}

namespace {

std::string Decimal(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

std::string MakeCtDicomFile(const PhantomSpec& spec) {
  const std::vector<int16_t> pixels = RenderPixels(spec);
  std::string bytes;
  bytes.reserve(pixels.size() * 2);
  for (int16_t hu : pixels) {
    const uint16_t stored = static_cast<uint16_t>(hu + 1024);
    bytes.push_back(static_cast<char>(stored & 0xFF));
    bytes.push_back(static_cast<char>(stored >> 8));
  }
  const double ps = spec.pixelSize;
  const double px = spec.tablePositionX - (spec.columns - 1) / 2.0 * ps;
  const double py = spec.tablePositionY - (spec.rows - 1) / 2.0 * ps;
  const std::string instanceUid = "2.25.314159265358979.1." + std::to_string(spec.instanceNumber);

  DicomWriter w(DicomWriter::kExplicitLittle);
  w.Text(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL")
      .Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage)
      .Text(0x0008, 0x0018, "UI", instanceUid)
      .Text(0x0008, 0x0020, "DA", "20240501")
      .Text(0x0008, 0x0030, "TM", "100203")
      .Text(0x0008, 0x0060, "CS", "CT")
      .Text(0x0008, 0x0070, "LO", "PHANTOM MAKER")
      .Text(0x0010, 0x0010, "PN", "PHANTOM")
      .Text(0x0010, 0x0020, "LO", "QC")
      .Text(0x0018, 0x0050, "DS", Decimal(spec.sliceThickness))
      .Text(0x0018, 0x0060, "DS", "120")
      .Text(0x0018, 0x1100, "DS", Decimal(spec.columns * ps))
      .Text(0x0018, 0x5100, "CS", "HFS")
      .Text(0x0020, 0x000D, "UI", "2.25.314159265358979.2")
      .Text(0x0020, 0x000E, "UI", "2.25.314159265358979.3")
      .Text(0x0020, 0x0011, "IS", "1")
      .Text(0x0020, 0x0013, "IS", std::to_string(spec.instanceNumber))
      .Text(0x0020, 0x0032, "DS",
            Decimal(px) + "\\" + Decimal(py) + "\\" + Decimal(spec.imagePositionZ))
      .Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0")
      .Text(0x0020, 0x1041, "DS", Decimal(spec.sliceLocation))
      .UInt16(0x0028, 0x0002, 1)
      .Text(0x0028, 0x0004, "CS", "MONOCHROME2")
      .UInt16(0x0028, 0x0010, static_cast<uint16_t>(spec.rows))
      .UInt16(0x0028, 0x0011, static_cast<uint16_t>(spec.columns))
      .Text(0x0028, 0x0030, "DS", Decimal(ps) + "\\" + Decimal(ps))
      .UInt16(0x0028, 0x0100, 16)
      .UInt16(0x0028, 0x0101, 12)
      .UInt16(0x0028, 0x0102, 11)
      .UInt16(0x0028, 0x0103, 0)
      .Text(0x0028, 0x1050, "DS", Decimal(spec.windowCenter))
      .Text(0x0028, 0x1051, "DS", Decimal(spec.windowWidth))
      .Text(0x0028, 0x1052, "DS", "-1024")
      .Text(0x0028, 0x1053, "DS", "1")
      .PixelData(bytes);
  return w.File();
}

std::vector<PhantomSpec> MakeHelicalSeries(const HelicalSeries& series, const PhantomSpec& base) {
  std::vector<PhantomSpec> planes;
  const double centreIndex = (series.count - 1) / 2.0;
  for (int k = 0; k < series.count; ++k) {
    PhantomSpec spec = base;
    const double z = (k - centreIndex) * series.spacing + series.zOffset;
    Plateau coin;
    coin.radius = series.radius;
    coin.value = base.discValue + series.contrast * series.profile.Value(z);
    spec.plateaus.push_back(coin);
    spec.sliceLocation = (k - centreIndex) * series.spacing;
    spec.imagePositionZ = spec.sliceLocation;
    spec.instanceNumber = k + 1;
    planes.push_back(spec);
  }
  return planes;
}

}  // namespace phantom
