#include "receiver/dicomnet/DicomAssociation.h"

#include <algorithm>
#include <cstring>

#include "receiver/dicomnet/NetClock.h"

namespace dicomnet {

// A UID under 2.25 made from a random UUID: ours without a registered root.
const char kDefaultImplementationClassUid[] = "2.25.38383519697322315957952218626759401597";
const char kDefaultImplementationVersion[] = "2.0.0/WIN32";

namespace {

constexpr int32_t kHeader = 6;
constexpr int32_t kFixedFields = 68;  // bytes 6-73 of an A-ASSOCIATE-RQ or -AC

// A 2-byte item length written as 0 and filled in once the item is complete.
int32_t BeginLength16(ByteStream& s) {
  int32_t at = s.Size();
  s.WriteUInt16(0);
  return at;
}

void EndLength16(ByteStream& s, int32_t at) {
  int32_t end = s.Size();
  s.SetSize(at, 0);
  s.WriteUInt16(static_cast<uint16_t>(end - at - 2));
  s.SetSize(end, 0);
}

void EndLength32(ByteStream& s, int32_t at) {
  int32_t end = s.Size();
  s.SetSize(at, 0);
  s.WriteUInt32(static_cast<uint32_t>(end - at - 4));
  s.SetSize(end, 0);
}

void WriteText(ByteStream& s, const std::string& text) {
  if (!text.empty()) s.Write(text.data(), static_cast<int32_t>(text.size()));
}

// A sub-item or item whose content is one text.
void WriteTextItem(ByteStream& s, uint8_t type, const std::string& text) {
  s.WriteUInt8(type);
  s.WriteUInt8(0);
  s.WriteUInt16(static_cast<uint16_t>(text.size()));
  WriteText(s, text);
}

uint32_t Be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

DicomAssociation::DicomAssociation()
    : implementationClassUid(kDefaultImplementationClassUid),
      implementationVersionName(kDefaultImplementationVersion),
      m_accumulator(0, ByteStream::Kind::kNetwork),
      m_current(0, ByteStream::Kind::kNetwork) {}

DicomAssociation::~DicomAssociation() {
  if (IsConnected()) SendReleaseRequest();
  // The receiver thread calls into this object: it ends before the members go.
  Close();
}

void DicomAssociation::ArmDataSink(uint8_t contextId, ByteStream* target, int64_t limit, ByteStream* handOver,
                                   std::function<void()> complete, CommandHandler onCommand,
                                   std::function<void()> onData) {
  std::lock_guard<std::mutex> lock(m_sink_mutex);
  m_sink_context = contextId;
  m_sink_target = target;
  m_sink_limit = limit;
  m_sink_hand_over = handOver;
  m_sink_complete = handOver != nullptr ? std::move(complete) : nullptr;
  m_sink_command = m_sink_complete ? std::move(onCommand) : nullptr;
  m_sink_on_data = std::move(onData);
  m_sink_wants_command = false;
  m_sink_pending = target != nullptr;
}

void DicomAssociation::ContinueDataSink(uint8_t contextId, ByteStream* target, ByteStream* handOver,
                                        std::function<void()> complete, std::function<void()> onData) {
  // Called by the command handler, with the sink's lock held.
  m_sink_context = contextId;
  m_sink_target = target;
  m_sink_hand_over = handOver;
  m_sink_complete = std::move(complete);
  m_sink_on_data = std::move(onData);
  m_sink_wants_command = false;
}

bool DicomAssociation::OnBytesQueued() {
  if (!m_sink_running.load()) return false;
  RunSink();
  // Still running: it took every whole PDU, and what waits is its own.
  return m_sink_running.load();
}

void DicomAssociation::RunSink() {
  std::lock_guard<std::mutex> lock(m_sink_mutex);
  while (m_sink_running.load()) {
    std::function<void()> complete = RunSinkLocked();
    if (!complete) return;
    complete();
  }
}

bool DicomAssociation::TakeSinkCommandLocked(bool* waiting) {
  const int32_t queued = ReceiveQueued();
  unsigned char head[kHeader + 6];
  if (queued <= kHeader || !CopyReceived(head, 0, kHeader)) {
    *waiting = true;
    return true;
  }
  const uint32_t length = Be32(head + 2);
  if (head[0] != 0x04 || length > PduLimit() || length < 6 ||
      length - 6 > static_cast<uint32_t>(kSinkCommandLimit)) {
    return false;
  }
  // In 64 bits: a length field near 2^31 must not wrap when added to.
  const int64_t total = static_cast<int64_t>(length) + kHeader;
  if (queued < total) {
    *waiting = true;
    return true;
  }
  CopyReceived(head + kHeader, kHeader, 6);
  // One PDV filling the PDU: a whole command in one fragment.
  if (Be32(head + kHeader) != length - 4 || head[kHeader + 5] != 0x03) return false;
  const int32_t n = static_cast<int32_t>(length) - 6;
  m_sink_command_bytes.resize(static_cast<size_t>(n));
  if (n > 0) CopyReceived(m_sink_command_bytes.data(), kHeader + 6, n);
  if (!m_sink_command(head[kHeader + 4], m_sink_command_bytes.data(), n)) return false;
  SkipReceived(static_cast<int32_t>(total));
  ++m_sink_pdus;
  return true;
}

std::function<void()> DicomAssociation::RunSinkLocked() {
  bool took = false;
  // Waiting for more of a data set: what came so far may be used now.
  auto wait = [&]() -> std::function<void()> {
    if (took && m_sink_on_data) m_sink_on_data();
    return nullptr;
  };
  for (;;) {
    if (m_sink_wants_command) {
      bool waiting = false;
      if (!TakeSinkCommandLocked(&waiting)) break;
      if (waiting) return nullptr;
      continue;
    }
    const int32_t queued = ReceiveQueued();
    unsigned char head[kHeader];
    // Not yet whole: the sink waits for more.
    if (queued <= kHeader || !CopyReceived(head, 0, kHeader)) return wait();
    const uint32_t length = Be32(head + 2);
    if (head[0] != 0x04 || length > PduLimit()) break;
    // Offsets in 64 bits: no length from the wire can make them wrap.
    const int64_t total = static_cast<int64_t>(length) + kHeader;
    if (queued < total) return wait();
    // Every PDV is checked before any is taken, and before the walk steps
    // past it: a PDU the sink refuses is left whole for the owner, whose
    // own checks answer it.
    bool ok = total > kHeader;
    bool last = false;
    int64_t bytes = 0;
    for (int64_t at = kHeader; ok && at < total;) {
      unsigned char pdv[6];
      ok = total - at >= 6 && CopyReceived(pdv, static_cast<int32_t>(at), 6);
      const uint32_t n = ok ? Be32(pdv) : 0;
      ok = ok && n >= 2 && n <= total - at - 4 && pdv[4] == m_sink_context && (pdv[5] & 0x01) == 0;
      if (!ok) break;
      bytes += n - 2;
      at += 4 + static_cast<int64_t>(n);
      // The last fragment only as the final PDV, and only with a completion.
      if ((pdv[5] & 0x02) != 0) {
        last = true;
        ok = at == total && m_sink_complete != nullptr;
      }
    }
    if (!ok || m_sink_target->Size() + bytes > m_sink_limit) break;
    // Over the budget: the owner takes the PDU and answers it.
    if (m_sink_budget != nullptr && !m_sink_budget->Take(bytes)) break;
    if (bytes > 0 && m_sink_target->Reserve(static_cast<int32_t>(bytes)) != 1) {
      if (m_sink_budget != nullptr) m_sink_budget->Give(bytes);
      m_sink_running = false;
      return nullptr;  // left for the owner, whose own copy then fails and says so
    }
    for (int64_t at = kHeader; at < total;) {
      unsigned char pdv[4];
      CopyReceived(pdv, static_cast<int32_t>(at), 4);
      const int32_t n = static_cast<int32_t>(Be32(pdv)) - 2;
      if (n > 0) {
        const int32_t size = m_sink_target->Size();
        m_sink_target->SetSize(size + n, 0);
        CopyReceived(m_sink_target->Data() + size, static_cast<int32_t>(at) + 6, n);
      }
      at += 6 + n;
    }
    SkipReceived(static_cast<int32_t>(total));
    ++m_sink_pdus;
    took = true;
    if (last) {
      // The data set leaves the target before the owner may touch it again.
      m_sink_target->Swap(*m_sink_hand_over);
      std::function<void()> complete = std::move(m_sink_complete);
      m_sink_complete = nullptr;
      m_sink_on_data = nullptr;
      if (m_sink_command) {
        m_sink_wants_command = true;
      } else {
        m_sink_running = false;
      }
      return complete;
    }
  }
  // Stopped: what it was armed with goes now, not at the next arming.
  m_sink_running = false;
  m_sink_complete = nullptr;
  m_sink_on_data = nullptr;
  return nullptr;
}

void DicomAssociation::FeedReceived(const void* bytes, int32_t n) {
  if (n <= 0) return;
  // Growing the accumulator may move the PDU still read in place.
  if (m_pdu_in_accumulator || m_pdu_in_queue) CurrentPdu();
  m_accumulator.Write(bytes, n);
}

ByteStream& DicomAssociation::CurrentPdu() {
  if (!m_current_holds_pdu) {
    m_current.Reset();
    if (m_pdu_size > 0) m_current.Write(m_pdu_bytes, m_pdu_size);
    m_current_holds_pdu = true;
  }
  if (m_pdu_in_accumulator || m_pdu_in_queue) {
    const int32_t size = m_pdu_size;
    ReleasePdu();
    m_pdu_bytes = m_current.Data();
    m_pdu_size = size;
  }
  return m_current;
}

void DicomAssociation::ReleaseCutPdu() {
  if (!m_pdu_in_accumulator) return;
  m_pdu_in_accumulator = false;
  const int32_t size = m_accumulator.Size();
  if (m_consumed == size) {
    m_accumulator.Reset();
    m_consumed = 0;
  } else if (m_consumed >= size / 2) {
    // Moving the rest down only once half is consumed keeps a burst of
    // small PDUs from being copied again for every one of them.
    unsigned char* d = m_accumulator.Data();
    std::memmove(d, d + m_consumed, static_cast<size_t>(size - m_consumed));
    m_accumulator.SetSize(size - m_consumed, 0);
    m_accumulator.Seek(0, 0);
    m_consumed = 0;
  }
}

void DicomAssociation::ReleasePdu() {
  if (m_pdu_in_queue) {
    m_pdu_in_queue = false;
    SkipReceived(m_pdu_size);
  } else if (m_pdu_in_accumulator) {
    ReleaseCutPdu();
  } else {
    return;
  }
  m_pdu_bytes = nullptr;
  m_pdu_size = 0;
}

int DicomAssociation::ReceivePdu() {
  // The PDU cut last is no longer read where it lies: its bytes may go now.
  ReleasePdu();
  if (m_sink_pending) {
    m_sink_pending = false;
    // Only from the receive queue: bytes held in the accumulator come first.
    // The receiver thread, when it takes what is queued, tells the owner
    // once the sink has stopped.
    if (m_accumulator.Size() - m_consumed == 0) {
      m_sink_running = true;
      WakeReceiver();
    }
  }
  // Once the peer's stream has ended the receiver thread takes nothing
  // more, and a wake-up given to it may come too late: what it left is
  // taken here.
  if (m_sink_running.load() && PeerClosed()) RunSink();
  if (m_sink_running.load()) return kNoPdu;
  if (m_accumulator.Size() - m_consumed > 0) return CutFromAccumulator(ReceiveQueued());
  // Nothing held back: the PDU is read where it lies in the receive queue
  // when it is whole in one block of it (nearly always), else copied.
  int32_t contiguous = 0;
  const unsigned char* p = PeekReceived(&contiguous);
  const int32_t queued = ReceiveQueued();
  if (queued <= kHeader) return kNoPdu;
  if (p == nullptr || contiguous <= kHeader) return CutFromAccumulator(queued);
  m_pdu_type = p[0];
  m_pdu_length = Be32(p + 2);
  // Judged on the header alone: an announced length is never allocated,
  // copied or waited for unless it is within the limit.
  if (m_pdu_length > PduLimit()) return kPduOverLimit;
  const int64_t total = static_cast<int64_t>(m_pdu_length) + kHeader;
  if (queued < total) return kNoPdu;
  if (contiguous < total) return CutFromAccumulator(static_cast<int32_t>(total));
  m_pdu_bytes = p;
  m_pdu_size = static_cast<int32_t>(total);
  m_pdu_in_queue = true;
  m_current_holds_pdu = false;
  return kPduCut;
}

int DicomAssociation::CutFromAccumulator(int32_t take) {
  // Straight into the accumulator's free room, grown first when short.
  if (take > 0 && m_accumulator.Reserve(take) == 1) {
    int32_t at = m_accumulator.Size();
    m_accumulator.SetSize(at + take, 0);
    int32_t got = Receive(m_accumulator.Data() + at, take);
    m_accumulator.SetSize(at + std::max(got, 0), 0);
  }
  const int32_t held = m_accumulator.Size() - m_consumed;
  if (held <= kHeader) return kNoPdu;
  const unsigned char* p = m_accumulator.Data() + m_consumed;
  m_pdu_type = p[0];
  m_pdu_length = Be32(p + 2);
  if (m_pdu_length > PduLimit()) return kPduOverLimit;
  const int64_t total = static_cast<int64_t>(m_pdu_length) + kHeader;
  if (held < total) return kNoPdu;
  // Read in place: a P-DATA-TF of data is taken apart without a copy.
  m_pdu_bytes = p;
  m_pdu_size = static_cast<int32_t>(total);
  m_pdu_in_accumulator = true;
  m_current_holds_pdu = false;
  m_consumed += m_pdu_size;
  return kPduCut;
}

int DicomAssociation::WaitForPdu(int seconds) {
  StartTick(0);
  int cut = kNoPdu;
  bool ended = false;
  const uint32_t limit = seconds > 0 ? static_cast<uint32_t>(seconds) : 0;
  while (IsConnected()) {
    // Asked before the queue is read: once the peer's stream has ended,
    // what the queue holds is all there will be.
    ended = PeerClosed();
    cut = ReceivePdu();
    if (cut != kNoPdu || ended) break;
    if (ElapsedTicks(0) / 1000 >= limit) break;
    GetNetClock().Sleep(1);
  }
  if (!IsConnected() || (ended && cut == kNoPdu)) {
    Close();
    return kWaitClosed;
  }
  if (cut != kPduOverLimit && ElapsedTicks(0) / 1000 < limit) return kWaitArrived;
  SendAbort(0, 0);
  WaitSendDrained(500);
  Close();
  return kWaitTimeout;
}

int DicomAssociation::WaitSendDrained(uint32_t milliseconds) {
  StartTick(1);
  while (SendPending() && IsConnected() && ElapsedTicks(1) < milliseconds) GetNetClock().Sleep(1);
  return SendPending() || !IsConnected() ? 0 : 1;
}

void DicomAssociation::ResetBuffers() {
  // Freed, not only emptied: a closed association keeps no PDU-sized buffer.
  m_accumulator.Clear();
  m_consumed = 0;
  m_pdu_bytes = nullptr;
  m_pdu_size = 0;
  m_pdu_in_accumulator = false;
  m_pdu_in_queue = false;
  m_current_holds_pdu = true;
  m_current.Clear();
  m_sink_pending = false;
  m_sink_running = false;
  m_sink_target = nullptr;
  m_sink_pdus = 0;
  m_sink_hand_over = nullptr;
  m_sink_complete = nullptr;
  m_sink_command = nullptr;
  m_sink_on_data = nullptr;
  m_sink_wants_command = false;
  ClearSendQueue();
  ClearReceiveQueue();
}

bool DicomAssociation::ParseAeTitles(std::string* called, std::string* calling) {
  ReadAeTitles(m_pdu_bytes, m_pdu_size, called, calling);
  return true;
}

bool DicomAssociation::ParseUserInformation(uint32_t* maxLength, std::string* implementationClass,
                                            std::string* implementationVersion) {
  return ReadUserInformation(m_pdu_bytes, m_pdu_size, maxLength, implementationClass,
                             implementationVersion);
}

bool DicomAssociation::ParsePresentationContexts(PresentationContextList* list, uint8_t itemType) {
  return ReadPresentationContexts(m_pdu_bytes, m_pdu_size, list, itemType);
}

int DicomAssociation::FirstContextResult(uint8_t* contextId) {
  return dicomnet::FirstContextResult(m_pdu_bytes, m_pdu_size, contextId);
}

void DicomAssociation::Queue(ByteStream& pdu) { Send(pdu.Data(), pdu.Size()); }

int32_t DicomAssociation::BuildAssociate(ByteStream& pdu, uint8_t type) {
  pdu.WriteUInt8(type);
  pdu.WriteUInt8(0);
  int32_t lengthAt = pdu.Size();
  pdu.WriteUInt32(0);
  return lengthAt;
}

void DicomAssociation::AppendUserInformation(ByteStream& pdu) {
  pdu.WriteUInt8(0x50);
  pdu.WriteUInt8(0);
  int32_t at = BeginLength16(pdu);
  pdu.WriteUInt8(0x51);
  pdu.WriteUInt8(0);
  pdu.WriteUInt16(4);
  pdu.WriteUInt32(maxPduLength);
  if (!implementationClassUid.empty()) WriteTextItem(pdu, 0x52, implementationClassUid);
  if (!implementationVersionName.empty()) WriteTextItem(pdu, 0x55, implementationVersionName);
  EndLength16(pdu, at);
}

void DicomAssociation::SendAssociateRequest(PresentationContextList& list) {
  ByteStream pdu(static_cast<int32_t>(maxPduLength), ByteStream::Kind::kNetwork);
  ResetContextIds();
  int32_t lengthAt = BuildAssociate(pdu, 0x01);
  pdu.WriteUInt16(0x0001);
  pdu.WriteUInt16(0x0000);
  WriteText(pdu, FormatAeTitle(calledAeTitle, 16));
  WriteText(pdu, FormatAeTitle(callingAeTitle, 16));
  const unsigned char zeros[32] = {};
  pdu.Write(zeros, sizeof zeros);
  WriteTextItem(pdu, 0x10, applicationContextName);
  for (PresentationContext& pc : list) {
    pc.id = static_cast<uint8_t>(NextContextId());
    pdu.WriteUInt8(0x20);
    pdu.WriteUInt8(0);
    int32_t at = BeginLength16(pdu);
    pdu.WriteUInt8(pc.id);
    pdu.WriteUInt8(0);
    pdu.WriteUInt8(0);
    pdu.WriteUInt8(0);
    if (!pc.abstractSyntax.empty()) WriteTextItem(pdu, 0x30, pc.abstractSyntax);
    for (const std::string& ts : pc.transferSyntaxes) {
      if (!ts.empty()) WriteTextItem(pdu, 0x40, ts);
    }
    EndLength16(pdu, at);
  }
  AppendUserInformation(pdu);
  EndLength32(pdu, lengthAt);
  Queue(pdu);
}

void DicomAssociation::SendAssociateAccept(const PresentationContextList& list,
                                           ByteStream& request) {
  ByteStream pdu(static_cast<int32_t>(maxPduLength), ByteStream::Kind::kNetwork);
  int32_t lengthAt = BuildAssociate(pdu, 0x02);
  // Bytes 6-73 of the request as they came; what a short request lacks is zero.
  unsigned char fixed[kFixedFields] = {};
  int32_t have = std::clamp(request.Size() - kHeader, 0, kFixedFields);
  if (have > 0) std::memcpy(fixed, request.Data() + kHeader, static_cast<size_t>(have));
  pdu.Write(fixed, kFixedFields);
  WriteTextItem(pdu, 0x10, applicationContextName);
  for (const PresentationContext& pc : list) {
    pdu.WriteUInt8(0x21);
    pdu.WriteUInt8(0);
    int32_t at = BeginLength16(pdu);
    pdu.WriteUInt8(pc.id);
    pdu.WriteUInt8(0);
    pdu.WriteUInt8(pc.result);
    pdu.WriteUInt8(0);
    WriteTextItem(pdu, 0x40, pc.acceptedTransferSyntax);
    EndLength16(pdu, at);
  }
  AppendUserInformation(pdu);
  EndLength32(pdu, lengthAt);
  Queue(pdu);
}

void DicomAssociation::SendPData(uint8_t contextId, ByteStream& data, bool command, bool last) {
  const int32_t n = data.Size();
  ByteStream pdu(std::max<int32_t>(static_cast<int32_t>(maxPduLength), n + 12),
                 ByteStream::Kind::kNetwork);
  pdu.WriteUInt8(0x04);
  pdu.WriteUInt8(0);
  pdu.WriteUInt32(static_cast<uint32_t>(n) + 6);
  pdu.WriteUInt32(static_cast<uint32_t>(n) + 2);
  pdu.WriteUInt8(contextId);
  pdu.WriteUInt8(static_cast<uint8_t>((command ? 0x01 : 0) | (last ? 0x02 : 0)));
  if (n > 0) pdu.Write(data.Data(), n);
  Queue(pdu);
}

void DicomAssociation::SendRelease(uint8_t type) {
  const unsigned char pdu[10] = {type, 0, 0, 0, 0, 4, 0, 0, 0, 0};
  Send(pdu, sizeof pdu);
}

void DicomAssociation::SendAbort(uint8_t source, uint8_t reason) {
  const unsigned char pdu[10] = {0x07, 0, 0, 0, 0, 4, 0, 0, source, reason};
  Send(pdu, sizeof pdu);
}

int DicomAssociation::AssociateAsClient(const char* address, int port,
                                        PresentationContextList& list, uint32_t message,
                                        plat::PostTarget window) {
  if (!Connect(address, message, window, port)) return kNoConnection;
  SendAssociateRequest(list);
  int waited = WaitForPdu(60);
  if (waited == kWaitTimeout) return kNoAnswer;
  if (waited == kWaitClosed) return kClosed;
  if (GetPduType() == 0x02) return kAssociated;
  Close();
  return kNotAccepted;
}

void DicomAssociation::ReleaseAsClient(bool wait) {
  if (IsConnected()) {
    SendReleaseRequest();
    if (wait) {
      WaitForPdu(30);
    } else {
      // Without a wait the request would be lost in the queue by the close.
      WaitSendDrained(500);
    }
  }
  Close();
}

}  // namespace dicomnet
