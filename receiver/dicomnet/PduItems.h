// The parts of the association layer that work on bytes alone: presentation
// contexts, the message-id and context-id counters, AE titles and item
// values, and the readers of a received A-ASSOCIATE-RQ or -AC.
//
// The readers walk items (type, reserved byte, 2-byte length, content) from
// offset 74 and never read past the PDU: an item or sub-item that runs past
// its container ends the walk there, and a PDU shorter than 74 bytes yields
// no items. Values longer than kMaxItemValue bytes are cut.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dicomnet {

// One proposed or negotiated presentation context.
struct PresentationContext {
  uint8_t id = 0;  // odd, 1-255
  std::string abstractSyntax;
  std::vector<std::string> transferSyntaxes;  // in the order proposed
  // 255 until negotiated; then 0 acceptance, 1 user rejection, 2 no reason,
  // 3 abstract syntax not supported, 4 transfer syntaxes not supported.
  uint8_t result = 255;
  std::string acceptedTransferSyntax;
};

using PresentationContextList = std::vector<PresentationContext>;

// Message ids: even numbers from 2, shared by every association. Context ids:
// odd numbers from 1, reset for every request built. One thread only.
uint32_t NextMessageId();
void ResetMessageIds();
uint32_t NextContextId();
void ResetContextIds();

// Exactly n characters: the text up to its first NUL, at most n of them,
// padded with blanks.
std::string FormatAeTitle(const std::string& text, int n);

constexpr int kMaxItemValue = 4095;
// An item's value as text: at most kMaxItemValue bytes, up to the first NUL
// (NUL padding and anything after it are dropped).
std::string TakeItemValue(const uint8_t* bytes, int n);

// Readers of a whole PDU (header included).
// Called AE title from bytes 10-25, calling from 26-41, each cut at its first
// NUL, blanks kept; what lies beyond the PDU is missing from them.
void ReadAeTitles(const uint8_t* pdu, int32_t size, std::string* called, std::string* calling);
// The first user information item (0x50): maximum length (0x51, read as 4
// bytes), implementation class UID (0x52), implementation version name
// (0x55). Outputs of absent sub-items are left alone. False when the PDU
// holds no complete 0x50 item.
bool ReadUserInformation(const uint8_t* pdu, int32_t size, uint32_t* maxLength,
                         std::string* implementationClassUid, std::string* implementationVersion);
// Presentation context items of the given type (0x20 proposed, 0x21
// answered). An empty list gets one entry per item in order; a list with
// entries has the first entry of each item's context id updated (results
// and accepted syntax for 0x21, abstract and transfer syntaxes for 0x20).
// True when the list is not empty afterwards.
bool ReadPresentationContexts(const uint8_t* pdu, int32_t size, PresentationContextList* list,
                              uint8_t itemType);
// The result byte of the first 0x21 item, with its context id; 2 when there is none.
int FirstContextResult(const uint8_t* pdu, int32_t size, uint8_t* contextId);

}  // namespace dicomnet
