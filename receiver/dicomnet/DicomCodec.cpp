/*
 * Turns the bytes of a ByteStream into data sets and back. Decoding runs on a Reader, a bounded
 * cursor taken from the stream: DecodeLevel walks one level of elements, calls itself for
 * sequences and hands encapsulated pixel data to DecodeFragments, and the entry functions then
 * write the final position back to the stream. Encoding appends to the stream through EncodeSets
 * and EncodeFragments, which call each other for nested items; group lengths are patched in once
 * their group is complete. Depth -1 stands for the top level, which is written without item
 * headers or delimiters.
 */
#include "receiver/dicomnet/DicomCodec.h"

#include <cstring>
#include <utility>

#include "receiver/dicomnet/ByteOrder.h"

namespace dicomnet {

// Columns are UID, implicit VR flag, little endian flag. The number of rows must equal
// kTransferSyntaxCount: a larger count would leave rows with a null uid, which the comparison with
// a std::string cannot take.
const TransferSyntaxRow TransferSyntaxTable[kTransferSyntaxCount] = {
    {"1.2.840.10008.1.2", 1, 1},        {"1.2.840.10008.1.2.1", 0, 1},     {"1.2.840.10008.1.2.2", 0, 0},
    {"1.2.840.10008.1.2.5", 0, 1},      {"1.2.840.10008.1.2.4.50", 0, 1},  {"1.2.840.10008.1.2.4.51", 0, 1},
    {"1.2.840.10008.1.2.4.52", 0, 1},   {"1.2.840.10008.1.2.4.53", 0, 1},  {"1.2.840.10008.1.2.4.54", 0, 1},
    {"1.2.840.10008.1.2.4.55", 0, 1},   {"1.2.840.10008.1.2.4.56", 0, 1},  {"1.2.840.10008.1.2.4.57", 0, 1},
    {"1.2.840.10008.1.2.4.58", 0, 1},   {"1.2.840.10008.1.2.4.59", 0, 1},  {"1.2.840.10008.1.2.4.60", 0, 1},
    {"1.2.840.10008.1.2.4.61", 0, 1},   {"1.2.840.10008.1.2.4.62", 0, 1},  {"1.2.840.10008.1.2.4.63", 0, 1},
    {"1.2.840.10008.1.2.4.64", 0, 1},   {"1.2.840.10008.1.2.4.65", 0, 1},  {"1.2.840.10008.1.2.4.66", 0, 1},
    {"1.2.840.10008.1.2.4.70", 0, 1},   {"1.2.840.10008.1.2.4.80", 0, 1},  {"1.2.840.10008.1.2.4.81", 0, 1},
};

// On a miss the outputs stay untouched, so a caller's preset survives.
int LookupTransferSyntax(const std::string& uid, int* implicitVr, int* littleEndian) {
  for (const TransferSyntaxRow& row : TransferSyntaxTable) {
    if (uid == row.uid) {
      if (implicitVr) *implicitVr = row.implicitVr;
      if (littleEndian) *littleEndian = row.littleEndian;
      return 1;
    }
  }
  return 0;
}

namespace {

constexpr size_t kMaxTransferSyntaxText = 127;

// A bounded view of the stream being decoded; positions are stream offsets.
struct Reader {
  const unsigned char* data;
  size_t pos;
  size_t end;
  bool little;
  uint32_t base;
  // Values longer than this are checked and passed over, not copied.
  uint32_t keep = kUndefinedLength;

  // Needs pos <= end, or the unsigned difference wraps to a huge count. ReaderOf sets this up, and
  // every advance of pos is checked against Left() first.
  size_t Left() const { return end - pos; }
  bool U16(uint16_t& v) {
    if (Left() < 2) return false;
    v = LoadUInt16(data + pos);
    if (!little) SwapBytes(&v, 2);
    pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = LoadUInt32(data + pos);
    if (!little) SwapBytes(&v, 4);
    pos += 4;
    return true;
  }
};

bool IsCapital(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// VRs read with a reserved word and a 32-bit length.
bool HasLongLength(uint16_t vr) {
  switch (vr) {
    case VrCode("OB"): case VrCode("OW"): case VrCode("OD"): case VrCode("OF"): case VrCode("OL"):
    case VrCode("OV"): case VrCode("SQ"): case VrCode("SV"): case VrCode("UC"): case VrCode("UN"):
    case VrCode("UR"): case VrCode("UT"): case VrCode("UV"):
      return true;
    default:
      return false;
  }
}

// VRs the encoder writes with a reserved word and a 32-bit length.
bool EncodesLongLength(uint16_t vr) {
  // Asked only for group 0002, because the other groups are written without a VR.
  return vr == kVrOB || vr == kVrOW || vr == kVrSQ || vr == kVrUN || vr == kVrUT;
}

// Bytes of one number of a VR whose single-number values are turned to
// little endian; 0 for the others.
size_t NumberSize(uint16_t vr) {
  switch (vr) {
    case VrCode("OW"): case VrCode("SS"): case VrCode("US"): return 2;
    case VrCode("FL"): case VrCode("SL"): case VrCode("UL"): return 4;
    case VrCode("FD"): return 8;
    default: return 0;
  }
}

// The VR (explicit when two capitals stand there) and the length of the
// element whose tag was just read.
bool ReadVrAndLength(Reader& r, uint16_t& vr, uint32_t& length) {
  // Looks at two bytes without consuming them. Bytes 55 49 1A 00 in little endian give VR "UI" and
  // length 26; without two capitals the same four bytes are read as one 32-bit length. The header
  // part read here is 4 bytes long, or 8 for the long form.
  if (r.Left() < 2) return false;
  if (IsCapital(r.data[r.pos]) && IsCapital(r.data[r.pos + 1])) {
    // Built byte by byte, so the code matches VrCode in either byte order.
    vr = static_cast<uint16_t>((r.data[r.pos] << 8) | r.data[r.pos + 1]);
    r.pos += 2;
    if (HasLongLength(vr)) {
      uint16_t reserved;
      return r.U16(reserved) && r.U32(length);
    }
    uint16_t l16;
    if (!r.U16(l16)) return false;
    length = l16;
    return true;
  }
  vr = kVrNone;
  return r.U32(length);
}

// Yields one data set per fragment, each holding a single (FFFE,E000) element. A set is pushed
// when the next item starts and the last one after the loop, so three fragments give three sets
// and no fragment gives one empty set. Input that ends without a delimiter still succeeds.
bool DecodeFragments(std::vector<DicomDataSet>& out, Reader& r) {
  DicomDataSet work;
  int count = 0;
  while (r.pos < r.end) {
    uint16_t group, element;
    uint32_t length;
    // Items and delimiters have no VR, so the header is always tag plus 32-bit length, even in
    // explicit VR.
    if (!r.U16(group) || !r.U16(element) || !r.U32(length)) return false;
    if (group == 0xFFFE && element == 0xE000) {
      if (length > r.Left()) return false;
      if (count > 0) {
        out.push_back(std::move(work));
        work = DicomDataSet();
      }
      // A null pointer makes SetRaw record the length but leave the value empty; this is how
      // values above the keep limit are passed over.
      work.Insert(DicomElement(0xFFFE, 0xE000, kVrNone, length, length > r.keep ? nullptr : r.data + r.pos,
                               static_cast<uint32_t>(r.pos) + r.base));
      r.pos += length;
      ++count;
    } else if (group == 0xFFFE && element == 0xE0DD) {
      break;
    }
    // Any other tag: only its header is passed over.
  }
  out.push_back(std::move(work));
  return true;
}

// Reads elements until the end of the range or a sequence delimiter and appends one data set per
// item. Sequences directly at the top level decode at depth 0, so depths 0 to 63 are accepted and
// 64 fails. The reader is shared by reference, so after an undefined-length sequence the caller
// goes on right where the nested call stopped.
bool DecodeLevel(std::vector<DicomDataSet>& out, Reader& r, int depth) {
  if (depth >= kMaxNesting) return false;
  const bool top = depth == -1;
  DicomDataSet work;
  uint16_t prevGroup = 0, prevElement = 0;
  int items = 0;
  std::string transferSyntax;
  // Starts true so that a stream without group 0002 also passes the switch below once; with no
  // transfer syntax kept, the caller's byte order then stays in force.
  bool meta = true;
  while (r.pos < r.end) {
    uint16_t group;
    if (!r.U16(group)) return false;
    if (group != prevGroup) {
      if (top) {
        if (group == 0x0002) {
          meta = true;
        } else if (group > 0x0002 && meta) {
          // The first group after the meta group: its byte order is the
          // transfer syntax's.
          meta = false;
          int little = 1;
          if (!transferSyntax.empty() && LookupTransferSyntax(transferSyntax, nullptr, &little)) {
            r.little = little != 0;
            // The group number was read as little endian before the switch: bytes 00 08 gave
            // 0x0800 and become 0x0008 here. This must come before the ascending-order check,
            // which would otherwise compare and remember the wrong number.
            if (!r.little) SwapBytes(&group, 2);
          }
          transferSyntax.clear();
        }
      }
      if (group < prevGroup) return false;
      prevElement = 0;
    }
    uint16_t element;
    if (!r.U16(element)) return false;
    if (element < prevElement) return false;
    prevGroup = group;
    prevElement = element;

    if (!top && group == 0xFFFE) {
      uint32_t itemLength;
      // The item length is read only to move past it. An item ends at the next item header, at the
      // sequence delimiter or at the end of the range, so defined and undefined item lengths are
      // handled alike.
      if (!r.U32(itemLength)) return false;
      if (element == 0xE000) {
        // The first item header pushes nothing, since no earlier item has been collected yet.
        if (items > 0) {
          out.push_back(std::move(work));
          work = DicomDataSet();
        }
        ++items;
      } else if (element == 0xE0DD) {
        break;
      }
      prevGroup = prevElement = 0;  // every item starts its own tag order
      continue;
    }

    uint16_t vr;
    uint32_t length;
    if (!ReadVrAndLength(r, vr, length)) return false;

    // Undefined length means nested content whatever the VR says, including implicit VR, where
    // none is known.
    if (length == kUndefinedLength) {
      std::vector<DicomDataSet> nested;
      DicomElement e(group, element, vr, kUndefinedLength, nullptr);
      if (group == 0x7FE0 && element == 0x0010) {
        if (!DecodeFragments(nested, r)) return false;
        e.MutableItems() = std::move(nested);
        work.Insert(std::move(e));
        if (top) break;  // nothing after encapsulated pixel data is read
        continue;
      }
      if (!DecodeLevel(nested, r, depth + 1)) return false;
      e.MutableItems() = std::move(nested);
      work.Insert(std::move(e));
      continue;
    }
    if (length > r.Left()) return false;
    if (vr == kVrSQ) {
      // Decoded in place over its own bytes.
      Reader inner = r;
      // The narrowed copy keeps the nested decode inside the sequence: with the value at 500 and
      // length 100 it stops at 600 at the latest. The outer reader then skips the full length,
      // even if a delimiter ended the nested decode earlier.
      inner.end = r.pos + length;
      std::vector<DicomDataSet> nested;
      if (!DecodeLevel(nested, inner, depth + 1)) return false;
      r.pos += length;
      // The received length is dropped in favour of the undefined one, which HoldsItems recognises
      // and the encoder writes with delimiters.
      DicomElement e(group, element, vr, kUndefinedLength, nullptr);
      e.MutableItems() = std::move(nested);
      work.Insert(std::move(e));
      continue;
    }
    DicomElement e(group, element, vr, length, length > r.keep ? nullptr : r.data + r.pos,
                   static_cast<uint32_t>(r.pos) + r.base);
    if (!r.little && vr != kVrNone) {
      const size_t n = NumberSize(vr);
      // A big endian US value 02 00 (512) is stored as 00 02. A US value of 4 bytes holds two
      // numbers and is left alone.
      if (n != 0 && length == n) SwapBytes(e.MutableValue().data(), n);
    }
    if (top && group == 0x0002 && element == 0x0010) {
      // Text() stops at the first zero byte, so a UID padded with a NUL to even length still
      // equals its table entry.
      transferSyntax = e.Text();
      if (transferSyntax.size() > kMaxTransferSyntaxText) transferSyntax.resize(kMaxTransferSyntaxText);
    }
    work.Insert(std::move(e));
    r.pos += length;
  }
  out.push_back(std::move(work));
  return true;
}

// Missing data or a position beyond the end becomes an empty range at 0. The decode loops then do
// not run, and the entry functions succeed with one empty data set.
Reader ReaderOf(ByteStream& stream, bool little, uint32_t base) {
  Reader r{stream.Data(), static_cast<size_t>(stream.ReadPosition()), static_cast<size_t>(stream.Size()), little,
           base};
  if (r.data == nullptr || r.pos > r.end) r.pos = r.end = 0;
  return r;
}

// The undefined length counts too, so a sequence without items is written as an empty sequence and
// not as a plain value.
bool HoldsItems(const DicomElement& e) { return !e.Items().empty() || e.Length() == kUndefinedLength; }

void WriteTag(ByteStream& s, uint16_t group, uint16_t element, uint32_t length) {
  s.WriteUInt16(group).WriteUInt16(element).WriteUInt32(length);
}

void EncodeSets(ByteStream& s, const std::vector<DicomDataSet>& sets, int depth, int mode);

// The fragment elements carry the item tag (FFFE,E000) themselves, so no item header is added
// around them. The header takes its length from Length(), but the bytes come from Value(): sets
// decoded with a keep limit that dropped values are not fit for encoding.
void EncodeFragments(ByteStream& s, const std::vector<DicomDataSet>& items, int depth, int mode) {
  for (const DicomDataSet& item : items) {
    for (const auto& [tag, e] : item.Elements()) {
      WriteTag(s, e.Group(), e.Element(), e.Length());
      if (HoldsItems(e)) {
        if (e.Group() == 0x7FE0 && e.Element() == 0x0010) {
          EncodeFragments(s, e.Items(), depth + 1, mode);
        } else {
          EncodeSets(s, e.Items(), depth + 1, mode);
        }
      } else if (!e.Value().empty()) {
        s.Write(e.Value().data(), static_cast<int32_t>(e.Value().size()));
      }
    }
  }
  if (depth != -1) WriteTag(s, 0xFFFE, 0xE0DD, 0);
}

void EncodeSets(ByteStream& s, const std::vector<DicomDataSet>& sets, int depth, int mode) {
  const int high = mode & 0xF0;
  if (depth == -1 && (high == kEncodeFlattenFirst || high == kEncodeFlattenLast)) {
    // Works on a copy, as the caller's sets are const. At depth -1 each set collects from its own
    // sequences, so flat[0] only fills the target parameter. The second pass uses kEncodeNoItems,
    // which omits the sequences and cannot enter this branch again.
    std::vector<DicomDataSet> flat = sets;
    if (!flat.empty()) FlattenSequences(flat[0], flat, -1, mode);
    EncodeSets(s, flat, -1, kEncodeNoItems);
    return;
  }
  const int low = mode & 0x0F;
  bool pending = false;
  uint16_t pendingGroup = 0;
  int32_t pendingPos = 0;
  // Goes back to the group length value, writes the number of bytes after it and restores the
  // size. With the value at 8 and the stream ending at 40 it writes 40 - 8 - 4 = 28. This needs
  // SetSize to keep the bytes beyond the shortened size.
  auto fill = [&] {
    const int32_t end = s.Size();
    s.SetSize(pendingPos, 0);
    s.WriteUInt32(static_cast<uint32_t>(end - pendingPos - 4));
    s.SetSize(end, 0);
    pending = false;
  };
  for (const DicomDataSet& set : sets) {
    if (depth != -1) WriteTag(s, 0xFFFE, 0xE000, kUndefinedLength);
    for (const auto& [tag, e] : set.Elements()) {
      // Must run before the new group's header is written, or that header would be counted into
      // the old group.
      if (pending && e.Group() != pendingGroup && (pendingGroup == 0x0002 || low == kEncodeGroupLengths)) fill();
      if (e.Element() == 0 && e.Group() != 0x0002 && low == kEncodeNoGroupLengths) continue;
      const bool withItems = HoldsItems(e);
      if (withItems && high == kEncodeNoItems) continue;
      s.WriteUInt16(e.Group()).WriteUInt16(e.Element());
      if (e.Group() == 0x0002) {
        const unsigned char letters[2] = {static_cast<unsigned char>(e.Vr() >> 8),
                                          static_cast<unsigned char>(e.Vr() & 0xFF)};
        s.Write(letters, 2);
        if (EncodesLongLength(e.Vr())) {
          s.WriteUInt16(0).WriteUInt32(e.Length());
        } else {
          s.WriteUInt16(static_cast<uint16_t>(e.Length() & 0xFFFF));
        }
      } else {
        s.WriteUInt32(e.Length());
      }
      if (withItems) {
        if (e.Group() == 0x7FE0 && e.Element() == 0x0010) {
          EncodeFragments(s, e.Items(), depth + 1, 0);
        } else {
          EncodeSets(s, e.Items(), depth + 1, mode);
        }
        continue;
      }
      // Remembers where the value goes; the element's own four bytes are written below as a
      // placeholder. A length is computed only where the set already holds a group length element,
      // since none is added.
      if (e.Element() == 0 && e.Length() == 4 && (e.Group() == 0x0002 || low == kEncodeGroupLengths)) {
        pending = true;
        pendingGroup = e.Group();
        pendingPos = s.Size();
      }
      if (!e.Value().empty()) s.Write(e.Value().data(), static_cast<int32_t>(e.Value().size()));
    }
    // The last group has no following group to trigger the fill. It comes before the item
    // delimiter, which is not part of the group.
    if (pending && low == kEncodeGroupLengths) fill();
    if (depth != -1) WriteTag(s, 0xFFFE, 0xE00D, 0);
  }
  if (depth != -1) WriteTag(s, 0xFFFE, 0xE0DD, 0);
}

}  // namespace

// The position and byte order go back to the stream on failure as well. The byte order may differ
// from the one passed in when the transfer syntax switched it.
int DecodeDataSet(std::vector<DicomDataSet>& out, ByteStream& stream, int littleEndian, int depth,
                  uint32_t baseOffset, uint32_t keepValueBytes) {
  Reader r = ReaderOf(stream, littleEndian != 0, baseOffset);
  r.keep = keepValueBytes;
  const bool ok = DecodeLevel(out, r, depth);
  stream.Seek(static_cast<int32_t>(r.pos), 0);
  stream.SetLittleEndian(r.little ? 1 : 0);
  return ok ? 1 : 0;
}

int DecodePixelFragments(std::vector<DicomDataSet>& out, ByteStream& stream, int depth) {
  (void)depth;
  Reader r = ReaderOf(stream, stream.GetLittleEndian() != 0, 0);
  const bool ok = DecodeFragments(out, r);
  stream.Seek(static_cast<int32_t>(r.pos), 0);
  return ok ? 1 : 0;
}

void EncodeDataSet(ByteStream& stream, const std::vector<DicomDataSet>& sets, int depth, int mode) {
  EncodeSets(stream, sets, depth, mode);
}

void EncodeDataSet(ByteStream& stream, const DicomDataSet& set, int depth, int mode) {
  EncodeSets(stream, std::vector<DicomDataSet>{set}, depth, mode);
}

void EncodePixelFragments(ByteStream& stream, const std::vector<DicomDataSet>& items, int depth, int mode) {
  EncodeFragments(stream, items, depth, mode);
}

void EncodePixelFragments(ByteStream& stream, const DicomDataSet& item, int depth, int mode) {
  EncodeFragments(stream, std::vector<DicomDataSet>{item}, depth, mode);
}

// At depth -1 each set becomes the target for its own sequences; deeper calls hand that target
// down, and only elements without items are copied into it. A set's own elements are there from
// the start, so with A at the top and B in an item under the same tag, kEncodeFlattenFirst keeps A
// and kEncodeFlattenLast ends with B.
void FlattenSequences(DicomDataSet& target, std::vector<DicomDataSet>& sets, int depth, int mode) {
  const int high = mode & 0xF0;
  for (DicomDataSet& set : sets) {
    // Copies of the elements: the target may be this very set.
    const std::map<uint32_t, DicomElement> elements = set.Elements();
    for (const auto& [tag, e] : elements) {
      if (HoldsItems(e)) {
        std::vector<DicomDataSet> items = e.Items();
        if (depth == -1) {
          FlattenSequences(set, items, 0, mode);
        } else {
          FlattenSequences(target, items, depth + 1, mode);
        }
      } else if (depth != -1) {
        if (high == kEncodeFlattenLast) {
          target.Insert(e);
        } else if (high == kEncodeFlattenFirst && target.Get(e.Group(), e.Element()) == nullptr) {
          target.Insert(e);
        }
      }
    }
  }
}

// Walks the headers without building elements. Input that breaks off inside group 0002, or a
// length beyond the bytes left, puts the position at the end of the stream.
void SkipMetaGroup(ByteStream& stream) {
  Reader r = ReaderOf(stream, true, 0);
  while (r.pos < r.end) {
    const size_t start = r.pos;
    uint16_t group, element, vr;
    uint32_t length;
    if (!r.U16(group)) {
      r.pos = r.end;
      break;
    }
    if (group != 0x0002) {
      // Steps back over the group number so the next decode starts at a whole tag.
      r.pos = start;
      break;
    }
    if (!r.U16(element) || !ReadVrAndLength(r, vr, length) || length > r.Left()) {
      r.pos = r.end;
      break;
    }
    r.pos += length;
  }
  stream.Seek(static_cast<int32_t>(r.pos), 0);
  stream.SetLittleEndian(1);
}

}  // namespace dicomnet
