// tidewell_probe listen / associate: the receiver's connection and
// association layer seen from outside, against real peers.
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/event_queue.h"
#include "receiver/dicomnet/DicomAssociation.h"
#include "receiver/dicomnet/SocketListener.h"
#include "tools/tidewell_probe/ProbeCommands.h"

namespace probe {
namespace {

// These codes are handed to Listen and Attach. RunListen itself sorts events by target id, so the
// two ids below must differ.
constexpr uint32_t kConnectionMessage = 0x83E8;
constexpr uint32_t kListenerMessage = 0x83E9;
constexpr uintptr_t kListenerId = 0;
constexpr uintptr_t kConnectionId = 1;

// One accepted connection and the running totals of its PDUs. Sessions are held by pointer because
// events name a connection by its address, which must not move when the vector grows. A finished
// session stays in the vector with done set.
struct Session {
  dicomnet::DicomAssociation association;
  uint64_t pdus = 0;
  uint64_t bytes = 0;
  // With Z_NULL, crc32 returns its starting value, which the first PDU then continues.
  uLong crc = crc32(0L, Z_NULL, 0);
  bool done = false;
};

// Cuts and reports every complete PDU; true when the session ended here
// (an over-limit PDU was answered with A-ABORT and the connection closed).
bool TakePdus(Session& s) {
  // One event may stand for several complete PDUs, so the loop cuts until kNoPdu says that the
  // rest is incomplete.
  for (;;) {
    int r = s.association.ReceivePdu();
    if (r == dicomnet::DicomAssociation::kNoPdu) return false;
    if (r == dicomnet::DicomAssociation::kPduOverLimit) {
      std::printf("abort over-limit %u\n", s.association.PduLength());
      std::fflush(stdout);
      // The order matters: the abort is sent and given time to drain before the close, which could
      // otherwise discard it unsent.
      s.association.SendAbort(2, 0);
      s.association.WaitSendDrained(500);
      s.association.Close();
      s.association.ResetBuffers();
      s.done = true;
      return true;
    }
    dicomnet::ByteStream& pdu = s.association.CurrentPdu();
    ++s.pdus;
    s.bytes += static_cast<uint64_t>(pdu.Size());
    // The checksum runs on from PDU to PDU, so the final value covers all of them joined in the
    // order received.
    s.crc = crc32(s.crc, pdu.Data(), static_cast<uInt>(pdu.Size()));
    std::printf("pdu %02x %u\n", s.association.GetPduType(), s.association.PduLength());
    std::fflush(stdout);
  }
}

}  // namespace

// Serves connections from one event loop until --count of them have ended, by closing or by an
// over-limit PDU. The count does not limit how many may be open at once.
int RunListen(const Args& args) {
  long long port = 0, count = 1;
  if (args.empty() || !ParseInt(args[0], port) || port < 1 || port > 65535) {
    return Fail(2, "listen PORT [--count N]: PORT must be 1-65535");
  }
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--count" && i + 1 < args.size() && ParseInt(args[i + 1], count) && count > 0) {
      ++i;
    } else {
      return Fail(2, "unknown or incomplete argument: " + args[i]);
    }
  }
  plat::EventQueue queue;
  dicomnet::SocketListener listener;
  listener.SetBindAddress(plat::kLoopbackAddress);
  if (!listener.Listen(static_cast<int>(port), kListenerMessage, plat::PostTarget{&queue, kListenerId},
                       10)) {
    return Fail(1, "cannot listen on 127.0.0.1:" + args[0]);
  }
  std::vector<std::unique_ptr<Session>> sessions;
  long long ended = 0;
  while (ended < count) {
    plat::Event e;
    // A wait that brings no event only starts the next round; there is no overall time limit.
    if (!queue.Wait(&e, 1000)) continue;
    if (e.target == kListenerId) {
      if (e.code == dicomnet::SocketListener::kCodeEnded) return Fail(1, "the listener ended");
      auto s = std::make_unique<Session>();
      // Events of all connections share one target id, so the session is found later by address
      // and generation.
      s->association.Attach(static_cast<plat::Socket>(e.value), kConnectionMessage,
                            plat::PostTarget{&queue, kConnectionId}, "server");
      std::printf("accepted %s\n", plat::FormatDottedAddress(e.peerAddress).c_str());
      std::fflush(stdout);
      sessions.push_back(std::move(s));
      continue;
    }
    Session* s = nullptr;
    for (auto& candidate : sessions) {
      // The cast to the base class comes before the comparison because the event carries the
      // address of the SocketConnection part, which can differ from that of the whole association.
      // The generation rejects events left from an earlier use of the same object.
      auto* c = static_cast<dicomnet::SocketConnection*>(&candidate->association);
      if (reinterpret_cast<intptr_t>(c) == e.value && c->Generation() == e.generation) {
        s = candidate.get();
      }
    }
    if (s == nullptr || s->done) continue;  // an event of a session already ended
    // PDUs are taken on each connection event, the closing one included, so data that came in just
    // before the close is printed and counted before the totals.
    if (TakePdus(*s)) {
      ++ended;
      continue;
    }
    if (e.code == dicomnet::SocketConnection::kCodeClosed) {
      std::printf("closed pdus=%llu bytes=%llu crc32=%08lx\n", static_cast<unsigned long long>(s->pdus),
                  static_cast<unsigned long long>(s->bytes), static_cast<unsigned long>(s->crc));
      std::fflush(stdout);
      s->association.Close();
      s->association.ResetBuffers();
      s->done = true;
      ++ended;
    }
  }
  listener.Close();
  return 0;
}

// The first argument that is not an option with its value is the address; each later one is a
// presentation context. After a successful association it prints the peer's answer for each
// context and releases. Bad arguments give 2, a failed association 1.
int RunAssociate(const Args& args) {
  std::string address, calling = "TIDEWELL_PROBE", called = "ANY-SCP";
  dicomnet::PresentationContextList list;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--calling" || a == "--called") && i + 1 < args.size()) {
      (a == "--calling" ? calling : called) = args[++i];
    } else if (address.empty()) {
      address = a;
    } else {
      size_t slash = a.find('/');
      // The split is at the first slash, and both sides must hold text.
      if (slash == std::string::npos || slash == 0 || slash + 1 == a.size()) {
        return Fail(2, "a context is ABSTRACT/TS[,TS...]: " + a);
      }
      dicomnet::PresentationContext pc;
      pc.abstractSyntax = a.substr(0, slash);
      std::string rest = a.substr(slash + 1);
      for (size_t start = 0;;) {
        size_t comma = rest.find(',', start);
        // At the last syntax comma is npos, and substr cuts the oversized count to the end of the
        // text. "A,B" thus gives "A" and then "B".
        pc.transferSyntaxes.push_back(rest.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      list.push_back(pc);
    }
  }
  if (address.empty() || list.empty()) {
    return Fail(2, "associate HOST:PORT [--calling AE] [--called AE] ABSTRACT/TS[,TS...]...");
  }
  dicomnet::DicomAssociation association;
  association.applicationContextName = "1.2.840.10008.3.1.1.1";
  association.callingAeTitle = calling;
  association.calledAeTitle = called;
  // The call is given an empty PostTarget and its result is used at once, so no event loop is
  // needed here.
  int r = association.AssociateAsClient(address.c_str(), 0, list, 0, plat::PostTarget{});
  switch (r) {
    case dicomnet::DicomAssociation::kAssociated:
      break;
    case dicomnet::DicomAssociation::kNotAccepted: {
      char type[8];
      std::snprintf(type, sizeof type, "%02x", association.GetPduType());
      return Fail(1, std::string("no A-ASSOCIATE-AC: the peer answered with PDU type ") + type);
    }
    case dicomnet::DicomAssociation::kNoAnswer:
      return Fail(1, "no answer within 60 seconds (A-ABORT sent)");
    case dicomnet::DicomAssociation::kNoConnection:
      return Fail(1, "cannot connect to " + address);
    default:
      return Fail(1, "the peer closed the connection");
  }
  // The same list that was offered is updated with the answers. 0x21 is the item type of a
  // presentation context in an A-ASSOCIATE-AC.
  association.ParsePresentationContexts(&list, 0x21);
  for (const auto& pc : list) {
    std::printf("context=%u result=%u ts=%s\n", pc.id, pc.result, pc.acceptedTransferSyntax.c_str());
  }
  // Flushed before the release, so the results are visible even while the release waits for the
  // peer.
  std::fflush(stdout);
  association.ReleaseAsClient(true);
  return 0;
}

}  // namespace probe
