// Builders of encoded data-set bytes for the codec tests, and a compact
// description of a decoded data set to compare against.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/DicomCodec.h"
#include "receiver/dicomnet/DicomDataSet.h"

namespace fixture {

using dicomnet::kUndefinedLength;

// Appends encoded elements, little endian unless big is set.
struct Bytes {
  std::string b;
  bool big = false;

  Bytes& U16(uint16_t v) {
    if (big) {
      b += static_cast<char>(v >> 8);
      b += static_cast<char>(v & 0xFF);
    } else {
      b += static_cast<char>(v & 0xFF);
      b += static_cast<char>(v >> 8);
    }
    return *this;
  }
  Bytes& U32(uint32_t v) {
    return big ? U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v))
               : U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
  }
  Bytes& Raw(const std::string& s) {
    b += s;
    return *this;
  }
  static bool LongVr(const std::string& vr) {
    for (const char* l : {"OB", "OW", "OD", "OF", "OL", "OV", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"}) {
      if (vr == l) return true;
    }
    return false;
  }
  // Explicit VR element with its value (length from the value unless given).
  Bytes& Ex(uint16_t g, uint16_t e, const std::string& vr, const std::string& value,
            uint32_t length = 0xFFFFFFF0) {
    const uint32_t len = length == 0xFFFFFFF0 ? static_cast<uint32_t>(value.size()) : length;
    U16(g).U16(e).Raw(vr);
    if (LongVr(vr)) {
      U16(0).U32(len);
    } else {
      U16(static_cast<uint16_t>(len));
    }
    return Raw(value);
  }
  // Implicit VR element.
  Bytes& Im(uint16_t g, uint16_t e, const std::string& value, uint32_t length = 0xFFFFFFF0) {
    U16(g).U16(e).U32(length == 0xFFFFFFF0 ? static_cast<uint32_t>(value.size()) : length);
    return Raw(value);
  }
  // An explicit SQ of undefined length; close it with SeqEnd.
  Bytes& SeqStart(uint16_t g, uint16_t e, bool explicitVr = true) {
    U16(g).U16(e);
    if (explicitVr) Raw("SQ").U16(0);
    return U32(kUndefinedLength);
  }
  Bytes& Item(uint32_t length = kUndefinedLength) { return U16(0xFFFE).U16(0xE000).U32(length); }
  Bytes& ItemEnd() { return U16(0xFFFE).U16(0xE00D).U32(0); }
  Bytes& SeqEnd() { return U16(0xFFFE).U16(0xE0DD).U32(0); }
  size_t size() const { return b.size(); }
};

// A stream holding exactly the bytes (its buffer ends where they end).
inline dicomnet::ByteStream StreamOf(const std::string& bytes, bool little = true) {
  dicomnet::ByteStream s(0, dicomnet::ByteStream::Kind::kFixed);
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetLittleEndian(little ? 1 : 0);
  return s;
}

inline std::string VrText(uint16_t vr) {
  if (vr == 0) return "--";
  return std::string{static_cast<char>(vr >> 8), static_cast<char>(vr & 0xFF)};
}

// "(gggg,eeee) VR length value" per element, values as printable text or
// hex; items in brackets, separated by "|". With offsets, "@offset" follows
// the length.
inline std::string Describe(const dicomnet::DicomDataSet& set, bool offsets = false) {
  std::string out;
  for (const auto& [tag, e] : set.Elements()) {
    char head[64];
    std::snprintf(head, sizeof head, "(%04x,%04x) %s %d", e.Group(), e.Element(), VrText(e.Vr()).c_str(),
                  static_cast<int>(e.Length()));
    if (!out.empty()) out += " ";
    out += head;
    if (offsets && e.Items().empty()) out += "@" + std::to_string(e.ValueOffset());
    if (!e.Items().empty()) {
      out += " [";
      for (size_t i = 0; i < e.Items().size(); ++i) out += (i ? "|" : "") + Describe(e.Items()[i], offsets);
      out += "]";
      continue;
    }
    bool printable = !e.Value().empty();
    for (unsigned char c : e.Value()) printable = printable && c >= 0x20 && c < 0x7F;
    if (printable) {
      out += " '" + std::string(e.Value().begin(), e.Value().end()) + "'";
    } else if (!e.Value().empty()) {
      out += " ";
      for (unsigned char c : e.Value()) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        out += h;
      }
    }
  }
  return out;
}

// Decodes bytes at the top level (little endian, base given); "FAIL" when the
// decode fails.
inline std::string DecodeText(const std::string& bytes, bool offsets = false, uint32_t base = 0,
                              bool little = true) {
  dicomnet::ByteStream s = StreamOf(bytes, little);
  std::vector<dicomnet::DicomDataSet> out;
  if (!dicomnet::DecodeDataSet(out, s, little ? 1 : 0, -1, base)) return "FAIL";
  if (out.size() != 1) return "SETS " + std::to_string(out.size());
  return Describe(out[0], offsets);
}

}  // namespace fixture
