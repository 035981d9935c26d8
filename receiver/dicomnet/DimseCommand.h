// DIMSE command sets (implicit VR little endian, group length first) and the
// operations on them: the request and response senders, the readers of a
// received command, and the verification and storage operations of a
// service class user.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/DicomAssociation.h"

namespace dicomnet {

enum : uint16_t {
  kCStoreRq = 0x0001,
  kCStoreRsp = 0x8001,
  kCEchoRq = 0x0030,
  kCEchoRsp = 0x8030,
  kDataSetPresent = 0x0102,
  kNoDataSet = 0x0101,
};
extern const char kVerificationSopClass[];

// The command set of a request (with a message id and priority 0) or of a
// response (message id being responded to, data set type 0x0101 and status).
// Instance UIDs appear only when not empty; UIDs are NUL-padded.
void BuildRequestCommand(ByteStream& out, uint16_t commandField, uint16_t messageId, uint16_t dataSetType,
                         const std::string& sopClassUid, const std::string& sopInstanceUid);
void BuildResponseCommand(ByteStream& out, uint16_t commandField, uint16_t messageIdBeingRespondedTo,
                          uint16_t status, const std::string& sopClassUid, const std::string& sopInstanceUid);

// Each as one P-DATA-TF with one PDV, command and last bits set.
void SendDimseRequest(DicomAssociation& association, uint8_t contextId, uint16_t commandField,
                      uint16_t messageId, uint16_t dataSetType, const std::string& sopClassUid,
                      const std::string& sopInstanceUid);
void SendDimseResponse(DicomAssociation& association, uint8_t contextId, uint16_t commandField,
                       uint16_t messageIdBeingRespondedTo, uint16_t status, const std::string& sopClassUid,
                       const std::string& sopInstanceUid);

// The P-DATA-TF that SendDimseResponse sends, built into pdu (appended):
// for a thread that sends it through the connection itself.
void BuildDimseResponsePdu(ByteStream& pdu, uint8_t contextId, uint16_t commandField,
                           uint16_t messageIdBeingRespondedTo, uint16_t status, const std::string& sopClassUid,
                           const std::string& sopInstanceUid);

// What a command set says; fields of absent elements keep their values.
struct DimseCommand {
  uint16_t commandField = 0;
  uint16_t messageId = 0;
  uint16_t status = 0;
  uint16_t dataSetType = 0;
  std::string sopClassUid;
  std::string sopInstanceUid;
};
// Decodes a whole command set (all its fragments joined); false when it
// does not decode.
bool DecodeDimseCommand(const unsigned char* bytes, int32_t n, DimseCommand* out);

// The first PDV of a P-DATA-TF in pdu: 0 when the PDU is no P-DATA-TF;
// else 1 with the context id and the two flags, and for a command PDV the
// decoded elements (outputs of absent ones, all of them when the decode
// fails, are left as given). Never reads beyond the PDU.
int ParseDimseCommand(DicomAssociation& association, ByteStream& pdu, uint8_t* contextId, int* command,
                      int* last, uint16_t* commandField, uint16_t* messageId, uint16_t* status,
                      std::string* sopClassUid, std::string* sopInstanceUid);
// The status of the command in the association's current PDU; 2 when it
// cannot be read.
int ReadResponseStatus(DicomAssociation& association);

// Results of the client operations.
enum : int { kScuSuccess = 0, kScuAborted = 1, kScuTimeout = 2, kScuClosed = 4, kScuFailed = 5 };
int EchoScu(DicomAssociation& association, uint8_t contextId);
// A peer maximum length of 0 means the peer set no limit.
int StoreScu(DicomAssociation& association, uint8_t contextId, const std::string& sopClassUid,
             const std::string& sopInstanceUid, uint32_t peerMaxLength, ByteStream& dataSet, int attempts,
             uint32_t pauseMs);
int StoreScuFile(DicomAssociation& association, uint8_t contextId, const std::string& sopClassUid,
                 const std::string& sopInstanceUid, uint32_t peerMaxLength, const std::vector<std::string>& paths,
                 uint32_t pauseBetweenFilesMs, int attempts, uint32_t pauseBetweenAttemptsMs);

}  // namespace dicomnet
