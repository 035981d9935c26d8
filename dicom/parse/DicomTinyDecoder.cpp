#include "dicom/parse/DicomTinyDecoder.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "core/DebugLog.h"
#include "dicom/parse/DicomDictionary.h"
#include "dicom/parse/DicomElementReader.h"
#include "dicom/parse/DicomValueHelper.h"
QUINTARA_LOG_SOURCE("DicomTinyDecoder.cpp");
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Explicit VRs whose header has two reserved bytes and a 4-byte length.
bool HasLongLength(uint16_t vr) {
  switch (vr) {
    case DicomVr('O', 'B'): case DicomVr('O', 'D'): case DicomVr('O', 'F'):
    case DicomVr('O', 'L'): case DicomVr('O', 'V'): case DicomVr('O', 'W'):
    case DicomVr('S', 'Q'): case DicomVr('S', 'V'): case DicomVr('U', 'C'):
    case DicomVr('U', 'N'): case DicomVr('U', 'R'): case DicomVr('U', 'T'):
    case DicomVr('U', 'V'):
      return true;
    default:
      return false;
  }
}

enum class FrameKind { Sequence, Item, Fragments };

// One open container of the walk.
struct Frame {
  FrameKind kind;
  bool undefined;   // closed by its delimitation item
  size_t end;       // for a defined length: first byte behind the value
  bool implicitLE;  // content of an undefined-length UN: implicit VR little endian
};

struct WalkOptions {
  bool detectExplicit = false;         // the main walk: explicit VR detected at offset 0
  bool enterDefinedSequences = false;  // item decoding walks into every nested sequence
  bool stopWhenEmpty = false;          // listing and item walks end with their root container
};

// Walks from pos, calling visit(address, depth, closesRoot) for every element
// met; depth is the number of open containers around the element. Returns
// when visit returns false, the root closes (stopWhenEmpty), or the next
// element would not fit in the buffer.
template <class Visit>
void Walk(DicomTinyDecoder& d, const uint8_t* buf, size_t size, size_t pos,
          std::vector<Frame>& stack, const WalkOptions& opt, Visit visit) {
  for (;;) {
    while (!stack.empty() && !stack.back().undefined && pos >= stack.back().end) {
      stack.pop_back();
      if (opt.stopWhenEmpty && stack.empty()) return;
    }
    if (size < 8 || pos > size - 8) return;

    const uint8_t* p = buf + pos;
    const bool implicitLE = !stack.empty() && stack.back().implicitLE;
    uint16_t group = Le16(p);
    // Group 0002 is always little endian; the data set behind it follows
    // the byte order of its transfer syntax.
    const bool be = !implicitLE && d.bigEndian && group != 0x0002;
    uint16_t elementNo;
    if (be) {
      group = Be16(p);
      elementNo = Be16(p + 2);
    } else {
      elementNo = Le16(p + 2);
    }
    auto read32 = [&](size_t at) { return be ? Be32(p + at) : Le32(p + at); };
    auto read16 = [&](size_t at) { return be ? Be16(p + at) : Le16(p + at); };
    const uint32_t tag = DicomTag(group, elementNo);
    const size_t left = size - pos;

    if (opt.detectExplicit && !d.explicitVR && pos == 0) {
      bool ul = p[4] == 'U' && p[5] == 'L' && elementNo == 0;
      bool cs = (tag == DicomTag(0x0008, 0x0005) || tag == DicomTag(0x0008, 0x0008)) &&
                p[4] == 'C' && p[5] == 'S';
      if (ul || cs) {
        d.explicitVR = true;
        d.transferSyntaxCode = kExplicitVrLittleEndian;
      }
    }
    const bool explicitHere = !implicitLE && (d.explicitVR || group == 0x0002);

    TagAddress a;
    a.element = p;
    a.tag = tag;
    a.offset = static_cast<int32_t>(pos);
    size_t valuePos = pos + 8;
    uint32_t length = 0;      // as in the stream
    bool enter = false;       // walk into the value as a container
    Frame frame{FrameKind::Sequence, false, 0, implicitLE};
    bool groupLength = false;

    if (tag == kTagPixelData) {
      if (explicitHere) {
        if (left < 12) return;
        a.vr = DicomVr(static_cast<char>(p[4]), static_cast<char>(p[5]));
        length = read32(8);
        valuePos = pos + 12;
      } else {
        const DicomDictionaryEntry* entry = FindDicomDictionaryEntry(tag);
        a.vr = entry != nullptr ? entry->vr : kVrUnknown;
        length = read32(4);
      }
      a.length = length;
      if (length == kUndefinedLength) {
        enter = true;
        frame = Frame{FrameKind::Fragments, true, 0, implicitLE};
      } else if (explicitHere && d.encapsulated && a.vr == kVrOB) {
        // Encapsulated pixel data written with a defined length: its
        // fragments are still items.
        a.length = kUndefinedLength;
        enter = true;
        frame = Frame{FrameKind::Fragments, false, 0, implicitLE};
      }
    } else if (tag == kTagItem) {
      a.vr = kVrNone;
      length = read32(4);
      a.length = length;
      if (!stack.empty() && stack.back().kind == FrameKind::Fragments) {
        enter = false;  // a fragment is skipped by its length
        if (length == kUndefinedLength) return;
      } else {
        enter = true;
        frame = Frame{FrameKind::Item, length == kUndefinedLength, 0, implicitLE};
      }
    } else if (tag == kTagItemDelimitation || tag == kTagSequenceDelimitation) {
      a.vr = kVrNone;
      a.length = read32(4);
      a.value = nullptr;
      // Closes the innermost open container of its kind (and any
      // defined-length items inside it); a stray delimiter closes nothing.
      const bool itemDelim = tag == kTagItemDelimitation;
      size_t close = stack.size();
      for (size_t k = stack.size(); k-- > 0;) {
        const Frame& f = stack[k];
        if (!f.undefined) continue;
        if (itemDelim) {
          if (f.kind == FrameKind::Item) close = k;
          break;  // an item delimiter never closes a sequence
        }
        if (f.kind != FrameKind::Item) {
          close = k;  // unterminated items inside the sequence close with it
          break;
        }
      }
      bool closesRoot = close == 0 && !stack.empty();
      if (!visit(a, stack.size(), closesRoot)) return;
      pos += 8;
      if (close < stack.size()) {
        stack.resize(close);
        if (opt.stopWhenEmpty && stack.empty()) return;
      }
      continue;
    } else if (explicitHere) {
      a.vr = DicomVr(static_cast<char>(p[4]), static_cast<char>(p[5]));
      if (elementNo == 0) {
        groupLength = true;
      } else if (HasLongLength(a.vr)) {
        if (left < 12) return;
        length = read32(8);
        valuePos = pos + 12;
      } else {
        length = read16(6);
      }
      a.length = length;
      if (!groupLength && (a.vr == kVrSQ || length == kUndefinedLength)) {
        enter = length == kUndefinedLength || opt.enterDefinedSequences;
        // The value of an undefined-length UN is encoded in implicit VR
        // little endian.
        frame = Frame{FrameKind::Sequence, length == kUndefinedLength, 0,
                      implicitLE || (a.vr == kVrUN && length == kUndefinedLength)};
      }
    } else {
      const DicomDictionaryEntry* entry = FindDicomDictionaryEntry(tag);
      a.vr = entry != nullptr ? entry->vr : kVrUnknown;
      if (elementNo == 0) {
        groupLength = true;
      } else {
        length = read32(4);
      }
      a.length = length;
      // An undefined length can only be a sequence of items, whatever the
      // dictionary says (a private sequence is not in it).
      if (!groupLength && (a.vr == kVrSQ || length == kUndefinedLength)) {
        enter = length == kUndefinedLength || opt.enterDefinedSequences;
        frame = Frame{FrameKind::Sequence, length == kUndefinedLength, 0, implicitLE};
      }
    }

    size_t next;
    if (groupLength) {
      // Recorded with length 0: the program never uses a group length.
      if (left < 12) return;
      a.length = 0;
      a.value = p + 8;
      next = pos + 12;
    } else {
      a.value = p + (valuePos - pos);
      if (length == kUndefinedLength) {
        next = valuePos;
      } else {
        // The value must lie inside the buffer; a cut element is not recorded.
        if (length > size - valuePos) return;
        next = enter ? valuePos : valuePos + length;
        if (enter) frame.end = valuePos + length;
      }
    }

    if (!visit(a, stack.size(), false)) return;

    if (tag == kTagTransferSyntaxUid) {
      int code = GetTransferSyntaxCode(a.value, a.length);
      d.SetTransferSyntax(code >= 0 ? code : kExplicitVrLittleEndian);
    }
    if (enter) stack.push_back(frame);
    pos = next;
    if (opt.stopWhenEmpty && stack.empty()) return;
  }
}

bool InBuffer(const DicomTinyDecoder& d, const uint8_t* p) {
  return d.buffer != nullptr && p != nullptr && p >= d.buffer && p < d.buffer + d.size;
}

}  // namespace

void DicomTinyDecoder::SetTransferSyntax(int code) {
  transferSyntaxCode = code;
  explicitVR = true;
  bigEndian = false;
  encapsulated = false;
  switch (code) {
    case kImplicitVrLittleEndian: explicitVR = false; break;
    case kImplicitVrBigEndian: explicitVR = false; bigEndian = true; break;
    case kExplicitVrLittleEndian: break;
    case kExplicitVrBigEndian: bigEndian = true; break;
    case kJpegBaseline: case kJpegExtended: case kJpegLossless: case kRle:
    case kJpegLsLossless: case kJpegLsNearLossless: case kJpeg2000Lossless: case kJpeg2000:
      encapsulated = true;
      break;
    default:
      transferSyntaxCode = kExplicitVrLittleEndian;
      break;
  }
}

int DicomTinyDecoder::DecodeDataSet(const uint8_t* data, size_t length, TagAddressMap& map) {
  BuildDicomDictionary();
  map.Clear();
  transferSyntaxCode = kImplicitVrLittleEndian;
  explicitVR = false;
  bigEndian = false;
  encapsulated = false;
  buffer = nullptr;
  size = 0;
  // Offsets are 32-bit: a larger buffer is not walked.
  if (data == nullptr || length > static_cast<size_t>(INT32_MAX)) return 0;
  buffer = data;
  size = length;

  size_t start = 0;
  if (length >= 132 && data[128] == 'D' && data[129] == 'I' && data[130] == 'C' && data[131] == 'M')
    start = 132;
  std::vector<Frame> stack;
  WalkOptions opt;
  opt.detectExplicit = start == 0;
  Walk(*this, data, length, start, stack, opt, [&](const TagAddress& a, size_t depth, bool) {
    if (depth == 0 && (DicomTagGroup(a.tag) & 1) == 0) map.Insert(a);
    return true;
  });
  return static_cast<int>(map.Size());
}

int DicomTinyDecoder::GetItemAddressList(const TagAddress& element, TagAddressList& list,
                                         bool* closed) {
  if (closed != nullptr) *closed = false;
  if (!InBuffer(*this, element.element) || element.value == nullptr) return static_cast<int>(list.size());
  const size_t valuePos = static_cast<size_t>(element.value - buffer);
  if (valuePos > size) return static_cast<int>(list.size());

  Frame root{FrameKind::Sequence, element.length == kUndefinedLength, 0, false};
  bool clipped = false;  // the value's length reaches past the buffer
  if (element.tag == kTagPixelData) root.kind = FrameKind::Fragments;
  if (!root.undefined) {
    clipped = element.length > size - valuePos;
    root.end = valuePos + std::min<size_t>(element.length, size - valuePos);
  } else if (element.tag == kTagPixelData && valuePos >= 12 &&
             element.value - element.element == 12) {
    // Encapsulated pixel data recorded as undefined but written with a length.
    const uint8_t* lp = element.element + 8;
    uint32_t stream = bigEndian ? Be32(lp) : Le32(lp);
    if (stream != kUndefinedLength) {
      root.undefined = false;
      clipped = stream > size - valuePos;
      root.end = valuePos + std::min<size_t>(stream, size - valuePos);
    }
  }
  if (explicitVR && element.vr == kVrUN && element.length == kUndefinedLength) root.implicitLE = true;

  std::vector<Frame> stack{root};
  WalkOptions opt;
  opt.stopWhenEmpty = true;
  Walk(*this, buffer, size, valuePos, stack, opt, [&](const TagAddress& a, size_t depth, bool) {
    if (depth == 1 && a.tag == kTagItem) list.push_back(a);
    return true;
  });
  // The walk ends with its root closed, or where the buffer gives out.
  if (closed != nullptr) *closed = stack.empty() && !clipped;
  return static_cast<int>(list.size());
}

bool DicomTinyDecoder::FindItemAddressList(const TagAddressMap& map, uint32_t tag,
                                           TagAddressList& list) {
  const TagAddress* a = map.Find(tag);
  if (a == nullptr) return false;
  GetItemAddressList(*a, list);
  return !list.empty();
}

int DicomTinyDecoder::DecodeItem(TagAddressList* list, TagAddressMap* map, const TagAddress& item) {
  auto result = [&] {
    if (list != nullptr) return static_cast<int>(list->size());
    if (map != nullptr) return static_cast<int>(map->Size());
    return 0;
  };
  if (!InBuffer(*this, item.element)) return result();
  const size_t pos = static_cast<size_t>(item.element - buffer);
  std::vector<Frame> stack;
  WalkOptions opt;
  opt.stopWhenEmpty = true;
  opt.enterDefinedSequences = true;
  Walk(*this, buffer, size, pos, stack, opt, [&](const TagAddress& a, size_t, bool closesRoot) {
    if (closesRoot) return true;  // the item's own delimiter is not one of its elements
    if ((DicomTagGroup(a.tag) & 1) != 0) return true;
    if (list != nullptr) list->push_back(a);
    if (map != nullptr) map->Insert(a);
    return true;
  });
  return result();
}

bool DicomTinyDecoder::GetPixelDataAddressList(const TagAddressMap& map, TagAddressList& list) {
  const TagAddress* pixel = map.Find(kTagPixelData);
  if (pixel == nullptr) return false;
  if (pixel->length == kUndefinedLength) {
    TagAddressList items;
    GetItemAddressList(*pixel, items);
    for (TagAddress a : items) {
      a.vr = pixel->vr;
      list.push_back(a);
    }
    return true;
  }
  // An empty Number of Frames (blanks only) carries no number: it counts as
  // absent, as the image loader counts it, so the image keeps its one frame.
  const TagAddress* frames = map.Find(kTagNumberOfFrames);
  if (frames == nullptr || IsBlankDicomValue(*frames)) {
    list.push_back(*pixel);
    return true;
  }
  int n = ParseDicomIntegerString(frames->value, frames->length);
  if (n == 1) {
    list.push_back(*pixel);
    return true;
  }
  auto us = [&](uint32_t tag) -> int64_t {
    const TagAddress* a = map.Find(tag);
    return a == nullptr ? 0 : ReadUInt16(*a);
  };
  int64_t frameSize = us(kTagSamplesPerPixel) * us(kTagBitsAllocated) * us(kTagColumns) *
                      us(kTagRows) / 8;
  if (frameSize <= 0 || frameSize > INT32_MAX) {
    DEBUG_LOG("[ERROR]", "DicomTinyDecoder::GetPixelDataAddressList");
    list.push_back(*pixel);
    return true;
  }
  if (n <= 0) return true;
  // Only frames that lie wholly inside the Pixel Data value are listed.
  for (int64_t k = 0; k < n && (k + 1) * frameSize <= static_cast<int64_t>(pixel->length); ++k) {
    TagAddress a = *pixel;
    a.value = pixel->value + k * frameSize;
    a.length = static_cast<uint32_t>(frameSize);
    list.push_back(a);
  }
  return true;
}

uint16_t DicomTinyDecoder::ReadUInt16(const TagAddress& address) const {
  if (address.value == nullptr || address.length < 2 || address.length == kUndefinedLength) return 0;
  bool be = bigEndian && DicomTagGroup(address.tag) != 0x0002;
  return be ? Be16(address.value) : Le16(address.value);
}

uint32_t DicomTinyDecoder::ReadUInt32(const TagAddress& address) const {
  if (address.value == nullptr || address.length < 4 || address.length == kUndefinedLength) return 0;
  bool be = bigEndian && DicomTagGroup(address.tag) != 0x0002;
  return be ? Be32(address.value) : Le32(address.value);
}
