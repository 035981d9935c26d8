/*
 * Builds DICOM bytes in one growing string, with the byte order and the presence of VRs fixed at
 * construction. Elements pass through a common header routine, which returns the offset of the
 * length field. Sequences and items put that offset on a stack, and closing them either appends a
 * delimiter or goes back to fill in the length, so they must be closed innermost first. File puts
 * the preamble and meta header in front of the finished data set, so open sequences should be
 * ended before it is called.
 */
#include "tests/support/DicomWriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// In explicit VR these types have two reserved bytes and a 4-byte length; the others have a 2-byte
// length. Only the first two characters are compared.
bool LongForm(const char* vr) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                      "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* l : kLong)
    if (std::strncmp(vr, l, 2) == 0) return true;
  return false;
}

}  // namespace

DicomWriter::DicomWriter(Encoding encoding)
    : m_explicit_vr(encoding == kExplicitLittle || encoding == kExplicitBig),
      m_big_endian(encoding == kExplicitBig || encoding == kImplicitBig),
      m_encoding(encoding) {}

std::string DicomWriter::TransferSyntaxUid() const {
  switch (m_encoding) {
    case kImplicitLittle: return "1.2.840.10008.1.2";
    case kExplicitLittle: return "1.2.840.10008.1.2.1";
    case kExplicitBig: return "1.2.840.10008.1.2.2";
    default: return "";
  }
}

// Shifts pick out the bytes, so the result does not depend on the byte order of the host.
std::string DicomWriter::U16(uint16_t v, bool bigEndian) {
  std::string s(2, '\0');
  s[bigEndian ? 1 : 0] = static_cast<char>(v & 0xFF);
  s[bigEndian ? 0 : 1] = static_cast<char>(v >> 8);
  return s;
}

std::string DicomWriter::U32(uint32_t v, bool bigEndian) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) {
    char b = static_cast<char>((v >> (8 * i)) & 0xFF);
    s[bigEndian ? 3 - i : i] = b;
  }
  return s;
}

void DicomWriter::Tag(std::string& out, uint16_t group, uint16_t element, bool bigEndian) const {
  out += U16(group, bigEndian);
  out += U16(element, bigEndian);
}

size_t DicomWriter::AppendHeader(uint16_t group, uint16_t element, const char* vr, uint32_t length) {
  // Group FFFE holds items and delimiters, which have no VR even in explicit encodings and use a
  // plain 4-byte length.
  const bool item = group == 0xFFFE;
  Tag(m_data, group, element, m_big_endian);
  if (m_explicit_vr && !item) {
    m_data.append(vr, 2);
    if (LongForm(vr)) {
      m_data.append(2, '\0');
      size_t at = m_data.size();
      m_data += U32(length, m_big_endian);
      return at;
    }
    // The short form holds at most 65535 bytes, so the undefined length 0xFFFFFFFF is refused here
    // too.
    if (length > 0xFFFF) throw std::invalid_argument("value too long for a 2-byte length");
    size_t at = m_data.size();
    m_data += U16(static_cast<uint16_t>(length), m_big_endian);
    return at;
  }
  size_t at = m_data.size();
  m_data += U32(length, m_big_endian);
  return at;
}

DicomWriter& DicomWriter::Element(uint16_t group, uint16_t element, const char* vr,
                                  std::string_view value, int pad) {
  std::string v(value);
  // Padding comes before the header is written, so the length field counts it: "1.2" is stored
  // with length 4.
  if (pad >= 0 && (v.size() & 1)) v.push_back(static_cast<char>(pad));
  AppendHeader(group, element, vr, static_cast<uint32_t>(v.size()));
  m_data += v;
  return *this;
}

DicomWriter& DicomWriter::Text(uint16_t group, uint16_t element, const char* vr,
                               std::string_view text) {
  return Element(group, element, vr, text, std::strncmp(vr, "UI", 2) == 0 ? 0 : ' ');
}

DicomWriter& DicomWriter::UInt16(uint16_t group, uint16_t element, uint16_t value, const char* vr) {
  return Element(group, element, vr, U16(value, m_big_endian));
}

DicomWriter& DicomWriter::UInt32(uint16_t group, uint16_t element, uint32_t value, const char* vr) {
  return Element(group, element, vr, U32(value, m_big_endian));
}

DicomWriter& DicomWriter::Raw(std::string_view bytes) {
  m_data += bytes;
  return *this;
}

DicomWriter& DicomWriter::Header(uint16_t group, uint16_t element, const char* vr, uint32_t length) {
  AppendHeader(group, element, vr, length);
  return *this;
}

DicomWriter& DicomWriter::BeginSequence(uint16_t group, uint16_t element, bool undefinedLength,
                                        const char* vr) {
  // The 0 is a placeholder that Close overwrites. Offsets are kept rather than pointers because
  // the string may move as it grows.
  size_t at = AppendHeader(group, element, vr, undefinedLength ? 0xFFFFFFFFu : 0u);
  m_open.push_back(Open{at, m_data.size(), undefinedLength, false});
  return *this;
}

DicomWriter& DicomWriter::BeginItem(bool undefinedLength) {
  size_t at = AppendHeader(0xFFFE, 0xE000, "", undefinedLength ? 0xFFFFFFFFu : 0u);
  m_open.push_back(Open{at, m_data.size(), undefinedLength, true});
  return *this;
}

DicomWriter& DicomWriter::EndItem() { return Close(true); }

DicomWriter& DicomWriter::EndSequence() { return Close(false); }

DicomWriter& DicomWriter::Close(bool item) {
  // Only the innermost entry is examined, so ending a sequence while its item is still open
  // throws.
  if (m_open.empty() || m_open.back().item != item) {
    throw std::logic_error(item ? "EndItem without an open item" : "EndSequence without an open sequence");
  }
  Open o = m_open.back();
  m_open.pop_back();
  if (o.undefined) {
    Tag(m_data, 0xFFFE, item ? 0xE00D : 0xE0DD, m_big_endian);
    m_data += U32(0, m_big_endian);
  } else {
    // Four bytes replace four, so the offsets of the enclosing levels stay valid. Take an explicit
    // sequence at offset 0 with one item holding UI "1.2", all of defined length: the element
    // takes 12 bytes, so the item gets 12 and the sequence 20, counting the item's 8-byte header.
    m_data.replace(o.lengthAt, 4, U32(static_cast<uint32_t>(m_data.size() - o.valueAt), m_big_endian));
  }
  return *this;
}

DicomWriter& DicomWriter::PixelData(std::string_view bytes, const char* vr) {
  return Element(0x7FE0, 0x0010, vr, bytes);
}

DicomWriter& DicomWriter::EncapsulatedPixelData(const std::vector<std::string>& fragments) {
  BeginSequence(0x7FE0, 0x0010, true, "OB");
  // BeginSequence is used just for its header with undefined length. Leaving its entry on the
  // stack would make a later EndSequence close the wrong level.
  m_open.pop_back();  // closed by hand below
  Tag(m_data, 0xFFFE, 0xE000, m_big_endian);
  m_data += U32(0, m_big_endian);
  for (const auto& f : fragments) {
    std::string v = f;
    if (v.size() & 1) v.push_back('\0');
    Tag(m_data, 0xFFFE, 0xE000, m_big_endian);
    m_data += U32(static_cast<uint32_t>(v.size()), m_big_endian);
    m_data += v;
  }
  Tag(m_data, 0xFFFE, 0xE0DD, m_big_endian);
  m_data += U32(0, m_big_endian);
  return *this;
}

std::string DicomWriter::File(bool preamble, bool metaHeader, const std::string& sopClassUid,
                              const std::string& transferSyntaxUid) const {
  std::string out;
  if (preamble) {
    out.assign(128, '\0');
    out += "DICM";
  }
  if (metaHeader) {
    // The meta group is explicit little endian whatever the encoding of the data set, so it needs
    // a writer of its own.
    DicomWriter meta(kExplicitLittle);
    // The explicit size is needed because the value starts with a zero byte, where a C string
    // would end.
    meta.Element(0x0002, 0x0001, "OB", std::string("\x00\x01", 2));
    meta.Text(0x0002, 0x0002, "UI", sopClassUid);
    meta.Text(0x0002, 0x0003, "UI", "1.2.392.200036.9999.1.1");
    meta.Text(0x0002, 0x0010, "UI", transferSyntaxUid.empty() ? TransferSyntaxUid() : transferSyntaxUid);
    meta.Text(0x0002, 0x0012, "UI", "1.2.392.200036.9999.1");
    // The group length counts the bytes after its own element, so the rest is built first and this
    // element is written separately in front of it.
    DicomWriter length(kExplicitLittle);
    length.UInt32(0x0002, 0x0000, static_cast<uint32_t>(meta.DataSet().size()));
    out += length.DataSet();
    out += meta.DataSet();
  }
  out += m_data;
  return out;
}

bool DicomWriter::Save(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts because buffered data may fail only then.
  return std::fclose(f) == 0 && ok;
}
