/*
 * Turns the bytes of a DICOM file into a RawImage: the data set is walked into a map of tag
 * addresses, the summary fields are copied from it, then uncompressed pixel data is decoded. The
 * order matters, because pixel decoding relies on the size, bit depth, rescale, palette and
 * modality tables that the summary step has stored in the image. Grey samples pass through a table
 * built once per image and end as 16-bit values; palette and RGB samples end as three bytes, blue
 * first. A false result leaves its reason in m_status.
 */
#include "dicom/image/DicomLoader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/DebugLog.h"
#include "core/Numeric.h"
#include "dicom/parse/DicomDictionary.h"
#include "dicom/parse/DicomElementReader.h"
#include "dicom/parse/DicomValueHelper.h"
#include "dicom/parse/FtpController.h"
QUINTARA_LOG_SOURCE("DicomLoader.cpp");
namespace {

// A text value is converted in a 512-byte working buffer: up to 511 bytes of
// a longer value are kept.
constexpr size_t kTextBufferSize = 512;

// Combining the bytes by hand makes the result independent of the host's byte order and of
// alignment: the bytes 01 00 read as 1 in little endian and as 256 in big endian.
uint16_t ReadWordAt(const uint8_t* p, bool bigEndian) {
  return bigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1])
                   : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The backslash-separated pieces of a value as (pointer, length) pairs.
struct Piece {
  // Points into the element's value, no copy: a piece is usable only as long as the file's bytes
  // are.
  const uint8_t* value;
  size_t length;
};

// GetDicomValueLengths supplies just the lengths; the start of each piece is summed up here with
// one byte added per backslash, so lengths 2 and 3 give pieces at offsets 0 and 3. An empty piece
// keeps its place, so that index i still means the i-th value. False means that the element was
// not found, and the list is then empty.
bool ReadPieces(const DicomElementReader& fields, uint32_t tag, std::vector<Piece>& pieces) {
  pieces.clear();
  const TagAddress* address = fields.FindValue(tag);
  if (address == nullptr) return false;
  std::vector<int> lengths;
  GetDicomValueLengths(lengths, address->value, address->length);
  size_t offset = 0;
  for (int length : lengths) {
    const size_t n = static_cast<size_t>(std::max(length, 0));
    if (offset + n > address->length) break;  // never past the value
    pieces.push_back({address->value + offset, n});
    offset += n + 1;  // the backslash
  }
  return true;
}

// The text of a value as the log shows it.
std::string ValueText(const DicomElementReader& fields, uint32_t tag) {
  std::string text;
  fields.ReadText(tag, text);
  return text;
}

std::string PieceText(const Piece& piece) {
  char converted[kTextBufferSize];
  // The limit of 511 bytes leaves room for the terminating zero that the conversion to a string on
  // return depends on.
  CopyDicomText(converted, piece.value, std::min(piece.length, kTextBufferSize - 1));
  return converted;
}

const char* const kSummaryName = "DicomLoader::DecodeDicomSummary";

// The three US values of a LUT descriptor: entry count (0 means 65536), first
// mapped value, bits per entry. False when the element is too short.
bool ReadDescriptor(const DicomTinyDecoder& decoder, const TagAddress& address, int& count,
                    int& first, int& bits) {
  if (address.value == nullptr || address.length == kUndefinedLength || address.length < 6)
    return false;
  count = ReadWordAt(address.value, decoder.bigEndian);
  if (count == 0) count = 65536;
  // Kept as an unsigned word even when the image is signed: 0xFC00 is stored as 64512.
  // BuildGreyMapping reads it again as signed where the pixels are.
  first = ReadWordAt(address.value + 2, decoder.bigEndian);
  bits = ReadWordAt(address.value + 4, decoder.bigEndian);
  return true;
}

// One colour of the palette: descriptor and data. Returns false only for a
// malformed descriptor; a colour without data is simply not added.
bool ReadPaletteEntry(RawImage* image, const DicomTinyDecoder& decoder, const TagAddressMap& map,
                      uint32_t descriptorTag, uint32_t dataTag, const char* name) {
  const TagAddress* descriptor = map.Find(descriptorTag);
  // Absence is no error here, because grey images have no palette. A palette image that lacks a
  // colour is refused later by DecodePalette, which insists on three entries.
  if (descriptor == nullptr) return true;
  int count = 0, first = 0, bits = 0;
  if (!ReadDescriptor(decoder, *descriptor, count, first, bits)) {
    DEBUG_LOG("[ERROR]", kSummaryName, "palette descriptor of %s is too short", name);
    return false;
  }
  const TagAddress* data = DicomElementReader(map, decoder.bigEndian).FindValue(dataTag);
  if (data == nullptr) return true;

  auto entry = std::make_unique<RawImageLut>();
  entry->m_name = name;
  entry->m_firstMappedValue = first;
  entry->m_bitsPerEntry = bits;
  entry->m_signed = 0;
  int n = 0;
  if (bits == 8) {
    // Data shorter than the descriptor says shortens the table and does not fail the image, unlike
    // in ReadLutSequence. The reduced number is stored as the entry count below, so that the last
    // entry looked up is one that exists.
    n = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(count), data->length));
    entry->m_unsignedData.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) entry->m_unsignedData[static_cast<size_t>(k)] = data->value[k];
  } else if (bits == 16) {
    n = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(count), data->length / 2));
    std::vector<int16_t> words(static_cast<size_t>(n));
    if (n > 0) CopyDicomWords(words.data(), data->value, static_cast<size_t>(n), decoder.bigEndian);
    // Colours are shown with 8 bits, so a 16-bit entry is cut to its high byte: 0xFF00 becomes 255
    // and 0x8000 becomes 128. BuildPaletteTable can then take the low byte for both entry depths.
    entry->m_unsignedData.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
      entry->m_unsignedData[static_cast<size_t>(k)] =
          static_cast<uint16_t>(static_cast<uint16_t>(words[static_cast<size_t>(k)]) >> 8);
  } else {
    // Another entry depth leaves the colour out without an error; it matters only if the pixels
    // turn out to be palette indices, when DecodePalette finds fewer than three entries.
    return true;
  }
  if (n == 0) return true;  // nothing to look up
  entry->m_entryCount = n;
  entry->m_dataCount = n;
  image->m_paletteList.push_back(std::move(entry));
  return true;
}

// The items of a modality or VOI LUT sequence. False for an item whose
// descriptor or data is shorter than it claims.
bool ReadLutSequence(RawImage* image, DicomTinyDecoder& decoder, const TagAddressMap& map,
                     uint32_t sequenceTag, bool voi, RawImageLutList& target) {
  TagAddressList items;
  // Having no such sequence is the normal case and leaves the target list as it was.
  if (!decoder.FindItemAddressList(map, sequenceTag, items)) return true;
  for (const TagAddress& item : items) {
    TagAddressMap itemMap;
    decoder.DecodeItem(nullptr, &itemMap, item);
    auto lut = std::make_unique<RawImageLut>();
    // The entries take the sign of the image's pixels, so Pixel Representation must have been read
    // before the sequences are.
    lut->m_signed = image->m_pixelRepresentation;

    const TagAddress* descriptor = itemMap.Find(kTagLutDescriptor);
    // An item without a descriptor, or without data further down, is dropped and the next one is
    // tried; only contradictory lengths fail the whole image.
    if (descriptor == nullptr) continue;  // no data for this item
    int count = 0, first = 0, bits = 0;
    if (!ReadDescriptor(decoder, *descriptor, count, first, bits)) {
      DEBUG_LOG("[ERROR]", kSummaryName, "LUT descriptor is too short");
      return false;
    }
    lut->m_entryCount = count;
    lut->m_firstMappedValue = first;
    lut->m_bitsPerEntry = bits;
    const DicomElementReader fields(itemMap, decoder.bigEndian);
    fields.ReadText(kTagLutExplanation, lut->m_name);

    const TagAddress* data = fields.FindValue(kTagLutData);
    if (data == nullptr) continue;
    const size_t n = static_cast<size_t>(count);
    // 8-bit entries take one byte each, other depths a 16-bit word: 4096 entries of 12 bits need
    // 8192 bytes. The loops below read the full count without further tests, so this check must
    // stay ahead of them.
    const uint64_t needed = bits == 8 ? n : 2 * static_cast<uint64_t>(n);
    if (data->length < needed) {
      // The table would be read past its element: the image cannot be mapped.
      DEBUG_LOG("[ERROR]", kSummaryName, "LUT data holds %u bytes, the descriptor needs %llu",
                data->length, static_cast<unsigned long long>(needed));
      return false;
    }
    std::vector<int16_t> words(n);
    if (bits == 8) {
      // The words hold bit patterns until the end of the loop. A signed 0xFF is widened to -1, an
      // unsigned one to 255.
      for (size_t k = 0; k < n; ++k)
        words[k] = lut->m_signed ? static_cast<int16_t>(static_cast<int8_t>(data->value[k]))
                                 : static_cast<int16_t>(data->value[k]);
    } else if (bits == 16) {
      CopyDicomWords(words.data(), data->value, n, decoder.bigEndian);
    } else {
      // For 12 bits the shift is 4, the mask 0x0FFF and the sign bit 0x0800. The depth comes from
      // the file, and the & 31 keeps the shift count within what the language defines whatever it
      // says.
      const int shift = (16 - bits) & 31;
      const int mask = 0xFFFF >> shift;
      const int signMask = lut->m_signed ? (0x8000 >> shift) : -1;
      CopyDicomMaskedWords(words.data(), data->value, n, decoder.bigEndian, mask, signMask);
    }
    if (voi && bits == 16 && image->m_bitsAllocated == 8) {
      // An 8-bit image keeps only the low byte of each entry.
      for (int16_t& w : words) {
        // 0x1280 is cut to 0x80, which stays 128 in an unsigned table and becomes 0xFF80, that is
        // -128, in a signed one.
        const uint16_t low = static_cast<uint16_t>(w) & 0x00FF;
        w = static_cast<int16_t>(lut->m_signed && (low & 0x80) ? (0xFF00 | low) : low);
      }
    }
    // One of the two vectors is filled, chosen by the sign flag. The cast for the unsigned one
    // undoes the sign of the holding type: the word 0xF000, held as -4096, is stored as 61440.
    if (lut->m_signed) {
      lut->m_signedData = std::move(words);
    } else {
      lut->m_unsignedData.resize(n);
      for (size_t k = 0; k < n; ++k) lut->m_unsignedData[k] = static_cast<uint16_t>(words[k]);
    }
    lut->m_dataCount = static_cast<int>(n);
    target.push_back(std::move(lut));
  }
  return true;
}

// Pixel size and field of view from the spacing, the reconstruction diameter
// and the aspect ratio; the spacing member keeps the file's values.
void DerivePixelSize(RawImage* image) {
  int columns = 0, rows = 0;
  image->GetImageSize(columns, rows);
  double s[2];
  image->GetPixelSpacing(s);
  // Written as "not greater than 0" so that a NaN is caught as well. One bad value replaces both
  // by 1.0, which keeps the pixels square.
  if (!(s[0] > 0.0) || !(s[1] > 0.0)) s[0] = s[1] = 1.0;
  const double d = image->GetReconstructionDiameter();
  double fov[2];
  if (d > 0.0) {
    fov[0] = fov[1] = d;
    // The diameter divided by the image size is more exact than a spacing rounded in the file: 250
    // / 512 = 0.48828 replaces 0.488. If the two differ by 0.01 or more they do not describe the
    // same thing, and the spacing stands. The field of view is the diameter in either case.
    if (columns > 0 && std::fabs(d / columns - s[0]) < 0.01) s[0] = d / columns;
    if (rows > 0 && std::fabs(d / rows - s[1]) < 0.01) s[1] = d / rows;
  } else {
    int ratio[2];
    image->GetPixelAspectRatio(ratio);
    // The ratio counts only when there is no diameter. Spacing 0.5 with a ratio of 2 to 1 gives
    // 1.0; multiplying first keeps the calculation in double, where ratio[0] / ratio[1] on its own
    // would be an integer division.
    if (ratio[0] > 0 && ratio[1] > 0 && ratio[0] != ratio[1])
      s[0] = s[0] * ratio[0] / ratio[1];
    fov[0] = columns * s[0];
    fov[1] = rows * s[1];
  }
  image->SetPixelSize(s);
  image->SetFieldOfView(fov);
}

// --- pixel decoding -----------------------------------------------------------

const char* const kPixelName = "DicomLoader::DecodePixelData";

// Checks, before anything is allocated, that the image has a size, that its
// block fits in one allocation, and that every frame's samples lie inside
// its entry of the frame list.
DicomDecodeStatus CheckFrames(const RawImage* image, const TagAddressList& frames,
                              int bytesPerPixel, int elementSize, const char* name) {
  int columns = 0, rows = 0;
  image->GetImageSize(columns, rows);
  const int frameCount = image->m_numberOfFrames;
  if (columns <= 0 || rows <= 0 || frameCount <= 0) {
    DEBUG_LOG("[ERROR]", name, "no pixels: columns= %d, rows= %d, frames= %d", columns, rows,
              frameCount);
    return DicomDecodeStatus::kNoPixelData;
  }
  // elementSize describes the output and bytesPerPixel the file: an 8-bit grey image passes 2 and
  // 1, a 16-bit palette image 3 and 2. The block must therefore be measured with the first and the
  // frames with the second.
  if (BufferAllocator::CheckedBlockSize(elementSize, columns, rows, frameCount) < 0) {
    DEBUG_LOG("[ERROR]", name, "image too large: %d x %d x %d frames", columns, rows, frameCount);
    return DicomDecodeStatus::kTooLarge;
  }
  // More frames than the header states are accepted, and the surplus is never read.
  if (frames.size() < static_cast<size_t>(frameCount)) {
    DEBUG_LOG("[ERROR]", name, "pixel data holds %zu of %d frames", frames.size(), frameCount);
    return DicomDecodeStatus::kTruncated;
  }
  // Calculated in 64 bits, since 65535 x 65535 pixels already exceed an int. A frame may be longer
  // than needed, as with the padding byte after an odd number of 8-bit samples.
  const uint64_t needed = static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) *
                          static_cast<uint64_t>(bytesPerPixel);
  for (int i = 0; i < frameCount; ++i) {
    const TagAddress& frame = frames[static_cast<size_t>(i)];
    if (frame.value == nullptr || frame.length == kUndefinedLength || frame.length < needed) {
      DEBUG_LOG("[ERROR]", name, "frame %d is truncated", i);
      return DicomDecodeStatus::kTruncated;
    }
  }
  return DicomDecodeStatus::kOk;
}

// How a stored sample becomes an output value. Unsigned ends as UInt16. SignedExtended takes the
// sign from the stored bits and ends as Int16. SignedPlain has unsigned samples but a negative
// slope or intercept, so its results may be below zero and also need Int16.
enum class GreyKind { Unsigned, SignedExtended, SignedPlain };

// The mapping of every possible masked stored value to its output value,
// built once per image so that the sample loop is a table lookup.
struct GreyMapping {
  GreyKind kind = GreyKind::Unsigned;
  uint32_t valueMask = 0;  // applied to the stored sample
  int32_t paddingKey = -1;  // masked stored value of padding pixels, -1 for none
  std::vector<uint16_t> table;  // output bit patterns, indexed by masked value
};

GreyMapping BuildGreyMapping(const RawImage* image, bool sixteenBit) {
  GreyMapping m;
  // Mask and sign bit of the 16-bit word; the LUT entries are words and
  // always use these.
  const int shift = (image->m_bitsAllocated - image->m_bitsStored) & 31;
  // With 16 bits allocated and 12 stored the shift is 4, the mask 0x0FFF and the sign bit 0x0800.
  // DecodeGrey has made sure beforehand that the bits stored are at least 1 and no more than those
  // allocated.
  const int32_t mask = 0xFFFF >> shift;
  const int32_t signBit = 0x8000 >> shift;
  // The stored sample: an 8-bit sample has its bits stored counted from the
  // top of its byte, so 7 bits stored keep 0x7F with the sign in 0x40 (the
  // word rule would keep the whole byte and never see the sign).
  int32_t storedMask = mask;
  int32_t storedSign = signBit;
  if (!sixteenBit && image->m_bitsAllocated == 8) {
    storedMask = 0xFF >> (8 - image->m_bitsStored);
    storedSign = 0x80 >> (8 - image->m_bitsStored);
  }
  const double slope = image->m_rescaleSlope;
  const double intercept = image->m_rescaleIntercept;
  // Pixel Representation decides first. Unsigned samples get a signed output only through the
  // rescale: with intercept -1024 a stored 0 becomes -1024, which UInt16 could not hold.
  if (image->m_pixelRepresentation == 1)
    m.kind = storedSign != 0 ? GreyKind::SignedExtended : GreyKind::Unsigned;
  else
    m.kind = (slope < 0.0 || intercept < 0.0) ? GreyKind::SignedPlain : GreyKind::Unsigned;
  m.valueMask = static_cast<uint32_t>(sixteenBit ? storedMask : (storedMask & 0xFF));

  // Only the first modality table is applied, and it takes the place of slope and intercept; the
  // two are not combined.
  const RawImageLut* lut =
      image->m_modalityLutList.empty() ? nullptr : image->m_modalityLutList.front().get();
  int32_t first = 0, last = 0, low = 0, high = 0;
  if (lut != nullptr) {
    first = lut->m_firstMappedValue;
    last = first + lut->m_entryCount - 1;
    // The end entries serve all stored values at or beyond the table's ends, so they are fetched
    // once.
    low = lut->GetDataAt(0) & mask;
    high = lut->GetDataAt(lut->m_entryCount - 1) & mask;
  }
  // Fills the bits above the stored ones with the sign: for 12 bits 0x800 becomes 0xFFFFF800,
  // which is -2048, while 0x7FF stays 2047.
  auto extend = [&](int32_t value) {
    return (value & storedSign) ? (value | ~storedMask) : value;
  };
  auto extendEntry = [&](int32_t value) { return (value & signBit) ? (value | ~mask) : value; };

  // The mask is a run of low ones, so a masked sample can never reach the size: 12 bits give
  // 0x0FFF and 4096 entries. That is why the sample loop can index without a range test.
  const size_t size = static_cast<size_t>(m.valueMask) + 1;
  m.table.resize(size);
  if (lut == nullptr) {
    // The rescale alone, the usual case, in its own tight loop. Integral
    // slopes and intercepts (1 and -1024 for most CT images) are applied in
    // integer arithmetic, which gives exactly what the truncated product
    // in double gives.
    const bool integral = std::floor(slope) == slope && std::floor(intercept) == intercept &&
                          std::fabs(slope) <= 65536.0 && std::fabs(intercept) <= 2147483648.0;
    // The limits tested above keep product and sum far inside 64 bits. A fractional slope such as
    // 0.5 takes the route through double instead.
    const int64_t islope = integral ? static_cast<int64_t>(slope) : 0;
    const int64_t iintercept = integral ? static_cast<int64_t>(intercept) : 0;
    for (size_t i = 0; i < size; ++i) {
      int32_t s = static_cast<int32_t>(i);
      if (m.kind == GreyKind::SignedExtended)
        s = extend(sixteenBit ? static_cast<int16_t>(s) : static_cast<int8_t>(s));
      // Stored 1000 with slope 1 and intercept -1024 gives -24, masked to 0xFFE8 or 65512; the
      // cast to int16_t below turns it back into -24. Results beyond 16 bits wrap and are not
      // clamped.
      int32_t result = integral ? static_cast<int32_t>((s * islope + iintercept) & 0xFFFF)
                                : TruncateLow16(s * slope + intercept);
      // Mapped pixels never take 0 in unsigned output nor -32768 in signed output; they move up by
      // one. The padding entry written at the end is exempt and may hold either value.
      if (m.kind == GreyKind::Unsigned) {
        if (result == 0) result = 1;
      } else {
        result = static_cast<int16_t>(result);
        if (result == -32768) result = -32767;
      }
      m.table[i] = static_cast<uint16_t>(result);
    }
  }
  if (lut != nullptr) {
    // Signed data compares with the descriptor's values read as signed
    // numbers; unsigned data keeps them unsigned.
    const bool signedData = m.kind == GreyKind::SignedExtended;
    // The casts also settle a range that crosses the 16-bit limit: first 64512 with 2048 entries
    // puts last at 66559, and read as signed words the range becomes -1024 to 1023.
    const int32_t f = signedData ? static_cast<int16_t>(first) : static_cast<uint16_t>(first);
    const int32_t l = signedData ? static_cast<int16_t>(last) : static_cast<uint16_t>(last);
    for (size_t i = 0; i < size; ++i) {
      int32_t s = static_cast<int32_t>(i);
      if (signedData) s = extend(sixteenBit ? static_cast<int16_t>(s) : static_cast<int8_t>(s));
      // Clamps instead of failing: values up to f take the first entry, values from l on the last.
      // In between s - f is the index, so with f = -1024 a stored -1000 reads entry 24.
      int32_t result = s <= f ? low : s >= l ? high : (lut->GetDataAt(s - f) & mask);
      if (m.kind == GreyKind::Unsigned) {
        if (result == 0) result = 1;
      } else {
        // Every signed output sign-extends the entry, also when it is signed
        // only because of a negative rescale.
        result = extendEntry(result);
        result = static_cast<int16_t>(result);
        if (result == -32768) result = -32767;
      }
      m.table[i] = static_cast<uint16_t>(result);
    }
  }

  // Padding pixels keep their stored value and stay out of the value range.
  const int32_t padding = image->GetPixelPaddingValue();
  // For signed samples the padding value is cut to the stored bits: 63536 (0xF830) with 12 bits
  // gives key 0x830, which extends to -2000. An unsigned padding value above the mask cannot occur
  // as a masked sample, so no key is set. This must follow the table loops, which would overwrite
  // the entry.
  if (padding != INT_MAX && padding >= 0) {
    int32_t key = -1;
    if (m.kind == GreyKind::SignedExtended)
      key = padding & static_cast<int32_t>(m.valueMask);  // the same stored bit pattern
    else if (static_cast<uint32_t>(padding) <= m.valueMask)
      key = padding;
    if (key >= 0) {
      m.paddingKey = key;
      int32_t stored = key;
      if (m.kind == GreyKind::SignedExtended)
        stored = extend(sixteenBit ? static_cast<int16_t>(key) : static_cast<int8_t>(key));
      m.table[static_cast<size_t>(key)] = static_cast<uint16_t>(stored);
    }
  }
  return m;
}

// One pass over the samples: each is masked, mapped through the table and
// written; the stored values met are marked, and the value range is taken
// afterwards from the marked table entries (padding left out), which keeps
// the sample loop free of a running minimum and maximum.
template <typename T, bool kSixteenBit, bool kSwap>
void DecodeGreySamples(const GreyMapping& m, const TagAddressList& frames, int frameCount,
                       size_t samplesPerFrame, T* out, int32_t& minimum, int32_t& maximum) {
  // The table holds bit patterns. Reading them through T, the signed or unsigned 16-bit type of
  // the output, gives the right value without converting each sample.
  const T* table = reinterpret_cast<const T*>(m.table.data());
  const uint32_t mask = m.valueMask;
  std::vector<uint8_t> seen(m.table.size(), 0);
  uint8_t* const marks = seen.data();
  for (int f = 0; f < frameCount; ++f) {
    const uint8_t* p = frames[static_cast<size_t>(f)].value;
    for (size_t i = 0; i < samplesPerFrame; ++i) {
      uint32_t raw;
      // Sample width and byte order are template parameters, so these choices are made at compile
      // time and cost nothing per pixel.
      if constexpr (kSixteenBit) {
        raw = kSwap ? (static_cast<uint32_t>(p[2 * i]) << 8) | p[2 * i + 1]
                    : p[2 * i] | (static_cast<uint32_t>(p[2 * i + 1]) << 8);
      } else {
        raw = p[i];
      }
      // Removes whatever lies above the stored bits: with mask 0x0FFF the word 0xF123 reads entry
      // 0x123.
      const uint32_t v = raw & mask;
      out[i] = table[v];
      marks[v] = 1;
    }
    out += samplesPerFrame;
  }
  // The padding mark is cleared after the loop, which saves a comparison per sample. If the image
  // holds nothing but padding no mark remains, and the range stays at INT_MAX and INT_MIN, the
  // values FrameBuffer uses for unknown.
  if (m.paddingKey >= 0) seen[static_cast<size_t>(m.paddingKey)] = 0;
  int32_t lo = INT_MAX, hi = INT_MIN;
  for (size_t v = 0; v < seen.size(); ++v) {
    if (!seen[v]) continue;
    lo = std::min<int32_t>(lo, table[v]);
    hi = std::max<int32_t>(hi, table[v]);
  }
  minimum = lo;
  maximum = hi;
}

// Serves both grey decoders. The bit depth is checked before BuildGreyMapping shifts by it, and
// the frames before anything is allocated; the kind of the mapping then settles whether the block
// is Int16 or UInt16. The value range is stored last, once the samples have been written.
DicomDecodeStatus DecodeGrey(RawImage* image, const TagAddressList& frames, bool sixteenBit,
                             bool swap, const char* name) {
  // Without a usable bit depth the mask shift wraps and every pixel would
  // become the intercept in a load that looks good.
  if (image->m_bitsStored < 1 || image->m_bitsStored > image->m_bitsAllocated) {
    DEBUG_LOG("[ERROR]", name, "bits stored %d of %d allocated", image->m_bitsStored,
              image->m_bitsAllocated);
    return DicomDecodeStatus::kInvalidBitDepth;
  }
  const DicomDecodeStatus frameStatus = CheckFrames(image, frames, sixteenBit ? 2 : 1, 2, name);
  if (frameStatus != DicomDecodeStatus::kOk) return frameStatus;
  const GreyMapping m = BuildGreyMapping(image, sixteenBit);
  const bool isSigned = m.kind != GreyKind::Unsigned;
  const PixelType type = isSigned ? PixelType::Int16 : PixelType::UInt16;
  int columns = 0, rows = 0;
  image->GetImageSize(columns, rows);
  const int frameCount = image->m_numberOfFrames;
  const int elementSize = GetPixelTypeSize(type);
  // The raw Allocate is given an element size and no type, so the pixel type has to be set
  // separately.
  image->SetPixelType(type);
  uint8_t* block = image->BufferAllocator::Allocate(elementSize, columns, rows, frameCount);
  // 2 and 3 are the frame types of Int16 and UInt16. As in FrameBuffer::Allocate, the frame type
  // is set even when there is no block.
  image->SetFrameType(isSigned ? 2 : 3);
  if (block == nullptr) {
    DEBUG_LOG("[ERROR]", name, "no block for %d x %d x %d", columns, rows, frameCount);
    return DicomDecodeStatus::kNoMemory;
  }
  const size_t samples = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  int32_t minimum = INT_MAX, maximum = INT_MIN;
  if (isSigned) {
    int16_t* out = reinterpret_cast<int16_t*>(block);
    // The template instance is chosen once per image. Swapping matters for two-byte samples alone,
    // so the byte variant ignores it.
    if (!sixteenBit)
      DecodeGreySamples<int16_t, false, false>(m, frames, frameCount, samples, out, minimum, maximum);
    else if (swap)
      DecodeGreySamples<int16_t, true, true>(m, frames, frameCount, samples, out, minimum, maximum);
    else
      DecodeGreySamples<int16_t, true, false>(m, frames, frameCount, samples, out, minimum, maximum);
  } else {
    uint16_t* out = reinterpret_cast<uint16_t*>(block);
    if (!sixteenBit)
      DecodeGreySamples<uint16_t, false, false>(m, frames, frameCount, samples, out, minimum, maximum);
    else if (swap)
      DecodeGreySamples<uint16_t, true, true>(m, frames, frameCount, samples, out, minimum, maximum);
    else
      DecodeGreySamples<uint16_t, true, false>(m, frames, frameCount, samples, out, minimum, maximum);
  }
  image->SetMinPixelValue(minimum);
  image->SetMaxPixelValue(maximum);
  return DicomDecodeStatus::kOk;
}

// Shared by the palette and RGB decoders. Null means that no block could be had, although the
// pixel and frame types are then already changed; the callers test for it before they write.
uint8_t* AllocateRgb(RawImage* image) {
  int columns = 0, rows = 0;
  image->GetImageSize(columns, rows);
  const int elementSize = GetPixelTypeSize(PixelType::Rgb24);
  image->SetPixelType(PixelType::Rgb24);
  uint8_t* block =
      image->BufferAllocator::Allocate(elementSize, columns, rows, image->m_numberOfFrames);
  image->SetFrameType(kFrameTypeRgb24);
  return block;
}

// One colour of the palette as a table from index to the low byte of its value.
std::vector<uint8_t> BuildPaletteTable(const RawImageLut& lut, bool sixteenBit) {
  // Covers every index a sample can hold, 256 or 65536, so the pixel loop needs no range test.
  // With first 0 and 256 entries, index 300 of a 16-bit image gets the last colour.
  const uint16_t first = static_cast<uint16_t>(lut.m_firstMappedValue);
  const uint16_t last = static_cast<uint16_t>(lut.m_firstMappedValue + lut.m_entryCount - 1);
  // At least one entry is needed here; ReadPaletteEntry never adds an empty table.
  const int low = lut.GetDataAt(0);
  const int high = lut.GetDataAt(lut.m_entryCount - 1);
  std::vector<uint8_t> table(sixteenBit ? 65536 : 256);
  for (size_t i = 0; i < table.size(); ++i) {
    const uint16_t index = static_cast<uint16_t>(i);
    int value;
    if (index <= first)
      value = low;
    else if (index >= last)
      value = high;
    else
      value = lut.GetDataAt(index - first);
    table[i] = static_cast<uint8_t>(value & 0xFF);
  }
  return table;
}

DicomDecodeStatus DecodePalette(RawImage* image, const TagAddressList& frames, bool sixteenBit,
                                const char* name) {
  // ReadPaletteEntry adds at most one entry per colour, so fewer than three means that a colour
  // lacked its descriptor, its data or a supported entry depth.
  if (image->m_paletteList.size() != 3) {
    DEBUG_LOG("[ERROR]", name);
    return DicomDecodeStatus::kBadPalette;
  }
  const RawImageLut* red = image->GetPalette("red");
  const RawImageLut* green = image->GetPalette("green");
  const RawImageLut* blue = image->GetPalette("blue");
  if (red == nullptr || green == nullptr || blue == nullptr) {
    DEBUG_LOG("[ERROR]", name);
    return DicomDecodeStatus::kBadPalette;
  }
  const DicomDecodeStatus frameStatus = CheckFrames(image, frames, sixteenBit ? 2 : 1, 3, name);
  if (frameStatus != DicomDecodeStatus::kOk) return frameStatus;
  // Each colour has a descriptor of its own and may start at another index, hence three tables
  // rather than one shared index calculation.
  const std::vector<uint8_t> r = BuildPaletteTable(*red, sixteenBit);
  const std::vector<uint8_t> g = BuildPaletteTable(*green, sixteenBit);
  const std::vector<uint8_t> b = BuildPaletteTable(*blue, sixteenBit);
  uint8_t* out = AllocateRgb(image);
  if (out == nullptr) {
    DEBUG_LOG("[ERROR]", name);
    return DicomDecodeStatus::kNoMemory;
  }
  // The decoder is not passed in, so the byte order is taken from the transfer syntax code that
  // the summary step stored.
  const bool swap = image->m_transferSyntaxCode == kImplicitVrBigEndian ||
                    image->m_transferSyntaxCode == kExplicitVrBigEndian;
  int columns = 0, rows = 0;
  image->GetImageSize(columns, rows);
  const size_t samples = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  for (int f = 0; f < image->m_numberOfFrames; ++f) {
    const uint8_t* p = frames[static_cast<size_t>(f)].value;
    for (size_t i = 0; i < samples; ++i) {
      size_t index;
      if (sixteenBit) {
        index = ReadWordAt(p, swap);
        p += 2;
      } else {
        index = *p++;
      }
      // Blue goes first, the same byte order that DecodeUnencapsulatedRgb writes, so later code
      // can treat both kinds of colour image alike.
      out[0] = b[index];
      out[1] = g[index];
      out[2] = r[index];
      out += 3;
    }
  }
  return DicomDecodeStatus::kOk;
}

}  // namespace

// Returns string literals, which the caller must not free. The switch has no default label, so a
// compiler can warn when a new status is left out; a value outside the enumeration ends in
// "unknown".
const char* GetDicomDecodeStatusText(DicomDecodeStatus status) {
  switch (status) {
    case DicomDecodeStatus::kOk: return "decoded";
    case DicomDecodeStatus::kReadFailed: return "the file could not be read";
    case DicomDecodeStatus::kNotDicom: return "no DICOM elements";
    case DicomDecodeStatus::kSopClassMissing: return "SOP Class missing";
    case DicomDecodeStatus::kSopClassUnknown: return "SOP Class is not a known storage class";
    case DicomDecodeStatus::kDeflated: return "deflated transfer syntax is not supported";
    case DicomDecodeStatus::kCompressed: return "compressed pixel data is not decoded";
    case DicomDecodeStatus::kNoPixelData: return "no pixel data";
    case DicomDecodeStatus::kUnsupportedPhotometric:
      return "photometric interpretation is not decoded";
    case DicomDecodeStatus::kInvalidBitDepth: return "invalid bit depth";
    case DicomDecodeStatus::kTruncated: return "pixel data truncated";
    case DicomDecodeStatus::kTooLarge: return "image too large";
    case DicomDecodeStatus::kBadLookupTable: return "lookup table shorter than its descriptor";
    case DicomDecodeStatus::kBadPalette: return "palette is not red, green and blue";
    case DicomDecodeStatus::kNoMemory: return "no memory for the image";
  }
  return "unknown";
}

// Returns false so that a caller can record the reason and leave in one statement.
bool DicomLoader::Fail(DicomDecodeStatus status) {
  m_status = status;
  return false;
}

// The bytes a controller read, decoded; a buffer beyond the int range of a
// decode is refused rather than cut.
bool DicomLoader::DecodeBuffer(RawImage* image, const BufferAllocator& buffer) {
  const int64_t size = buffer.GetByteCount();
  if (size > INT_MAX) {
    DEBUG_LOG("[ERROR]", "DicomLoader::LoadImageFile", "file of %lld bytes is too large",
              static_cast<long long>(size));
    return Fail(DicomDecodeStatus::kTooLarge);
  }
  return DecodeDicomData(image, buffer.GetData(), static_cast<int>(size));
}

// The kind of location picks the FTP or the file controller. Both own the bytes they load, so
// decoding takes place inside the branch, while the controller is alive and the tag addresses
// still point to valid memory.
bool DicomLoader::LoadImageFile(RawImage* image, const PathInfo& location) {
  static const char* const kName = "DicomLoader::LoadImageFile";
  DEBUG_LOG("called", kName, "file_path= %s", location.GetFullPath().c_str());
  m_status = DicomDecodeStatus::kOk;
  bool result = false;
  if (location.GetKind() == PathInfo::kFtp) {
    // Declared before the controller that is given its address, so that it is destroyed after it.
    FtpSession session;
    session.Connect(location.GetServer(), location.GetUser(), location.GetPassword());
    if (!session.HasConnection()) return Fail(DicomDecodeStatus::kReadFailed);
    FtpController controller(&session);
    if (!controller.LoadFile(location.GetFullPath())) return Fail(DicomDecodeStatus::kReadFailed);
    result = DecodeBuffer(image, controller);
  } else {
    FileController controller;
    if (!controller.LoadFile(location.GetFullPath())) return Fail(DicomDecodeStatus::kReadFailed);
    result = DecodeBuffer(image, controller);
  }
  DEBUG_LOG("return", kName, "result= %d", result ? 1 : 0);
  return result;
}

// Nothing is left to do on completion, since LoadImageFile decodes as soon as LoadFile has
// returned.
void DicomLoader::FileControllerNotifyLoadDone(int32_t, FileController*, void*) {}

// Can be called directly for a data set already in memory. The summary is written to the image
// before the pixels are decoded, so after a failure the image may be partly filled and the caller
// has to go by the result.
bool DicomLoader::DecodeDicomData(RawImage* image, const uint8_t* data, int size) {
  static const char* const kName = "DicomLoader::DecodeDicomData";
  BuildDicomDictionary();
  m_status = DicomDecodeStatus::kOk;
  TagAddressMap map;
  DicomTinyDecoder decoder;
  // Null arguments and an empty buffer are reported as kNotDicom too; the order of the tests keeps
  // them away from the decoder.
  if (image == nullptr || data == nullptr || size <= 0 ||
      decoder.DecodeDataSet(data, static_cast<size_t>(size), map) <= 0) {
    DEBUG_LOG("[ERROR]", kName);
    return Fail(DicomDecodeStatus::kNotDicom);
  }
  // A deflated data set is walked as explicit little endian and ends after
  // its meta header; it is refused for what it is, not as a missing SOP
  // class.
  if (const TagAddress* ts = DicomElementReader(map, decoder.bigEndian).FindValue(kTagTransferSyntaxUid);
      ts != nullptr && IsDeflatedTransferSyntax(ts->value, ts->length)) {
    DEBUG_LOG("[ERROR]", kName, "%s", GetDicomDecodeStatusText(DicomDecodeStatus::kDeflated));
    return Fail(DicomDecodeStatus::kDeflated);
  }
  // DecodeDicomSummary has already set the status, so a plain false is returned here and its
  // reason is not overwritten.
  if (!DecodeDicomSummary(image, decoder, map)) {
    DEBUG_LOG("[ERROR]", kName);
    return false;
  }
  // Compressed pixel data is never decoded: the transfer syntax says so, or
  // the pixel data itself is held in fragments.
  const TagAddress* pixelData = map.Find(kTagPixelData);
  // Tested after the summary, so a refused compressed image still has its header fields filled in.
  if (decoder.encapsulated || (pixelData != nullptr && pixelData->length == kUndefinedLength)) {
    DEBUG_LOG("[ERROR]", kName);
    return Fail(DicomDecodeStatus::kCompressed);
  }
  if (!DecodePixelData(image, decoder, map)) {
    DEBUG_LOG("[ERROR]", kName);
    return false;
  }
  return true;
}

// Fields are optional except the SOP class: one that cannot be read usually leaves its member as
// it was. Later steps use what earlier ones stored. The lookup tables need the pixel
// representation and bits allocated, and the derived geometry needs the size, spacing, aspect
// ratio and diameter, so the steps cannot be reordered freely.
bool DicomLoader::DecodeDicomSummary(RawImage* image, const DicomTinyDecoder& decoderIn,
                                     const TagAddressMap& map) {
  DicomTinyDecoder decoder = decoderIn;  // the item walks use it as a scratch state
  const DicomElementReader fields(map, decoder.bigEndian);

  // 1. Transfer syntax.
  if (const TagAddress* ts = map.Find(kTagTransferSyntaxUid)) {
    // An element that is present but has no usable value gives the unknown code. How the walk
    // found the data set, by byte order and VR form, decides only when the element is absent.
    image->m_transferSyntaxCode =
        ts->value != nullptr && ts->length != kUndefinedLength
            ? GetTransferSyntaxCode(ts->value, ts->length)
            : kTransferSyntaxUnknown;
  } else if (decoder.encapsulated) {
    image->m_transferSyntaxCode = kTransferSyntaxUnknown;
  } else if (decoder.bigEndian) {
    image->m_transferSyntaxCode = decoder.explicitVR ? kExplicitVrBigEndian : kImplicitVrBigEndian;
  } else {
    image->m_transferSyntaxCode =
        decoder.explicitVR ? kExplicitVrLittleEndian : kImplicitVrLittleEndian;
  }

  // 2. SOP class: any known storage class is decoded.
  m_status = DicomDecodeStatus::kOk;
  const TagAddress* sopClass = fields.FindValue(kTagSopClassUid);
  if (sopClass == nullptr) {
    DEBUG_LOG("[ERROR]", kSummaryName);
    return Fail(DicomDecodeStatus::kSopClassMissing);
  }
  // A refusal here comes before any patient or study field is stored.
  const int sopClassIndex = GetSopClassIndex(sopClass->value, sopClass->length);
  if (sopClassIndex < 0) {
    DEBUG_LOG("[ERROR]", kSummaryName);
    return Fail(DicomDecodeStatus::kSopClassUnknown);
  }
  image->m_sopClassIndex = sopClassIndex;

  // 3. Identity, study and series.
  std::string text;
  // Scratch variables shared by the reads that follow. Each is used only when its own read has
  // succeeded, so a value left from an earlier field cannot end up in the wrong member.
  int integer = 0;
  double number = 0.0;
  if (fields.ReadText(kTagPatientName, text)) image->SetPatientName(text);
  if (fields.ReadText(kTagPatientId, text)) image->SetPatientId(text);
  if (const TagAddress* sex = fields.FindValue(kTagPatientSex))
    image->SetPatientSex(GetPatientSexCode(sex->value, sex->length));
  if (fields.ReadText(kTagStudyDate, text)) image->SetStudyDate(text);
  if (fields.ReadText(kTagStudyTime, text)) image->SetStudyTime(text);
  if (fields.ReadText(kTagStudyId, text)) image->SetStudyId(text);
  if (fields.ReadText(kTagAccessionNumber, text)) image->SetAccessionNumber(text);
  if (fields.ReadText(kTagModality, text)) image->m_modality = text;
  if (fields.ReadIs(kTagSeriesNumber, integer)) image->SetSeriesNumber(integer);
  if (fields.ReadText(kTagBodyPartExamined, text)) image->SetBodyPartExamined(text);
  if (fields.ReadText(kTagPatientPosition, text)) image->SetPatientPosition(text);
  if (fields.ReadIs(kTagInstanceNumber, integer)) image->SetInstanceNumber(integer);
  if (fields.ReadText(kTagPatientOrientation, text)) image->SetPatientOrientation(text);
  if (fields.ReadDs(kTagTableHeight, number)) image->SetTableHeight(number);

  // 4. Geometry and pixel description.
  double values[6];
  if (fields.ReadDsList(kTagPixelSpacing, 2, values)) {
    // A spacing that is not positive would give a negative field of view and
    // ROIs of no pixels: it counts as absent, as 0 does.
    if (values[0] > 0.0 && values[1] > 0.0 && std::isfinite(values[0]) && std::isfinite(values[1]))
      image->SetPixelSpacing(values);
    else if (values[0] != 0.0 || values[1] != 0.0)
      DEBUG_LOG("[WARNING]", kSummaryName, "Pixel Spacing \"%s\" is not positive: ignored",
                ValueText(fields, kTagPixelSpacing).c_str());
  }
  // The array is shared as well; its six slots fit the longest list, the two direction vectors of
  // the orientation.
  if (fields.ReadDsList(kTagImageOrientationPatient, 6, values)) image->SetImageOrientation(values);
  if (fields.ReadDsList(kTagImagePositionPatient, 3, values)) image->SetImagePosition(values);
  if (fields.ReadDs(kTagSliceThickness, number)) image->SetSliceThickness(number);
  if (fields.ReadDs(kTagSliceLocation, number)) image->SetSliceLocation(number);
  if (const TagAddress* photometric = fields.FindValue(kTagPhotometricInterpretation))
    image->m_photometricCode = GetPhotometricCode(photometric->value, photometric->length);
  // Read straight into the members with the result ignored. Unusable values are caught later:
  // CheckFrames refuses a size of 0, DecodeGrey a number of bits stored outside 1 to bits
  // allocated.
  fields.ReadUs(kTagRows, image->m_rows);
  fields.ReadUs(kTagColumns, image->m_columns);
  fields.ReadUs(kTagBitsAllocated, image->m_bitsAllocated);
  fields.ReadUs(kTagBitsStored, image->m_bitsStored);
  fields.ReadUs(kTagHighBit, image->m_highBit);
  fields.ReadUs(kTagPixelRepresentation, image->m_pixelRepresentation);
  fields.ReadUs(kTagPlanarConfiguration, image->m_planarConfiguration);
  {
    std::vector<Piece> pieces;
    // Anything but exactly two pieces is ignored. Equal or non-positive numbers are stored, but
    // DerivePixelSize does not apply them.
    if (ReadPieces(fields, kTagPixelAspectRatio, pieces) && pieces.size() == 2) {
      image->SetPixelAspectRatioAt(0, ParseDicomIntegerString(pieces[0].value, pieces[0].length));
      image->SetPixelAspectRatioAt(1, ParseDicomIntegerString(pieces[1].value, pieces[1].length));
    }
  }

  // 5. Palette.
  image->m_paletteList.clear();
  if (!ReadPaletteEntry(image, decoder, map, kTagRedPaletteDescriptor, kTagRedPaletteData,
                        "red") ||
      !ReadPaletteEntry(image, decoder, map, kTagGreenPaletteDescriptor, kTagGreenPaletteData,
                        "green") ||
      !ReadPaletteEntry(image, decoder, map, kTagBluePaletteDescriptor, kTagBluePaletteData,
                        "blue"))
    return Fail(DicomDecodeStatus::kBadPalette);

  // 6. Rescale and windows. A slope that is not a finite, non-zero number
  // ("abc", "NaN", an overflowing "1e400" all read as 0) would turn every
  // pixel into the intercept and every noise and uniformity into 0 with a
  // load that looks good: it counts as absent, and the line names it.
  if (fields.ReadDs(kTagRescaleIntercept, number)) {
    if (std::isfinite(number)) {
      image->m_rescaleIntercept = number;
    } else {
      DEBUG_LOG("[WARNING]", kSummaryName, "Rescale Intercept \"%s\" is not a number: 0 is used",
                ValueText(fields, kTagRescaleIntercept).c_str());
    }
  }
  if (fields.ReadDs(kTagRescaleSlope, number)) {
    if (std::isfinite(number) && number != 0.0) {
      image->m_rescaleSlope = number;
    } else {
      DEBUG_LOG("[WARNING]", kSummaryName,
                "Rescale Slope \"%s\" is not a usable number: 1 is used",
                ValueText(fields, kTagRescaleSlope).c_str());
    }
  }
  {
    std::vector<Piece> pieces;
    // Centre, width and explanation are parallel lists: centres 40 and 400 with widths 80 and 1500
    // make the windows 40/80 and 400/1500. The lists may differ in length, so the window count is
    // ensured before each of the three loops.
    if (ReadPieces(fields, kTagWindowCenter, pieces)) {
      image->EnsureWindowCount(pieces.size());
      for (size_t i = 0; i < pieces.size(); ++i)
        image->m_windowList[i]->m_center =
            ParseDicomDecimalString(pieces[i].value, pieces[i].length);
    }
    if (ReadPieces(fields, kTagWindowWidth, pieces)) {
      image->EnsureWindowCount(pieces.size());
      for (size_t i = 0; i < pieces.size(); ++i)
        image->m_windowList[i]->m_width = ParseDicomDecimalString(pieces[i].value, pieces[i].length);
    }
    if (ReadPieces(fields, kTagWindowExplanation, pieces)) {
      image->EnsureWindowCount(pieces.size());
      for (size_t i = 0; i < pieces.size(); ++i)
        image->m_windowList[i]->m_explanation = PieceText(pieces[i]);
    }
  }
  int padding = 0;
  // Set in either case, unlike the optional fields around it. INT_MAX cannot be mistaken for a
  // padding value from the file, since a 16-bit word ends at 65535.
  image->SetPixelPaddingValue(fields.ReadUs(kTagPixelPaddingValue, padding) ? padding
                                                                                   : INT_MAX);
  if (fields.ReadDs(kTagReconstructionDiameter, number)) image->SetReconstructionDiameter(number);
  if (fields.ReadDs(kTagGantryDetectorTilt, number)) image->SetGantryDetectorTilt(number);
  // A count of 0 or less is not refused here but by CheckFrames, once pixels are to be decoded.
  fields.ReadIs(kTagNumberOfFrames, image->m_numberOfFrames);

  // 7, 8. Lookup tables.
  if (!ReadLutSequence(image, decoder, map, kTagModalityLutSequence, false,
                       image->m_modalityLutList))
    return Fail(DicomDecodeStatus::kBadLookupTable);
  // -1 means that no VOI table is selected. It is set before the sequence is read, so it also
  // holds when the read fails; otherwise the first table is chosen.
  image->m_voiLutIndex = -1;
  if (!ReadLutSequence(image, decoder, map, kTagVoiLutSequence, true, image->m_voiLutList))
    return Fail(DicomDecodeStatus::kBadLookupTable);
  if (!image->m_voiLutList.empty()) image->m_voiLutIndex = 0;

  // 9. Derived geometry.
  DerivePixelSize(image);
  // Placed after DerivePixelSize, when position, orientation and pixel size have all been stored.
  image->UpdateImageCenterPosition();

  // 10. Acquisition.
  if (fields.ReadDs(kTagKvp, number)) image->SetKvp(number);
  if (fields.ReadIs(kTagExposureTime, integer)) image->SetExposureTime(integer);
  if (fields.ReadIs(kTagXRayTubeCurrent, integer)) image->SetXRayTubeCurrent(integer);
  {
    std::vector<Piece> pieces;
    // The value may list several codes: SE\IR stores SE at index 0 and IR at index 1.
    if (ReadPieces(fields, kTagScanningSequence, pieces))
      for (size_t i = 0; i < pieces.size(); ++i)
        image->SetScanningSequence(PieceText(pieces[i]), static_cast<int>(i));
  }
  if (fields.ReadText(kTagSequenceName, text)) image->SetSequenceName(text);
  if (fields.ReadText(kTagMrAcquisitionType, text)) image->SetMrAcquisitionType(text);
  if (fields.ReadDs(kTagSpacingBetweenSlices, number)) {
    image->SetSpacingBetweenSlices(number);
    image->SetSpacingBetweenSlices2(number);
  }
  if (fields.ReadDs(kTagEchoTime, number)) image->SetEchoTime(number);
  if (fields.ReadIs(kTagEchoTrainLength, integer)) image->SetEchoTrainLength(integer);
  if (fields.ReadText(kTagViewPosition, text)) image->SetViewPosition(text);
  return true;
}

// Splits the pixel data into frames and hands them to the decoder for the photometric code. It
// relies on the summary step for that code, the bit depth and the transfer syntax.
bool DicomLoader::DecodePixelData(RawImage* image, DicomTinyDecoder& decoder,
                                  const TagAddressMap& map) {
  TagAddressList frames;
  if (!decoder.GetPixelDataAddressList(map, frames)) return Fail(DicomDecodeStatus::kNoPixelData);
  switch (image->m_photometricCode) {
    case kMonochrome1:
    case kMonochrome2:
      // Both monochrome kinds are decoded alike; the values of the first kind are not inverted
      // here. Any depth other than 16 is read as one byte per sample, for which byte order has no
      // meaning.
      if (image->m_bitsAllocated == 16) {
        const bool swap = image->m_transferSyntaxCode == kImplicitVrBigEndian ||
                          image->m_transferSyntaxCode == kExplicitVrBigEndian;
        return DecodeUnencapsulatedMonochrome16(image, frames, swap);
      }
      return DecodeUnencapsulatedMonochrome8(image, frames);
    case kPaletteColor: {
      // An unknown transfer syntax counts as explicit here. Implicit syntaxes carry no VR in the
      // file, so there the VR of the pixel data is no evidence of its width.
      const bool explicitCode = image->m_transferSyntaxCode != kImplicitVrLittleEndian &&
                                image->m_transferSyntaxCode != kImplicitVrBigEndian;
      const bool byteData = !frames.empty() && frames.front().vr == kVrOB;
      // 16 bits allocated are not enough for the word decoder: pixel data marked OB in an explicit
      // syntax is taken as byte indices.
      if (image->m_bitsAllocated != 16 || (explicitCode && byteData))
        return DecodeUnencapsulatedPalette8(image, frames);
      return DecodeUnencapsulatedPalette16(image, frames);
    }
    case kRgb:
      return DecodeUnencapsulatedRgb(image, frames);
    default:
      DEBUG_LOG("[ERROR]", kPixelName, "photometric interpretation %d is not decoded",
                image->m_photometricCode);
      return Fail(DicomDecodeStatus::kUnsupportedPhotometric);
  }
}

bool DicomLoader::DecodeUnencapsulatedMonochrome16(RawImage* image, const TagAddressList& frames,
                                                   bool swap) {
  // The name is passed on for the log lines alone; width and swap are what distinguish this from
  // the 8-bit decoder.
  m_status = DecodeGrey(image, frames, true, swap, "DicomLoader::DecodeUnencapsulatedMonochrome16");
  return m_status == DicomDecodeStatus::kOk;
}

bool DicomLoader::DecodeUnencapsulatedMonochrome8(RawImage* image, const TagAddressList& frames) {
  m_status = DecodeGrey(image, frames, false, false, "DicomLoader::DecodeUnencapsulatedMonochrome8");
  return m_status == DicomDecodeStatus::kOk;
}

bool DicomLoader::DecodeUnencapsulatedRgb(RawImage* image, const TagAddressList& frames) {
  static const char* const kName = "DicomLoader::DecodeUnencapsulatedRgb";
  // Three bytes per pixel both in the file and in the output, so the frame check and the block
  // size use the same number.
  m_status = CheckFrames(image, frames, 3, 3, kName);
  if (m_status != DicomDecodeStatus::kOk) return false;
  uint8_t* out = AllocateRgb(image);
  if (out == nullptr) {
    DEBUG_LOG("[ERROR]", kName);
    return Fail(DicomDecodeStatus::kNoMemory);
  }
  int columns = 0, rows = 0;
  image->GetImageSize(columns, rows);
  const size_t samples = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  for (int f = 0; f < image->m_numberOfFrames; ++f) {
    // Each frame has its own address in the file, while the output pointer runs on, as the frames
    // lie one after another in the block.
    const uint8_t* p = frames[static_cast<size_t>(f)].value;
    if (image->m_planarConfiguration == 0) {
      // Interleaved samples: the bytes 10 20 30 for red, green and blue are written as 30 20 10.
      for (size_t k = 0; k < samples; ++k, p += 3, out += 3) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      }
    } else {
      // Planar samples: the frame holds all red bytes, then all green, then all blue. At 512 x 512
      // green starts at byte 262144 and blue at 524288; CheckFrames has confirmed that the frame
      // reaches the end of the third plane.
      const uint8_t* red = p;
      const uint8_t* green = p + samples;
      const uint8_t* blue = p + 2 * samples;
      for (size_t k = 0; k < samples; ++k, out += 3) {
        out[0] = blue[k];
        out[1] = green[k];
        out[2] = red[k];
      }
    }
  }
  return true;
}

bool DicomLoader::DecodeUnencapsulatedPalette16(RawImage* image, const TagAddressList& frames) {
  // Two-byte indices, so the colour tables get 65536 entries and the samples are swapped when the
  // syntax is big endian.
  m_status = DecodePalette(image, frames, true, "DicomLoader::DecodeUnencapsulatedPalette16");
  return m_status == DicomDecodeStatus::kOk;
}

bool DicomLoader::DecodeUnencapsulatedPalette8(RawImage* image, const TagAddressList& frames) {
  // One-byte indices with tables of 256 entries; the byte order plays no part.
  m_status = DecodePalette(image, frames, false, "DicomLoader::DecodeUnencapsulatedPalette8");
  return m_status == DicomDecodeStatus::kOk;
}
