// Loading and decoding one 512 x 512 16-bit CT image held in memory: the
// element walk, the attributes and the rescaled pixels, as every analysis
// does for each of its images.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dicom/image/DicomLoader.h"

namespace {

// A minimal explicit VR writer, enough for one CT image.
class Writer {
 public:
  explicit Writer(bool bigEndian) : m_big(bigEndian) {}
  // DICOM values have an even length. An odd one gets a NUL for UI and a space otherwise, so "5.0"
  // is stored as four bytes; the header is written after that and counts the padding.
  void Text(uint16_t g, uint16_t e, const char* vr, std::string v, bool meta = false) {
    if (v.size() & 1) v.push_back(vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ');
    Header(g, e, vr, static_cast<uint32_t>(v.size()), meta);
    m_out += v;
  }
  void Us(uint16_t g, uint16_t e, uint16_t v) {
    Header(g, e, "US", 2, false);
    U16(v, m_big);
  }
  void Pixels(const std::vector<uint16_t>& samples) {
    Header(0x7FE0, 0x0010, "OW", static_cast<uint32_t>(samples.size() * 2), false);
    for (uint16_t s : samples) U16(s, m_big);
  }
  // A DICOM file begins with a preamble of 128 bytes and the mark DICM, ahead of the first
  // element.
  std::string File() const { return std::string(128, '\0') + "DICM" + m_out; }

 private:
  void U16(uint16_t v, bool big) {
    // The bytes are placed by shifts, so the result does not depend on the machine: 0x1234 gives
    // 12 34 in big endian and 34 12 in little endian.
    m_out += static_cast<char>(big ? v >> 8 : v & 0xFF);
    m_out += static_cast<char>(big ? v & 0xFF : v >> 8);
  }
  void U32(uint32_t v, bool big) {
    // Orders the two halves here and the bytes within each half in U16. The pixel length
    // 0x00080000 becomes 00 00 08 00 in little endian.
    U16(static_cast<uint16_t>(big ? v >> 16 : v & 0xFFFF), big);
    U16(static_cast<uint16_t>(big ? v & 0xFFFF : v >> 16), big);
  }
  void Header(uint16_t g, uint16_t e, const char* vr, uint32_t length, bool meta) {
    // The file meta group is little endian whatever the order of the rest.
    const bool big = m_big && !meta;
    U16(g, big);
    U16(e, big);
    m_out += vr;
    // In explicit VR, OW has two reserved bytes and a 32-bit length, 12 bytes of header in all.
    // The other types written here have a 16-bit length and 8 bytes, so their values must stay
    // below 64 KB.
    if (vr[0] == 'O') {
      U16(0, big);
      U32(length, big);
    } else {
      U16(static_cast<uint16_t>(length), big);
    }
  }
  bool m_big;
  std::string m_out;
};

// A water phantom in air: unsigned 12-bit data with intercept -1024 (signed
// output), or signed 16-bit data without rescale.
std::string MakeCt(bool bigEndian, bool signedData) {
  // Elements are appended as they are called, so the calls below have to stay in ascending tag
  // order.
  Writer w(bigEndian);
  // Must agree with the byte order given to the writer, since a reader takes the order of the
  // following elements from here.
  w.Text(0x0002, 0x0010, "UI", bigEndian ? "1.2.840.10008.1.2.2" : "1.2.840.10008.1.2.1", true);
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
  w.Text(0x0008, 0x0060, "CS", "CT");
  w.Text(0x0010, 0x0010, "PN", "Phantom^Water");
  w.Text(0x0018, 0x0050, "DS", "5.0");
  w.Text(0x0018, 0x1100, "DS", "250");
  w.Text(0x0018, 0x5100, "CS", "HFS");
  w.Text(0x0020, 0x0032, "DS", "-125\\-125\\0");
  w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  w.Us(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Us(0x0028, 0x0010, 512);
  w.Us(0x0028, 0x0011, 512);
  w.Text(0x0028, 0x0030, "DS", "0.48828125\\0.48828125");
  w.Us(0x0028, 0x0100, 16);
  w.Us(0x0028, 0x0101, signedData ? 16 : 12);
  // The high bit is the number of stored bits less one: 11 for 12 bits, 15 for 16.
  w.Us(0x0028, 0x0102, signedData ? 15 : 11);
  w.Us(0x0028, 0x0103, signedData ? 1 : 0);
  w.Text(0x0028, 0x1050, "DS", "40\\300");
  w.Text(0x0028, 0x1051, "DS", "400\\1500");
  w.Text(0x0028, 0x1052, "DS", signedData ? "0" : "-1024");
  w.Text(0x0028, 0x1053, "DS", "1");
  std::vector<uint16_t> samples(512 * 512);
  // A fixed seed, so each run decodes the same bytes.
  uint32_t noise = 12345;
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      noise = noise * 1103515245u + 12345u;
      // The remainder 0 to 20 is moved to -10 to 10.
      const int jitter = static_cast<int>((noise >> 16) % 21) - 10;
      const bool inside = (x - 255.5) * (x - 255.5) + (y - 255.5) * (y - 255.5) < 200.0 * 200.0;
      const int hu = (inside ? 0 : -1000) + jitter;
      // With the offset, air lies between 14 and 34 and water between 1014 and 1034, so unsigned
      // samples are not negative and fit 12 bits. Signed samples keep their two's complement
      // pattern: -1000 is stored as 64536.
      samples[static_cast<size_t>(y) * 512 + x] =
          static_cast<uint16_t>(signedData ? hu : hu + 1024);
    }
  }
  w.Pixels(samples);
  return w.File();
}

// The file is built before the timed loop, so only the decoding counts. Image and loader are new
// in each pass, which includes their set-up and the pixel memory in the time.
void Decode(benchmark::State& state, bool bigEndian, bool signedData) {
  const std::string file = MakeCt(bigEndian, signedData);
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  for (auto _ : state) {
    RawImage image;
    DicomLoader loader;
    if (!loader.DecodeDicomData(&image, bytes.data(), static_cast<int>(bytes.size()))) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.GetData());
  }
  // The rate refers to the size of the whole file, header elements included.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

void BM_DecodeCt512Unsigned12LittleEndian(benchmark::State& state) { Decode(state, false, false); }
void BM_DecodeCt512Signed16LittleEndian(benchmark::State& state) { Decode(state, false, true); }
// The same image as the first case in the other byte order, so the difference between the two
// shows what the order costs.
void BM_DecodeCt512Unsigned12BigEndian(benchmark::State& state) { Decode(state, true, false); }

}  // namespace

BENCHMARK(BM_DecodeCt512Unsigned12LittleEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCt512Signed16LittleEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCt512Unsigned12BigEndian)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
