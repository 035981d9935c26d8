// The DICOM upper layer over a SocketConnection: cuts whole PDUs out of the
// received bytes, reads the items of an A-ASSOCIATE-RQ or -AC, and builds and
// queues A-ASSOCIATE-RQ, A-ASSOCIATE-AC, P-DATA-TF, A-RELEASE-RQ/RP and
// A-ABORT. It keeps no state machine: the owner dispatches on the PDU type.
// All of it runs on the owner's thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/MemoryBudget.h"
#include "receiver/dicomnet/PduItems.h"
#include "receiver/dicomnet/SocketConnection.h"

namespace dicomnet {

// This implementation's class UID, announced unless the owner sets another.
extern const char kDefaultImplementationClassUid[];
extern const char kDefaultImplementationVersion[];
constexpr uint32_t kDefaultMaxPduLength = 16384;
// A PDU length field above this (or above the maximum PDU length when that
// is larger) is not waited for: ReceivePdu reports it at once.
constexpr uint32_t kPduLengthLimit = 4194304;
// The longest PDU the reading path takes whole at full speed: a PDU is cut
// only once all of it is queued, and the receiver thread sleeps 50 ms after
// each read once more than kSlowDownBytes wait (and stops at the queue's
// limit), so a longer PDU would come at a crawl or never. What is announced
// and accepted stays at or below it.
constexpr uint32_t kLargestPduLength = SocketConnection::kSlowDownBytes - 6;

class DicomAssociation : public SocketConnection {
 public:
  enum : int { kNoPdu = 0, kPduCut = 1, kPduOverLimit = 2 };
  enum : int { kWaitArrived = 0, kWaitTimeout = 2, kWaitClosed = 4 };
  enum : int { kAssociated = 0, kNotAccepted = 1, kNoAnswer = 2, kNoConnection = 3, kClosed = 4 };

  DicomAssociation();
  // Queues an A-RELEASE-RQ when connected and closes at once.
  ~DicomAssociation() override;

  // Set by the owner before it attaches a socket.
  std::string applicationContextName;
  std::string calledAeTitle;
  std::string callingAeTitle;
  uint32_t maxPduLength = kDefaultMaxPduLength;
  std::string implementationClassUid;
  std::string implementationVersionName;
  int32_t dataChunk = 4096;
  // Kept for the owner, never read here.
  std::string peerAddress;
  int32_t peerIndex = 0;
  std::string studyId, seriesNumber, instanceNumber;
  int32_t lastStatus = 0;
  int32_t lastFailureStatus = 0;

  // Takes what waits in the receive queue and cuts one PDU into the current
  // PDU: 1 when one was cut, 0 when none is complete (the bytes are kept),
  // 2 when the next PDU's length field is over the limit (PduLength() holds
  // it; nothing is allocated or waited for by it).
  int ReceivePdu();
  // Appends bytes as if they had been received (tests and the fuzzer).
  void FeedReceived(const void* bytes, int32_t n);
  uint8_t GetPduType() const { return m_pdu_type; }
  uint32_t PduLength() const { return m_pdu_length; }
  int32_t LastStatus() const { return lastStatus; }
  // The last complete PDU, header included. PduBytes/PduSize read it where
  // it was received, without a copy, and stay valid until the next
  // ReceivePdu, FeedReceived or ResetBuffers; CurrentPdu copies it once into
  // a stream of its own on first use.
  const unsigned char* PduBytes() const { return m_pdu_bytes; }
  int32_t PduSize() const { return m_pdu_size; }
  ByteStream& CurrentPdu();
  // The largest length field ReceivePdu takes.
  uint32_t PduLimit() const {
    const uint32_t limit = maxPduLength > kPduLengthLimit ? maxPduLength : kPduLengthLimit;
    return limit < kLargestPduLength ? limit : kLargestPduLength;
  }

  // 0 when a PDU arrived within the whole seconds given; 2 on timeout or an
  // over-limit PDU (A-ABORT sent, closed); 4 when the connection was closed
  // or the peer ended its stream without a complete PDU (closed).
  int WaitForPdu(int seconds);
  // 1 when the send queue is empty, 0 when it still holds bytes after the
  // time or the connection is gone.
  int WaitSendDrained(uint32_t milliseconds);
  // Empties the accumulator, the current PDU (freeing both buffers) and both
  // queues; only while the connection's threads do not run.
  void ResetBuffers();

  // Readers of the current PDU.
  bool ParseAeTitles(std::string* called, std::string* calling);
  bool ParseUserInformation(uint32_t* maxLength, std::string* implementationClass,
                            std::string* implementationVersion);
  bool ParsePresentationContexts(PresentationContextList* list, uint8_t itemType);
  int FirstContextResult(uint8_t* contextId);

  // Data PDVs of one presentation context taken into `target` on the
  // receiver thread as they arrive, PDU by PDU, so the owner does not copy
  // a data set it only collects. It stops at the first PDU holding anything
  // else (another PDU type, a length over the limit, no PDV, a malformed
  // PDV, a command, another context, the last fragment) or that would take
  // the target above `limit` bytes or the data budget (SetDataBudget) above
  // its own: that PDU and all after it are left to
  // ReceivePdu as ever. It starts at the next ReceivePdu, which cuts
  // nothing while it runs; the owner leaves the target alone meanwhile.
  // The receiver thread is woken for what is queued already.
  //
  // With `complete` given, a PDU whose PDVs are all data and whose final
  // one carries the last fragment is taken too: the whole data set is then
  // swapped into `handOver` (the target gets what handOver held), the sink
  // stops, and `complete` runs on the thread that took it.
  //
  // With `onCommand` given as well, the sink does not stop there: it runs
  // the completion and then waits for the next request, so a peer sending
  // one store after another never waits for the owner. A PDU that is one
  // whole command (a single PDV with the command and last-fragment bits)
  // goes to `onCommand` with the command's bytes; it takes the command by
  // arming the next data set with ContinueDataSink and returning true, or
  // returns false and the PDU is left whole to ReceivePdu, the sink
  // stopped. Anything else stops the sink there too. Completions and
  // commands run on the thread that runs the sink with the sink's lock
  // held: the owner does not touch what they change until the sink stops.
  //
  // `onData`, when given, runs (on the same thread, with the lock held)
  // each time the sink has taken data PDUs into a data set not yet whole
  // and waits for more: the data set so far may be put to use meanwhile.
  using CommandHandler = std::function<bool(uint8_t contextId, const unsigned char* command, int32_t n)>;
  void ArmDataSink(uint8_t contextId, ByteStream* target, int64_t limit, ByteStream* handOver = nullptr, std::function<void()> complete = nullptr,
                   CommandHandler onCommand = nullptr, std::function<void()> onData = nullptr);
  // Only from a command handler: the data set of the command it takes.
  void ContinueDataSink(uint8_t contextId, ByteStream* target, ByteStream* handOver, std::function<void()> complete,
                        std::function<void()> onData = nullptr);
  bool DataSinkRunning() const { return m_sink_running.load(); }
  // What the sink takes counts against this budget (none: no count); a PDU
  // that would go over it is left to the owner. Set while the sink is off.
  void SetDataBudget(MemoryBudget* budget) { m_sink_budget = budget; }
  // PDUs the sink took since the last call. While the sink takes all that
  // arrives the owner is not told of it: this is how it sees activity.
  int32_t TakeSinkPdus() { return m_sink_pdus.exchange(0); }
  // Commands larger than this are left to the owner.
  static constexpr int32_t kSinkCommandLimit = 65536;

  // Builders: one PDU each, queued with one Send.
  void SendAssociateRequest(PresentationContextList& list);
  void SendAssociateAccept(const PresentationContextList& list, ByteStream& request);
  void SendPData(uint8_t contextId, ByteStream& data, bool command, bool last);
  void SendRelease(uint8_t type);
  void SendReleaseRequest() { SendRelease(0x05); }
  void SendReleaseResponse() { SendRelease(0x06); }
  void SendAbort(uint8_t source, uint8_t reason);

  // The requesting side.
  int AssociateAsClient(const char* address, int port, PresentationContextList& list,
                        uint32_t message, plat::PostTarget window);
  void ReleaseAsClient(bool wait);

 protected:
  bool OnBytesQueued() override;

 private:
  // Takes every whole PDU the sink may take; m_sink_mutex held. The
  // completion to run once the data set is whole.
  std::function<void()> RunSinkLocked();
  // The next PDU when it is one whole command for the handler: false to
  // stop the sink, true when taken or still incomplete (*waiting).
  bool TakeSinkCommandLocked(bool* waiting);
  // Runs the sink and the completions it returns, under its lock.
  void RunSink();
  int32_t BuildAssociate(ByteStream& pdu, uint8_t type);
  void AppendUserInformation(ByteStream& pdu);
  void Queue(ByteStream& pdu);

  uint8_t m_pdu_type = 0;
  uint32_t m_pdu_length = 0;
  // Moves the accumulator past the PDU cut last (its bytes are no longer
  // read in place) and compacts it once half is consumed.
  void ReleaseCutPdu();
  // Lets go of the PDU cut last, wherever it lies.
  void ReleasePdu();
  // Moves up to `take` received bytes into the accumulator and cuts the
  // next PDU from it.
  int CutFromAccumulator(int32_t take);

  ByteStream m_accumulator;
  // Bytes of the accumulator already cut; compacted once half is consumed.
  int32_t m_consumed = 0;
  // The PDU cut last, still in the accumulator (or in m_current once copied).
  const unsigned char* m_pdu_bytes = nullptr;
  int32_t m_pdu_size = 0;
  bool m_pdu_in_accumulator = false;
  bool m_pdu_in_queue = false;  // still in the receive queue, taken once released
  bool m_current_holds_pdu = true;
  ByteStream m_current;

  std::mutex m_sink_mutex;
  std::atomic<bool> m_sink_running{false};
  bool m_sink_pending = false;  // armed, starts at the next ReceivePdu
  uint8_t m_sink_context = 0;
  ByteStream* m_sink_target = nullptr;
  int64_t m_sink_limit = 0;
  MemoryBudget* m_sink_budget = nullptr;
  std::atomic<int32_t> m_sink_pdus{0};
  ByteStream* m_sink_hand_over = nullptr;
  std::function<void()> m_sink_complete;
  CommandHandler m_sink_command;
  std::function<void()> m_sink_on_data;
  bool m_sink_wants_command = false;  // a data set was completed: a request comes next
  std::vector<unsigned char> m_sink_command_bytes;
};

}  // namespace dicomnet
