/*
 * Hands out message and context ids and takes apart the variable items of association PDUs. The
 * readers share WalkItems, which steps through type, length and content records and stops at the
 * first one that does not fit, so a damaged PDU yields what came before the damage. Text values
 * pass through TakeItemValue, which bounds them and ends them at a zero byte.
 * ReadPresentationContexts either fills an empty list or updates a filled one, so the request has
 * to be read before the answer.
 */
#include "receiver/dicomnet/PduItems.h"

#include <algorithm>
#include <cstring>

namespace dicomnet {
namespace {

uint32_t MessageIdCounter = 0;
uint32_t ContextIdCounter = 0;

// The fixed part of an associate PDU: header 6, protocol version 2, reserved 2, two AE titles of
// 16 each and 32 more reserved bytes make 74.
constexpr int32_t kFirstItem = 74;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// One item or sub-item: its type and where its content lies.
struct Item {
  uint8_t type;
  int32_t content;  // offset of the first content byte
  int32_t length;
};

// Walks the items of [begin, end): calls f for each complete one and stops at
// the first that runs past `end`.
template <typename F>
void WalkItems(const uint8_t* pdu, int32_t begin, int32_t end, F&& f) {
  int32_t p = begin;
  while (end - p >= 4) {
    Item it{pdu[p], p + 4, Be16(pdu + p + 2)};
    // Compares with the room left instead of adding to the offset. Each step advances by at least
    // the 4 header bytes, so empty items cannot stall the walk.
    if (it.length > end - it.content) return;
    if (!f(it)) return;
    p = it.content + it.length;
  }
}

std::string AeField(const uint8_t* pdu, int32_t size, int32_t offset) {
  // A PDU that ends inside the 16-byte field gives the part that is there.
  if (size <= offset) return std::string();
  return TakeItemValue(pdu + offset, std::min<int32_t>(16, size - offset));
}

}  // namespace

uint32_t NextMessageId() {
  // Yields 2, 4, 6 and so on, and comes back to 0 when the 32 bits wrap.
  MessageIdCounter = (MessageIdCounter + 2) & ~1u;
  return MessageIdCounter;
}
void ResetMessageIds() { MessageIdCounter = 0; }
uint32_t NextContextId() {
  // Yields 1, 3, 5 and so on, since DICOM requires presentation context ids to be odd.
  ContextIdCounter = (ContextIdCounter + 1) | 1u;
  return ContextIdCounter;
}
void ResetContextIds() { ContextIdCounter = 0; }

// Takes the text up to its first zero byte, cuts it to n and fills with spaces: "ABC" with n = 5
// becomes "ABC" and two spaces.
std::string FormatAeTitle(const std::string& text, int n) {
  if (n <= 0) return std::string();
  size_t len = std::min(std::strlen(text.c_str()), static_cast<size_t>(n));
  std::string out(text.c_str(), len);
  out.resize(static_cast<size_t>(n), ' ');
  return out;
}

std::string TakeItemValue(const uint8_t* bytes, int n) {
  if (bytes == nullptr || n <= 0) return std::string();
  n = std::min(n, kMaxItemValue);
  const void* nul = std::memchr(bytes, 0, static_cast<size_t>(n));
  size_t len = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes)
                              : static_cast<size_t>(n);
  return std::string(reinterpret_cast<const char*>(bytes), len);
}

void ReadAeTitles(const uint8_t* pdu, int32_t size, std::string* called, std::string* calling) {
  *called = AeField(pdu, size, 10);
  *calling = AeField(pdu, size, 26);
}

bool ReadUserInformation(const uint8_t* pdu, int32_t size, uint32_t* maxLength,
                         std::string* implementationClassUid, std::string* implementationVersion) {
  bool found = false;
  WalkItems(pdu, kFirstItem, size, [&](const Item& item) {
    if (item.type != 0x50) return true;
    found = true;
    const int32_t end = item.content + item.length;
    int32_t p = item.content;
    int32_t counted = 0;
    // p follows the real layout while counted follows the length fields. They part only at a 0x51
    // sub-item whose length is not 4; the loop ends when either one reaches the end of the item.
    while (counted < item.length && end - p >= 4) {
      uint8_t type = pdu[p];
      int32_t length = Be16(pdu + p + 2);
      if (type == 0x51) {
        // The maximum length is always 4 bytes; its own length field is not
        // used to step over it.
        if (end - p < 8) break;
        *maxLength = Be32(pdu + p + 4);
        p += 8;
      } else {
        if (length > end - p - 4) break;
        if (type == 0x52) *implementationClassUid = TakeItemValue(pdu + p + 4, length);
        if (type == 0x55) *implementationVersion = TakeItemValue(pdu + p + 4, length);
        p += 4 + length;
      }
      counted += length + 4;
    }
    // Only the first user information item is read.
    return false;
  });
  return found;
}

bool ReadPresentationContexts(const uint8_t* pdu, int32_t size, PresentationContextList* list,
                              uint8_t itemType) {
  // Decided once, before the walk, because the list grows during it when it started empty.
  const bool update = !list->empty();
  WalkItems(pdu, kFirstItem, size, [&](const Item& item) {
    // Id, result and two reserved bytes come before the sub-items, so a shorter item cannot be
    // read.
    if (item.type != itemType || item.length < 4) return true;
    PresentationContext pc;
    pc.id = pdu[item.content];
    pc.result = pdu[item.content + 2];
    const int32_t end = item.content + item.length;
    int32_t p = item.content + 4;
    int32_t counted = 4;
    // A broken sub-item ends this inner walk only; the context is still kept with what was read so
    // far.
    WalkItems(pdu, p, end, [&](const Item& sub) {
      if (counted >= item.length) return false;
      if (sub.type == 0x30) {
        pc.abstractSyntax = TakeItemValue(pdu + sub.content, sub.length);
      } else if (sub.type == 0x40) {
        std::string uid = TakeItemValue(pdu + sub.content, sub.length);
        if (itemType == 0x21) {
          pc.acceptedTransferSyntax = uid;
        } else {
          pc.transferSyntaxes.push_back(uid);
        }
      }
      counted += sub.length + 4;
      return true;
    });
    if (!update) {
      list->push_back(std::move(pc));
      return true;
    }
    // When updating, an id that the list does not hold is dropped, and only the first entry with a
    // matching id changes.
    for (PresentationContext& entry : *list) {
      if (entry.id != pc.id) continue;
      if (itemType == 0x21) {
        entry.result = pc.result;
        entry.acceptedTransferSyntax = pc.acceptedTransferSyntax;
      } else {
        entry.abstractSyntax = pc.abstractSyntax;
        entry.transferSyntaxes = pc.transferSyntaxes;
      }
      break;
    }
    return true;
  });
  return !list->empty();
}

int FirstContextResult(const uint8_t* pdu, int32_t size, uint8_t* contextId) {
  // Stays 2, with *contextId untouched, when no usable answer item is found, so a missing answer
  // is not taken for acceptance (0).
  int result = 2;
  WalkItems(pdu, kFirstItem, size, [&](const Item& item) {
    if (item.type != 0x21 || item.length < 3) return true;
    *contextId = pdu[item.content];
    result = pdu[item.content + 2];
    return false;
  });
  return result;
}

}  // namespace dicomnet
