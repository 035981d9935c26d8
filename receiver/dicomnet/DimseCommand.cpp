/*
 * Builds, sends and decodes DIMSE command sets, and runs a client's echo and store operations on
 * top of them. An outgoing command is assembled as a data set, given its group length by Finish
 * and sent as a single PDV; an incoming one is copied out of the PDU and decoded from the copy. An
 * operation sends its request, waits for a PDU and takes the status from it, so the association
 * has to be connected, with the presentation context agreed, before it starts. A refused or
 * aborted operation leaves the association closed, and the caller needs a new one to go on.
 */
#include "receiver/dicomnet/DimseCommand.h"

#include <algorithm>

#include "receiver/dicomnet/DicomCodec.h"
#include "receiver/dicomnet/NetClock.h"
#include "receiver/dicomnet/Part10File.h"
#include "receiver/dicomnet/TextHelper.h"
#include "receiver/dicomnet/ValueText.h"

namespace dicomnet {

const char kVerificationSopClass[] = "1.2.840.10008.1.1";

namespace {

// The group length counts the bytes that follow its own element, so the other elements are encoded
// first to learn their size. An echo request holds a 26-byte class UID element (8 of header, 17
// characters and a zero byte) and four 10-byte elements: the length says 66, and with the 12 bytes
// of the length element the command takes 78.
void Finish(ByteStream& out, const DicomDataSet& set) {
  ByteStream scratch(0, ByteStream::Kind::kFixed);
  EncodeDataSet(scratch, set, -1, kEncodePlain);
  DicomDataSet head;
  head.Insert(DicomElement::UInt32(0x0000, 0x0000, kVrNone, static_cast<uint32_t>(scratch.Size())));
  EncodeDataSet(out, head, -1, kEncodePlain);
  if (scratch.Size() > 0) out.Write(scratch.Data(), scratch.Size());
}

void PutUid(DicomDataSet& set, uint16_t element, const std::string& uid) {
  DicomElement e;
  e.SetTextNulPadded(0x0000, element, kVrNone, uid);
  set.Insert(e);
}

// Bounds what a peer's UID can occupy, however long the element claims to be.
std::string UidText(const DicomElement& e) {
  std::string t = e.Text();
  if (t.size() > kMaxUidBytes) t.resize(kMaxUidBytes);
  return t;
}

void ReadCommand(const DicomDataSet& set, uint16_t* commandField, uint16_t* messageId, uint16_t* status,
                 uint16_t* dataSetType, std::string* sopClassUid, std::string* sopInstanceUid) {
  // Assembles the value low byte first, since command sets are little endian: bytes 30 80 give
  // 0x8030. An absent element, a value shorter than two bytes or a null output leaves the caller's
  // variable as it was, so callers set their defaults beforehand.
  auto u16 = [&](uint16_t element, uint16_t* out) {
    const DicomElement* e = set.Get(0x0000, element);
    if (e != nullptr && out != nullptr && e->Value().size() >= 2) {
      *out = static_cast<uint16_t>(e->Value()[0] | (e->Value()[1] << 8));
    }
  };
  u16(0x0100, commandField);
  u16(0x0110, messageId);
  u16(0x0900, status);
  u16(0x0800, dataSetType);
  if (const DicomElement* e = set.Get(0x0000, 0x0002); e != nullptr && sopClassUid) *sopClassUid = UidText(*e);
  if (const DicomElement* e = set.Get(0x0000, 0x1000); e != nullptr && sopInstanceUid) {
    *sopInstanceUid = UidText(*e);
  }
}

// Decodes from a private copy, so the read position and byte order of the PDU the bytes came from
// stay untouched. *out is assigned only after a successful decode; an empty input counts as a
// failure.
bool DecodeCommandBytes(const unsigned char* bytes, int32_t n, DicomDataSet* out) {
  if (n <= 0) return false;
  ByteStream s(n, ByteStream::Kind::kFixed);
  s.Write(bytes, n);
  s.SetLittleEndian(1);
  std::vector<DicomDataSet> sets;
  if (DecodeDataSet(sets, s, 1, -1, 0) != 1 || sets.empty()) return false;
  *out = std::move(sets.front());
  return true;
}

uint32_t Be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Sends a release request and waits for the answer (a timeout closes).
void ReleaseAndClose(DicomAssociation& a) {
  if (a.IsConnected()) {
    a.SendReleaseRequest();
    if (a.WaitForPdu(30) == DicomAssociation::kWaitArrived) a.Close();
  }
  a.Close();
}

// Waits for the response to the request just sent and reads its status into
// *status and association.lastStatus. Returns kScuSuccess then; otherwise
// what the operation returns: the wait's result when no PDU came, or
// kScuAborted (association closed) when the PDU was not P-DATA.
int ReceiveResponseStatus(DicomAssociation& association, int* status) {
  // The wait's code is handed on untranslated and the operations return it as a kScu value, so the
  // two sets of numbers have to agree. A code of 0 for a wait that brought nothing would pass for
  // success.
  int waited = association.WaitForPdu(30);
  if (waited != DicomAssociation::kWaitArrived) return waited;
  // 0x04 is P-DATA-TF. Anything else at this point, such as a release request or an abort, means
  // that no response will follow.
  if (association.GetPduType() != 0x04) {
    association.Close();
    return kScuAborted;
  }
  *status = ReadResponseStatus(association);
  association.lastStatus = *status;
  return kScuSuccess;
}

}  // namespace

void BuildRequestCommand(ByteStream& out, uint16_t commandField, uint16_t messageId, uint16_t dataSetType,
                         const std::string& sopClassUid, const std::string& sopInstanceUid) {
  // Elements go in by ascending element number, the order DICOM demands of an encoded set. Finish
  // adds (0000,0000) in front, so it must not be inserted here.
  DicomDataSet set;
  PutUid(set, 0x0002, sopClassUid);
  set.Insert(DicomElement::UInt16(0x0000, 0x0100, kVrNone, commandField));
  set.Insert(DicomElement::UInt16(0x0000, 0x0110, kVrNone, messageId));
  set.Insert(DicomElement::UInt16(0x0000, 0x0700, kVrNone, 0));
  set.Insert(DicomElement::UInt16(0x0000, 0x0800, kVrNone, dataSetType));
  if (!sopInstanceUid.empty()) PutUid(set, 0x1000, sopInstanceUid);
  Finish(out, set);
}

void BuildResponseCommand(ByteStream& out, uint16_t commandField, uint16_t messageIdBeingRespondedTo,
                          uint16_t status, const std::string& sopClassUid, const std::string& sopInstanceUid) {
  DicomDataSet set;
  PutUid(set, 0x0002, sopClassUid);
  set.Insert(DicomElement::UInt16(0x0000, 0x0100, kVrNone, commandField));
  // (0000,0120) carries the id of the request being answered, where a request has its own id in
  // (0000,0110); the peer matches the two.
  set.Insert(DicomElement::UInt16(0x0000, 0x0120, kVrNone, messageIdBeingRespondedTo));
  set.Insert(DicomElement::UInt16(0x0000, 0x0800, kVrNone, kNoDataSet));
  set.Insert(DicomElement::UInt16(0x0000, 0x0900, kVrNone, status));
  if (!sopInstanceUid.empty()) PutUid(set, 0x1000, sopInstanceUid);
  Finish(out, set);
}

void SendDimseRequest(DicomAssociation& association, uint8_t contextId, uint16_t commandField,
                      uint16_t messageId, uint16_t dataSetType, const std::string& sopClassUid,
                      const std::string& sopInstanceUid) {
  ByteStream message(0, ByteStream::Kind::kFixed);
  BuildRequestCommand(message, commandField, messageId, dataSetType, sopClassUid, sopInstanceUid);
  association.SendPData(contextId, message, true, true);
}


void BuildDimseResponsePdu(ByteStream& pdu, uint8_t contextId, uint16_t commandField,
                           uint16_t messageIdBeingRespondedTo, uint16_t status, const std::string& sopClassUid,
                           const std::string& sopInstanceUid) {
  ByteStream message(0, ByteStream::Kind::kFixed);
  BuildResponseCommand(message, commandField, messageIdBeingRespondedTo, status, sopClassUid, sopInstanceUid);
  // Both lengths leave out their own field and what precedes it. The PDV length covers the context
  // id, the control byte and the command (n + 2); the PDU length adds the 4 bytes of the PDV
  // length field (n + 6). For a command of 78 bytes they are 80 and 84, and the whole PDU takes 12
  // + 78 = 90 bytes.
  const uint32_t n = static_cast<uint32_t>(message.Size());
  const unsigned char head[12] = {0x04,
                                  0,
                                  static_cast<unsigned char>((n + 6) >> 24),
                                  static_cast<unsigned char>((n + 6) >> 16),
                                  static_cast<unsigned char>((n + 6) >> 8),
                                  static_cast<unsigned char>(n + 6),
                                  static_cast<unsigned char>((n + 2) >> 24),
                                  static_cast<unsigned char>((n + 2) >> 16),
                                  static_cast<unsigned char>((n + 2) >> 8),
                                  static_cast<unsigned char>(n + 2),
                                  contextId,
                                  0x03};  // command, last fragment
  pdu.Write(head, sizeof head);
  if (n > 0) pdu.Write(message.Data(), static_cast<int32_t>(n));
}

void SendDimseResponse(DicomAssociation& association, uint8_t contextId, uint16_t commandField,
                       uint16_t messageIdBeingRespondedTo, uint16_t status, const std::string& sopClassUid,
                       const std::string& sopInstanceUid) {
  // The PDU is complete with its header here, so it goes out through Send; SendPData, which the
  // requests use, takes the bare message.
  ByteStream pdu(0, ByteStream::Kind::kNetwork);
  BuildDimseResponsePdu(pdu, contextId, commandField, messageIdBeingRespondedTo, status, sopClassUid, sopInstanceUid);
  association.Send(pdu.Data(), pdu.Size());
}

// Fields whose elements are absent keep what *out held, so a DimseCommand used for a second
// message still shows values of the first unless it is reset.
bool DecodeDimseCommand(const unsigned char* bytes, int32_t n, DimseCommand* out) {
  DicomDataSet set;
  if (!DecodeCommandBytes(bytes, n, &set)) return false;
  ReadCommand(set, &out->commandField, &out->messageId, &out->status, &out->dataSetType, &out->sopClassUid,
              &out->sopInstanceUid);
  return true;
}

int ParseDimseCommand(DicomAssociation& association, ByteStream& pdu, uint8_t* contextId, int* command,
                      int* last, uint16_t* commandField, uint16_t* messageId, uint16_t* status,
                      std::string* sopClassUid, std::string* sopInstanceUid) {
  const int32_t n = pdu.Size();
  const unsigned char* p = pdu.Data();
  // Byte 0 is the PDU type. The 12 bytes checked next are the PDU header (6), the PDV length (4),
  // the context id and the control byte, in which bit 0 marks a command and bit 1 the last
  // fragment: 3 means a command that is complete.
  if (n < 1 || p[0] != 0x04) return 0;
  if (n < 12) return 1;  // no PDV header inside the PDU: nothing to tell
  (void)Be32(p + 6);
  *contextId = p[10];
  *command = p[11] & 0x01;
  *last = (p[11] & 0x02) ? 1 : 0;
  if (*command) {
    DicomDataSet set;
    // A failed decode still returns 1 with the context id and flags set, so the caller can only
    // tell it by outputs that kept their initial values.
    if (DecodeCommandBytes(p + 12, n - 12, &set)) {
      ReadCommand(set, commandField, messageId, status, nullptr, sopClassUid, sopInstanceUid);
    }
  }
  // PDU header fields are big endian, so the association's stream is left in that order for
  // whoever reads it next.
  association.CurrentPdu().SetLittleEndian(0);
  return 1;
}

int ReadResponseStatus(DicomAssociation& association) {
  ByteStream& pdu = association.CurrentPdu();
  // The fallback is deliberately not 0: a response that is too short, does not decode or has no
  // status must not pass for success.
  int result = 2;
  DicomDataSet set;
  if (pdu.Size() > 12 && DecodeCommandBytes(pdu.Data() + 12, pdu.Size() - 12, &set)) {
    const DicomElement* e = set.Get(0x0000, 0x0900);
    if (e != nullptr && e->Value().size() >= 2) result = e->Value()[0] | (e->Value()[1] << 8);
  }
  pdu.SetLittleEndian(0);
  return result;
}

int EchoScu(DicomAssociation& association, uint8_t contextId) {
  // Message ids are counted in 32 bits but travel in 16, so only the low half is sent. The empty
  // instance UID keeps (0000,1000) out of the command.
  SendDimseRequest(association, contextId, kCEchoRq, static_cast<uint16_t>(NextMessageId()), kNoDataSet,
                   kVerificationSopClass, "");
  int status = 0;
  const int received = ReceiveResponseStatus(association, &status);
  if (received != kScuSuccess) return received;
  if (status == 0) return kScuSuccess;
  // A refused echo ends the association, whereas a wait that brought no PDU returns above without
  // a release from here.
  ReleaseAndClose(association);
  return kScuFailed;
}

int StoreScu(DicomAssociation& association, uint8_t contextId, const std::string& sopClassUid,
             const std::string& sopInstanceUid, uint32_t peerMaxLength, ByteStream& dataSet, int attempts,
             uint32_t pauseMs) {
  // Cleared first, so that after the call a nonzero value belongs to this store. It holds the
  // status of the latest refused attempt, even when a later attempt succeeded.
  association.lastFailureStatus = 0;
  if (attempts < 1) attempts = 1;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    // Each attempt is a complete new message with its own id, so the data set is rewound and sent
    // again from its beginning.
    dataSet.Seek(0, 0);
    SendDimseRequest(association, contextId, kCStoreRq, static_cast<uint16_t>(NextMessageId()), kDataSetPresent,
                     sopClassUid, sopInstanceUid);
    // The file meta group belongs to the file format and not to the network message, so the
    // fragments start after it.
    SkipMetaGroup(dataSet);
    // A peer maximum of 0 sets no limit: only our own chunk counts then.
    uint32_t limit = static_cast<uint32_t>(std::max(association.dataChunk, 13));
    if (peerMaxLength != 0) limit = std::min(limit, std::max<uint32_t>(peerMaxLength, 13));
    // Sets aside 12 bytes for the PDU and PDV headers, so a whole PDU stays within the limit: with
    // a peer maximum of 16,384 and a larger chunk of our own, each fragment carries at most 16,372
    // bytes. The floor of 13 above leaves at least 1 byte per fragment; with 0 the loop below
    // would never advance.
    const int32_t fragment = static_cast<int32_t>(limit) - 12;
    while (dataSet.Remaining() > 0) {
      int32_t take = std::min(fragment, dataSet.Remaining());
      ByteStream fragmentBytes(take, ByteStream::Kind::kFixed);
      fragmentBytes.Write(dataSet.ReadPointer(), take);
      dataSet.Seek(take, 1);
      // The last flag is computed after the Seek, so it is set exactly on the fragment that
      // empties the stream.
      association.SendPData(contextId, fragmentBytes, false, dataSet.Remaining() == 0);
      // Looks for word from the peer between fragments: a release request (0x05) or an abort
      // (0x07) ends the transfer at once instead of after the whole data set has been pushed out.
      int cut = association.ReceivePdu();
      if (cut == DicomAssociation::kPduCut &&
          (association.GetPduType() == 0x05 || association.GetPduType() == 0x07)) {
        association.Close();
        return kScuAborted;
      }
      if (!association.IsConnected() || association.PeerClosed()) {
        association.Close();
        return kScuClosed;
      }
      GetNetClock().Sleep(1);
    }
    int status = 0;
    const int received = ReceiveResponseStatus(association, &status);
    // Only a status that was received leads to another attempt; a timeout or an abort ends the
    // store here.
    if (received != kScuSuccess) return received;
    if (status == 0) return kScuSuccess;
    association.lastFailureStatus = status;
    // No pause after the final attempt, as nothing is sent after it except the release.
    if (attempt < attempts) GetNetClock().Sleep(pauseMs);
  }
  ReleaseAndClose(association);
  return kScuFailed;
}

int StoreScuFile(DicomAssociation& association, uint8_t contextId, const std::string& sopClassUid,
                 const std::string& /*sopInstanceUid*/, uint32_t peerMaxLength, const std::vector<std::string>& paths,
                 uint32_t pauseBetweenFilesMs, int attempts, uint32_t pauseBetweenAttemptsMs) {
  NextMessageId();  // taken once before the first file; no message carries it
  for (const std::string& path : paths) {
    DicomDataSet set;
    ByteStream stream;
    // A file that cannot be read is passed over and does not show in the result, so success means
    // that no attempted store failed.
    if (!ReadPart10File(path, set, stream)) continue;
    std::string instance;
    // The instance UID comes from each file, because one argument could not name them all; the
    // class UID is the caller's for the whole list.
    if (const DicomElement* e = set.Get(0x0008, 0x0018)) {
      instance = e->Text();
      Trim(instance);
    }
    auto value = [&](uint16_t g, uint16_t el, const char* vr, std::string* out) {
      if (const DicomElement* e = set.Get(g, el)) {
        *out = FormatElementValue(e->Value().data(), static_cast<uint32_t>(e->Value().size()), 0, vr);
      }
    };
    // Set before the store, so the association already describes this file while it is being sent.
    value(0x0020, 0x0010, "SH", &association.studyId);
    value(0x0020, 0x0011, "IS", &association.seriesNumber);
    value(0x0020, 0x0013, "IS", &association.instanceNumber);
    int r = StoreScu(association, contextId, sopClassUid, instance, peerMaxLength, stream, attempts,
                     pauseBetweenAttemptsMs);
    // The first failure ends the list, and the files after it are not tried.
    if (r != kScuSuccess) return r;
    GetNetClock().Sleep(pauseBetweenFilesMs);
  }
  return kScuSuccess;
}

}  // namespace dicomnet
