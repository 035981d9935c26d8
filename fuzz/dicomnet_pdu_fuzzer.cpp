// libFuzzer target: bytes from a peer as the association layer takes them.
// The input is fed in chunks (the first byte chooses the chunk size), every
// PDU cut is read by each of the readers, and the readers also run on the
// whole input as if it were one PDU.
#include <cstddef>
#include <cstdint>
#include <string>

#include "receiver/dicomnet/DicomAssociation.h"
#include "receiver/dicomnet/PduItems.h"

namespace {

void ReadAll(const uint8_t* pdu, int32_t size) {
  std::string called, calling, uid, version;
  dicomnet::ReadAeTitles(pdu, size, &called, &calling);
  uint32_t maxLength = 0;
  dicomnet::ReadUserInformation(pdu, size, &maxLength, &uid, &version);
  dicomnet::PresentationContextList proposed;
  dicomnet::ReadPresentationContexts(pdu, size, &proposed, 0x20);
  // Answers update a list by id.
  dicomnet::PresentationContextList answered(3);
  for (size_t i = 0; i < answered.size(); ++i) answered[i].id = static_cast<uint8_t>(2 * i + 1);
  dicomnet::ReadPresentationContexts(pdu, size, &answered, 0x21);
  uint8_t id = 0;
  dicomnet::FirstContextResult(pdu, size, &id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const size_t chunk = 1 + data[0] % 64;
  dicomnet::DicomAssociation a;
  for (size_t at = 1; at < size; at += chunk) {
    size_t n = size - at < chunk ? size - at : chunk;
    a.FeedReceived(data + at, static_cast<int32_t>(n));
    int r;
    while ((r = a.ReceivePdu()) == dicomnet::DicomAssociation::kPduCut) {
      ReadAll(a.CurrentPdu().Data(), a.CurrentPdu().Size());
    }
    if (r == dicomnet::DicomAssociation::kPduOverLimit) break;
  }
  ReadAll(data, static_cast<int32_t>(size));
  return 0;
}
