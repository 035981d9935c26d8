// Fuzzes the whole image decode: the element walk, the attribute copy (LUT
// sequences, palette, windows, geometry) and the pixel decoders, then reads
// back what a decoded image offers its users (every LUT entry, the default
// window, every frame sample).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dicom/image/DicomLoader.h"
#include "dicom/image/RawImage.h"
#include "dicom/parse/DicomDictionary.h"

namespace {

volatile int g_sink;

void ReadLuts(const RawImageLutList& list) {
  for (const auto& lut : list) {
    for (int k = 0; k < lut->m_dataCount; ++k) g_sink = g_sink + lut->GetDataAt(k);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BuildDicomDictionary();
  if (size == 0 || size > (1u << 24)) return 0;
  // An exact-size copy, so that a read past the end is caught.
  std::vector<uint8_t> buffer(data, data + size);
  RawImage image;
  DicomLoader loader;
  const bool ok = loader.DecodeDicomData(&image, buffer.data(), static_cast<int>(buffer.size()));
  // The status names a reason exactly when the decode failed.
  if (ok != (loader.GetStatus() == DicomDecodeStatus::kOk)) __builtin_trap();
  ReadLuts(image.m_modalityLutList);
  ReadLuts(image.m_voiLutList);
  ReadLuts(image.m_paletteList);
  if (!ok) return 0;
  image.ResetDefaultWindow();
  const uint8_t* p = image.GetData();
  const int64_t bytes = image.GetByteCount();
  if (p == nullptr || bytes <= 0) __builtin_trap();  // a decoded image has its pixels
  int sum = 0;
  for (int64_t i = 0; i < bytes; ++i) sum += p[i];
  g_sink = sum;
  return 0;
}
