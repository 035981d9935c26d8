// What the association layer puts on the wire, byte for byte, and how it
// waits for a PDU, against a raw loopback peer.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/fault_injection.h"
#include "receiver/dicomnet/DicomAssociation.h"
#include "receiver/dicomnet/DimseCommand.h"
#include "tests/dicomnet/NetTestSupport.h"

namespace {

using dicomnet::DicomAssociation;
using dicomnet::PresentationContext;
using dicomnet::PresentationContextList;
using nettest::Bytes;

constexpr uint32_t kConnMsg = 0x83E8;

// Skips every character that is not a hex digit, so blanks are free to group bytes. Digits pair up
// across the gaps, and a last digit without a partner is dropped.
Bytes Hex(const std::string& text) {
  Bytes out;
  unsigned v = 0;
  int digits = 0;
  for (char ch : text) {
    int d = (ch >= '0' && ch <= '9')   ? ch - '0'
            : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
            : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                       : -1;
    if (d < 0) continue;
    v = v * 16 + static_cast<unsigned>(d);
    if (++digits == 2) {
      out.push_back(static_cast<unsigned char>(v));
      v = 0;
      digits = 0;
    }
  }
  return out;
}

Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An association attached to the accepted end of a loopback connection; the
// test plays the peer on the raw socket.
struct Pair {
  nettest::Loopback lb;
  // Declared before the association, hence destroyed after it: the association is given this
  // queue's address in Attach.
  plat::EventQueue queue;
  DicomAssociation a;
  plat::Socket peer = plat::kInvalidSocket;
  // Connect returns the peer's end and hands back the accepted end through its argument. The
  // application context name is 21 characters long, which is the 0x15 in the expected bytes
  // further down.
  Pair() {
    plat::Socket accepted;
    peer = lb.Connect(&accepted);
    a.applicationContextName = "1.2.840.10008.3.1.1.1";
    a.Attach(accepted, kConnMsg, plat::PostTarget{&queue, 1}, "server");
  }
  // The association is closed while the peer's socket is still open, so its shutdown does not run
  // against a connection the test has already dropped.
  ~Pair() {
    a.Close();
    plat::CloseSocket(peer);
  }
  Bytes Read(size_t n) { return nettest::ReadBytes(peer, n); }
};

// Each PDU starts with a type byte, a reserved byte and a four-byte big-endian length that does
// not count these six. For the abort, the two arguments end up as the last two bytes, 02 00.
TEST(AssociationThreads, ReleaseAbortAndDataPdusByteForByte) {
  Pair p;
  p.a.SendReleaseResponse();
  EXPECT_EQ(p.Read(10), Hex("06 00 00 00 00 04 00 00 00 00"));
  p.a.SendReleaseRequest();
  EXPECT_EQ(p.Read(10), Hex("05 00 00 00 00 04 00 00 00 00"));
  p.a.SendAbort(2, 0);
  EXPECT_EQ(p.Read(10), Hex("07 00 00 00 00 04 00 00 02 00"));

  dicomnet::ByteStream data(0, dicomnet::ByteStream::Kind::kFixed);
  Bytes body = nettest::Random(100, 3);
  data.Write(body.data(), 100);
  data.Seek(40, 0);  // the read position plays no part
  p.a.SendPData(1, data, true, true);
  // Of the 112 bytes, six are the PDU header, so its length is 0x6A = 106: four bytes of PDV
  // length, context, control and 100 of data. The PDV length, 0x66 = 102, leaves out its own four
  // bytes. Control bit 0 marks a command and bit 1 the last fragment, so true, true gives 03 and
  // false, true gives 02.
  EXPECT_EQ(p.Read(112), Cat({Hex("04 00 00 00 00 6A 00 00 00 66 01 03"), body}));
  p.a.SendPData(5, data, false, true);
  EXPECT_EQ(p.Read(112), Cat({Hex("04 00 00 00 00 6A 00 00 00 66 05 02"), body}));
  dicomnet::ByteStream empty(0, dicomnet::ByteStream::Kind::kFixed);
  // Without data the PDU still carries one PDV, whose length 2 covers just the context and control
  // bytes.
  p.a.SendPData(7, empty, false, false);
  EXPECT_EQ(p.Read(12), Hex("04 00 00 00 00 06 00 00 00 02 07 00"));
}

TEST(AssociationThreads, ARequestByteForByteAndNumberedAfreshEachTime) {
  Pair p;
  p.a.calledAeTitle = "STORESCP";
  p.a.callingAeTitle = "PROBE";
  p.a.implementationClassUid = "1.2.3";
  PresentationContextList list(2);
  list[0].abstractSyntax = "1.2.840.10008.1.1";
  list[0].transferSyntaxes = {"1.2.840.10008.1.2"};
  list[1].abstractSyntax = "1.2";
  list[1].transferSyntaxes = {"", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2"};
  // Titles are padded with blanks to 16 characters. The version text and the maximum length 0x4000
  // are the association's defaults, since the test sets neither.
  Bytes expected = Cat({
      Hex("01 00 00 00 00 ee 00 01 00 00"),
      Ascii("STORESCP        PROBE           "),
      Bytes(32, 0),
      Hex("10 00 00 15"), Ascii("1.2.840.10008.3.1.1.1"),
      Hex("20 00 00 2e 01 00 00 00 30 00 00 11"), Ascii("1.2.840.10008.1.1"),
      Hex("40 00 00 11"), Ascii("1.2.840.10008.1.2"),
      // The empty transfer syntax is left out.
      Hex("20 00 00 37 03 00 00 00 30 00 00 03"), Ascii("1.2"),
      Hex("40 00 00 13"), Ascii("1.2.840.10008.1.2.1"),
      Hex("40 00 00 11"), Ascii("1.2.840.10008.1.2"),
      Hex("50 00 00 20 51 00 00 04 00 00 40 00 52 00 00 05"), Ascii("1.2.3"),
      Hex("55 00 00 0b"), Ascii("2.0.0/WIN32"),
  });
  // The length 0xee = 238 is made of 68 fixed bytes, 25 for the application context, 50 and 59 for
  // the two presentation contexts and 36 for the user information.
  ASSERT_EQ(expected.size(), 0xeeu + 6);
  p.a.SendAssociateRequest(list);
  EXPECT_EQ(p.Read(expected.size()), expected);
  EXPECT_EQ(list[0].id, 1);
  EXPECT_EQ(list[1].id, 3);
  // The copy brings along id 1, which the sender must replace: ids are handed out afresh as 1, 3,
  // 5 by position. The added item takes 50 = 0x32 bytes.
  list.push_back(list[0]);
  p.a.SendAssociateRequest(list);
  Bytes again = p.Read(expected.size() + 0x32);
  EXPECT_EQ(list[0].id, 1);
  EXPECT_EQ(list[1].id, 3);
  EXPECT_EQ(list[2].id, 5);
  ASSERT_EQ(again.size(), expected.size() + 0x32);
  // The first context item starts at 6 + 68 + 25 = 99 and its id sits four bytes in, at 103. The
  // next items start 50 and 59 bytes later, which puts their ids at 153 and 212.
  EXPECT_EQ(again[103], 1);
  EXPECT_EQ(again[153], 3);
  EXPECT_EQ(again[212], 5);

  // Without implementation texts their sub-items are left out.
  p.a.implementationClassUid.clear();
  p.a.implementationVersionName.clear();
  list.resize(1);
  p.a.SendAssociateRequest(list);
  // With both texts empty the user information shrinks to 12 bytes: its four-byte header and the
  // eight-byte maximum length item.
  Bytes bare = p.Read(6 + 68 + 25 + 50 + 12);
  ASSERT_EQ(bare.size(), 6u + 68 + 25 + 50 + 12);
  EXPECT_EQ(Bytes(bare.end() - 12, bare.end()), Hex("50 00 00 08 51 00 00 04 00 00 40 00"));
}

TEST(AssociationThreads, AnAcceptCopiesTheRequestsFixedFieldsAndAnswersEveryContext) {
  Pair p;
  p.a.implementationClassUid = "1.2.3";
  p.a.implementationVersionName = "V";
  p.a.maxPduLength = 32768;
  // A request as a peer sends it: blank-padded titles, odd reserved bytes.
  Bytes fixed = Cat({Hex("00 01 ab cd"), Ascii("TIDEWELL        "), Ascii("SCU  WITH BLANKS"),
                     nettest::Random(32, 5)});
  dicomnet::ByteStream request(0, dicomnet::ByteStream::Kind::kNetwork);
  Bytes rq = Cat({Hex("01 00 00 00 00 44"), fixed});
  request.Write(rq.data(), static_cast<int32_t>(rq.size()));
  // The read position is moved into the body on purpose: the copy must start at byte 6 regardless
  // of it.
  request.Seek(20, 0);
  PresentationContextList list(2);
  list[0].id = 1;
  list[0].result = 0;
  list[0].acceptedTransferSyntax = "1.2.840.10008.1.2";
  list[1].id = 3;
  // A refused context is still answered, with its result and a transfer syntax sub-item of length
  // 0.
  list[1].result = 3;
  p.a.SendAssociateAccept(list, request);
  Bytes expected = Cat({
      Hex("02 00 00 00 00 a0"), fixed,
      Hex("10 00 00 15"), Ascii("1.2.840.10008.3.1.1.1"),
      Hex("21 00 00 19 01 00 00 00 40 00 00 11"), Ascii("1.2.840.10008.1.2"),
      Hex("21 00 00 08 03 00 03 00 40 00 00 00"),
      Hex("50 00 00 16 51 00 00 04 00 00 80 00 52 00 00 05"), Ascii("1.2.3"),
      Hex("55 00 00 01"), Ascii("V"),
  });
  // The length 0xa0 = 160 is 68 fixed bytes, 25 for the application context, 29 for the accepted
  // context, 12 for the refused one and 26 for the user information.
  ASSERT_EQ(expected.size(), 0xa0u + 6);
  EXPECT_EQ(p.Read(expected.size()), expected);

  // A request cut short: what it lacks of bytes 6-73 is answered as zeros.
  dicomnet::ByteStream shortRq(0, dicomnet::ByteStream::Kind::kNetwork);
  // Ten of the 68 body bytes are present, two for the version, two reserved and six of the title,
  // so the answer has to end its fixed part with 58 zeros.
  Bytes cut = Cat({Hex("01 00 00 00 00 0a 00 01 00 00"), Ascii("ABCDEF")});
  shortRq.Write(cut.data(), static_cast<int32_t>(cut.size()));
  p.a.SendAssociateAccept({}, shortRq);
  Bytes answer = p.Read(6 + 68 + 25 + 26);
  ASSERT_EQ(answer.size(), 6u + 68 + 25 + 26);
  EXPECT_EQ(Bytes(answer.begin() + 6, answer.begin() + 16), Cat({Hex("00 01 00 00"), Ascii("ABCDEF")}));
  EXPECT_EQ(Bytes(answer.begin() + 16, answer.begin() + 74), Bytes(58, 0));
}

TEST(AssociationThreads, WaitForPduArrivesTimesOutOrSeesTheClose) {
  // Declared ahead of every Pair, so it is in place before their threads start and is removed only
  // after they are gone.
  nettest::FakeClock clock;
  {
    Pair p;
    Bytes release = Hex("05 00 00 00 00 04 00 00 00 00");
    nettest::SendAll(p.peer, release.data(), release.size());
    EXPECT_EQ(p.a.WaitForPdu(5), 0);
    EXPECT_EQ(p.a.GetPduType(), 0x05);
  }
  {
    // A silent peer: after 5 whole seconds an A-ABORT (0, 0) and the close.
    Pair p;
    EXPECT_EQ(p.a.WaitForPdu(5), 2);
    EXPECT_FALSE(p.a.IsConnected());
    // One byte more than the abort is asked for; the result equals these ten only if no further
    // byte follows them.
    EXPECT_EQ(p.Read(11), Hex("07 00 00 00 00 04 00 00 00 00")) << "the abort, then the end";
    EXPECT_GE(clock.Sleeps(1), 5000);
  }
  {
    Pair p;
    plat::CloseSocket(p.peer);
    // Keeps the destructor from closing the old descriptor number, which may belong to another
    // socket by then.
    p.peer = plat::kInvalidSocket;
    // The peer's close is seen as soon as the receiver thread ends; until
    // then the wait goes on, so give it a long limit.
    EXPECT_EQ(p.a.WaitForPdu(1000000), 4);
    EXPECT_FALSE(p.a.IsConnected());
  }
  {
    // An announced length over the limit is not waited for.
    Pair p;
    // Read as a PDU header, the characters "T / " stand where the length belongs and give
    // 0x54202F20, about 1.4 billion. The wait must end at once with the same result and abort as a
    // timeout instead of using up its long limit.
    Bytes http = Ascii("GET / HTTP/1.1\r\n\r\n");
    nettest::SendAll(p.peer, http.data(), http.size());
    EXPECT_EQ(p.a.WaitForPdu(1000000), 2);
    EXPECT_EQ(p.Read(11), Hex("07 00 00 00 00 04 00 00 00 00"));
  }
}

TEST(AssociationThreads, DrainedMeansHandedToTheSocketNotOnlyTakenFromTheQueue) {
  // Declared before the Pair, so it is destroyed after it and outlives the connection's threads.
  plat::ScopedNetFaults faults;
  Pair p;
  EXPECT_EQ(p.a.WaitSendDrained(1000), 1) << "nothing to send";
  p.a.SendAbort(2, 0);
  EXPECT_EQ(p.a.WaitSendDrained(5000), 1);
  EXPECT_EQ(p.Read(10), Hex("07 00 00 00 00 04 00 00 02 00"));
  // The socket refuses (as after a reset): the sender holds the bytes and
  // the queue is empty, but nothing went out.
  plat::InjectNetFault(plat::NetOp::kSend, ECONNRESET, 1000);
  p.a.SendReleaseRequest();
  // Waits up to about a second for the sender thread to try the socket. Only then is the case
  // under test reached, with the bytes off the queue but not sent; checking earlier could see them
  // still queued.
  for (int i = 0; i < 500 && plat::InjectedNetFaultHits(plat::NetOp::kSend) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(plat::InjectedNetFaultHits(plat::NetOp::kSend), 1);
  EXPECT_TRUE(p.a.SendPending());
  // 0 says the time ran out with bytes still held back, where the calls above returned 1.
  EXPECT_EQ(p.a.WaitSendDrained(100), 0);
}

// A clock that feeds a release into the association when the wait's tick
// reaches a chosen count of milliseconds: the PDU is cut on the next check.
// Made before the connection's threads start (they read the clock) and armed
// on the owner's thread.
class FeedAt : public nettest::FakeClock {
 public:
  // The moment is stored as an absolute tick, counted from the call, so a clock that has already
  // moved on does not shorten it.
  void Arm(DicomAssociation* a, uint32_t at) {
    a_ = a;
    m_at = Tick() + at;
  }
  // The time advances first and the release is fed afterwards, on the thread that is waiting, so
  // its next check sees the new time and the PDU together. Clearing the pointer makes it happen
  // once; before Arm the pointer is null and this is a plain sleep.
  void Sleep(uint32_t ms) override {
    FakeClock::Sleep(ms);
    if (a_ != nullptr && Tick() >= m_at) {
      const unsigned char release[] = {0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0};
      a_->FeedReceived(release, sizeof release);
      a_ = nullptr;
    }
  }

 private:
  DicomAssociation* a_ = nullptr;
  uint32_t m_at = 0;
};

TEST(AssociationThreads, APduCutAsTheLimitIsReachedCountsAsATimeout) {
  struct Case {
    uint32_t at;
    int result;
  } cases[] = {{999, 0}, {1000, 2}};
  for (const Case& c : cases) {
    FeedAt clock;
    // Built after the clock and before Arm, which needs the association's address.
    Pair p;
    clock.Arm(&p.a, c.at);
    EXPECT_EQ(p.a.WaitForPdu(1), c.result) << c.at;
    EXPECT_EQ(p.a.GetPduType(), 0x05) << c.at << ": cut either way";
  }
}

}  // namespace

namespace {

TEST(AssociationThreads, PdusReadWhereTheyLieComeWholeAcrossQueueBlocks) {
  Pair p;
  // P-DATA-TF PDUs of many sizes, 3 MB in all: some lie across the 1 MiB
  // blocks of the receive queue and must come whole all the same.
  std::vector<Bytes> sent;
  Bytes wire;
  std::mt19937 gen(5);
  while (wire.size() < 3000000) {
    // Sizes run from 1 to 70000, so the PDUs do not divide a 1 MiB block evenly. Both generators
    // have fixed seeds, which makes every run use the same bytes.
    const uint32_t n = 1 + gen() % 70000;
    Bytes pdu = Cat({Hex("04 00"), Bytes{static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                         static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)},
                     nettest::Random(n, static_cast<uint32_t>(sent.size()))});
    wire.insert(wire.end(), pdu.begin(), pdu.end());
    sent.push_back(std::move(pdu));
  }
  // Sent from another thread because a send of this size can block once the socket buffers are
  // full, while this thread watches the queue grow.
  std::thread peer([&] { nettest::SendAll(p.peer, wire.data(), wire.size()); });
  // All of it queued first: the blocks fill up to their ends.
  for (int i = 0; i < 5000 && p.a.ReceiveQueued() < static_cast<int32_t>(wire.size()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(p.a.ReceiveQueued(), static_cast<int32_t>(wire.size()));
  size_t got = 0;
  // Only polls that find nothing count as idle, and the count is never reset, so the whole loop
  // gives up after about five seconds of waiting.
  for (int idle = 0; got < sent.size() && idle < 5000;) {
    if (p.a.ReceivePdu() != DicomAssociation::kPduCut) {
      ++idle;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Read straight from the association's own storage, so the comparison has to be done before
    // the next ReceivePdu moves on.
    ASSERT_EQ(Bytes(p.a.PduBytes(), p.a.PduBytes() + p.a.PduSize()), sent[got]) << "PDU " << got;
    if (got % 7 == 0) {
      // A copy of its own on demand, the same bytes, and the next still follows.
      dicomnet::ByteStream& copy = p.a.CurrentPdu();
      ASSERT_EQ(Bytes(copy.Data(), copy.Data() + copy.Size()), sent[got]);
    }
    ++got;
  }
  peer.join();
  EXPECT_EQ(got, sent.size());
  // This call has to come before the count is read: it finds nothing more but releases the last
  // PDU, which until then still occupies the queue.
  EXPECT_EQ(p.a.ReceivePdu(), DicomAssociation::kNoPdu);
  EXPECT_EQ(p.a.ReceiveQueued(), 0) << "every PDU taken once released";
}

TEST(AssociationThreads, AnAnswerGoesOnlyToTheAttachmentItWasMadeFor) {
  Pair p;
  dicomnet::ByteStream pdu(0, dicomnet::ByteStream::Kind::kNetwork);
  // Building the PDU separately gives the expected bytes, and the same buffer then serves for the
  // direct sends below.
  dicomnet::BuildDimseResponsePdu(pdu, 3, 0x8001, 9, 0xA700, "1.2.840.10008.5.1.4.1.1.2", "1.2.3");
  dicomnet::SendDimseResponse(p.a, 3, 0x8001, 9, 0xA700, "1.2.840.10008.5.1.4.1.1.2", "1.2.3");
  const Bytes expected(pdu.Data(), pdu.Data() + pdu.Size());
  EXPECT_EQ(p.Read(expected.size()), expected) << "the same bytes as the association sends";
  // The number identifies the current attachment. An answer prepared for an earlier one, tried
  // here as now - 1, must be refused without a byte reaching the peer, which the read after the
  // accepted send confirms.
  const uint64_t now = p.a.Generation();
  EXPECT_EQ(p.a.SendFor(now - 1, pdu.Data(), pdu.Size()), 0) << "an earlier attachment";
  EXPECT_EQ(p.a.SendFor(now, pdu.Data(), pdu.Size()), 1);
  EXPECT_EQ(p.Read(expected.size()), expected) << "and nothing of the refused one before it";
  p.a.Close();
  // Closing invalidates the number too, so an answer finished late cannot be sent through it.
  EXPECT_EQ(p.a.SendFor(now, pdu.Data(), pdu.Size()), 0) << "closed";
}

}  // namespace

namespace {

// One P-DATA-TF with the PDVs given: {context, control, payload}.
struct Pdv {
  uint8_t context;
  // Bit 0 marks a command and bit 1 the last fragment: 0x00 is data with more to come, 0x02 the
  // end of a data set, 0x01 an unfinished command and 0x03 a complete one.
  uint8_t control;
  Bytes payload;
};
Bytes PData(std::initializer_list<Pdv> pdvs) {
  Bytes body;
  for (const Pdv& v : pdvs) {
    // The PDV length counts the context and control bytes as well as the payload, but not itself.
    // A payload of 10 gives a PDV length of 12, a PDU length of 16 and 22 bytes on the wire.
    const uint32_t n = static_cast<uint32_t>(v.payload.size()) + 2;
    body.insert(body.end(), {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n), v.context, v.control});
    body.insert(body.end(), v.payload.begin(), v.payload.end());
  }
  const uint32_t n = static_cast<uint32_t>(body.size());
  return Cat({Bytes{4, 0, static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                    static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)},
              body});
}

// ReceivePdu until it cuts something (or two seconds have passed).
int NextPdu(DicomAssociation& a) {
  int cut = DicomAssociation::kNoPdu;
  for (int i = 0; i < 2000 && cut == DicomAssociation::kNoPdu; ++i) {
    cut = a.ReceivePdu();
    if (cut == DicomAssociation::kNoPdu) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cut;
}

// While armed, the sink appends the payload of data PDVs straight to the target. It decides PDU by
// PDU: one that holds anything it cannot take stops it and is left whole, even when its first PDV
// would have been acceptable.
TEST(AssociationThreads, TheDataSinkTakesDataPdvsUntilAPduHoldsAnythingElse) {
  const Bytes a = nettest::Random(3000, 1), b = nettest::Random(5000, 2), c = nettest::Random(70000, 3);
  const Bytes tail = Hex("05 00 00 00 00 04 00 00 00 00");
  // Each stopper breaks one condition. A PDV of length 1 has no room for both context and control,
  // and one of length 9 claims more than the two bytes left in its PDU. The last-fragment case
  // stops the sink because it is armed here without a stream to hand over to.
  struct Case {
    const char* name;
    Bytes stopper;
  } cases[] = {
      {"last fragment", PData({{1, 0x02, Bytes(10, 7)}})},
      {"a command", PData({{1, 0x01, Bytes(10, 7)}})},
      {"another context", PData({{3, 0x00, Bytes(10, 7)}})},
      {"data then the last fragment in one PDU", PData({{1, 0x00, Bytes(4, 1)}, {1, 0x02, Bytes(4, 2)}})},
      {"a PDV of length 1", Hex("04 00 00 00 00 06 00 00 00 01 01 00")},
      {"a PDV past its PDU", Hex("04 00 00 00 00 06 00 00 00 09 01 00")},
      {"no PDV", Hex("04 00 00 00 00 00")},
      {"another PDU type", Hex("07 00 00 00 00 04 00 00 02 00")},
      {"over the limit", PData({{1, 0x00, Bytes(200, 9)}})},
  };
  // The sink has to give the same result whether it works off a backlog or takes bytes as they
  // arrive.
  for (bool queuedFirst : {true, false}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (queuedFirst ? ", queued before the sink" : ", arriving after it"));
      Pair p;
      const Bytes wire = Cat({PData({{1, 0x00, a}}), PData({{1, 0x00, b}, {1, 0x00, c}}), k.stopper, tail});
      dicomnet::ByteStream target(0, dicomnet::ByteStream::Kind::kFixed);
      // The three good payloads add up to 78000 and the limit is 78100, so the 200 bytes of the
      // last case go over it while the small payloads of the others stay below.
      const int64_t limit = static_cast<int64_t>(a.size() + b.size() + c.size() + 100);
      if (queuedFirst) {
        ASSERT_TRUE(nettest::SendAll(p.peer, wire.data(), wire.size()));
        for (int i = 0; i < 2000 && p.a.ReceiveQueued() < static_cast<int32_t>(wire.size()); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(p.a.ReceiveQueued(), static_cast<int32_t>(wire.size()));
        p.a.ArmDataSink(1, &target, limit);
      } else {
        p.a.ArmDataSink(1, &target, limit);
        ASSERT_EQ(p.a.ReceivePdu(), DicomAssociation::kNoPdu);
        ASSERT_TRUE(nettest::SendAll(p.peer, wire.data(), wire.size()));
      }
      const int cut = NextPdu(p.a);
      ASSERT_EQ(cut, DicomAssociation::kPduCut);
      // The target is looked at only after a PDU has been cut: until then the sink may still be
      // appending to it from the connection's thread.
      EXPECT_FALSE(p.a.DataSinkRunning());
      EXPECT_EQ(Bytes(p.a.PduBytes(), p.a.PduBytes() + p.a.PduSize()), k.stopper) << "left whole for the owner";
      EXPECT_EQ(Bytes(target.Data(), target.Data() + target.Size()), Cat({a, b, c}));
      // Two PDUs although they carry three PDVs: the count goes by PDU, and the stopper is not
      // included.
      EXPECT_EQ(p.a.TakeSinkPdus(), 2);
      // With the sink stopped, ordinary cutting resumes right behind the stopper, so no byte
      // between the two was lost or taken twice.
      ASSERT_EQ(p.a.ReceivePdu(), DicomAssociation::kPduCut);
      EXPECT_EQ(Bytes(p.a.PduBytes(), p.a.PduBytes() + p.a.PduSize()), tail);
    }
  }
}

// Given a hand-over stream and a callback, the sink also takes the last fragment, moves the
// finished data set into that stream and calls back from the connection's thread.
TEST(AssociationThreads, AWholeDataSetIsHandedOverAndCompletedOnTheThreadThatTookIt) {
  const Bytes a = nettest::Random(3000, 5), b = nettest::Random(40000, 6), c = nettest::Random(9, 7);
  const Bytes tail = Hex("05 00 00 00 00 04 00 00 00 00");
  for (bool queuedFirst : {true, false}) {
    for (bool lastAlone : {true, false}) {
      SCOPED_TRACE(std::string(queuedFirst ? "queued before the sink" : "arriving after it") +
                   (lastAlone ? ", last fragment ends its PDU" : ", a command after the last fragment"));
      Pair p;
      // In the second form a command follows the last fragment in the same PDU. The sink must then
      // leave the entire PDU alone, including the data in b.
      const Bytes final = lastAlone ? PData({{1, 0x00, b}, {1, 0x02, c}})
                                    : PData({{1, 0x00, b}, {1, 0x02, c}, {1, 0x03, Bytes(4, 1)}});
      const Bytes wire = Cat({PData({{1, 0x00, a}}), final, tail});
      auto send = [&] { ASSERT_TRUE(nettest::SendAll(p.peer, wire.data(), wire.size())); };
      if (queuedFirst) {
        send();
        for (int i = 0; i < 2000 && p.a.ReceiveQueued() < static_cast<int32_t>(wire.size()); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      dicomnet::ByteStream target(0, dicomnet::ByteStream::Kind::kFixed);
      dicomnet::ByteStream handOver(0, dicomnet::ByteStream::Kind::kFixed);
      // The distinctive capacity makes the exchange visible: afterwards the target must have
      // exactly these 65536 bytes and no content.
      handOver.Allocate(65536);  // the spare the target gets back
      // Atomic because the callback writes them on the connection's thread while this thread reads
      // them.
      std::atomic<int> calls{0};
      std::atomic<bool> onThisThread{false};
      const std::thread::id me = std::this_thread::get_id();
      p.a.ArmDataSink(1, &target, 1 << 30, &handOver, [&] {
        onThisThread = std::this_thread::get_id() == me;
        ++calls;
      });
      if (!queuedFirst) {
        ASSERT_EQ(p.a.ReceivePdu(), DicomAssociation::kNoPdu);
        send();
      }
      const int cut = NextPdu(p.a);
      ASSERT_EQ(cut, DicomAssociation::kPduCut);
      const Bytes next(p.a.PduBytes(), p.a.PduBytes() + p.a.PduSize());
      if (lastAlone) {
        EXPECT_EQ(calls.load(), 1);
        // This holds for the backlog too: data queued before the sink was armed is still completed
        // on the connection's thread, not inside the owner's call.
        EXPECT_FALSE(onThisThread.load()) << "completed on the connection's thread";
        EXPECT_EQ(Bytes(handOver.Data(), handOver.Data() + handOver.Size()), Cat({a, b, c}));
        EXPECT_EQ(target.Size(), 0);
        EXPECT_EQ(target.Capacity(), 65536) << "the spare went to the target";
        EXPECT_EQ(next, tail);
      } else {
        EXPECT_EQ(calls.load(), 0) << "a PDU with more after the last fragment is the owner's";
        // Only the first PDU was taken, so the target holds a alone, and the owner finds b in the
        // PDU it gets.
        EXPECT_EQ(Bytes(target.Data(), target.Data() + target.Size()), a);
        EXPECT_EQ(next, final);
      }
    }
  }
}

// Adds a command handler to the sink. After a finished data set the next PDU is offered to the
// handler if it is one complete command and nothing else; any other PDU, or a refusal by the
// handler, stops the sink.
TEST(AssociationThreads, AfterAWholeDataSetTheSinkTakesTheNextCommandOrLeavesIt) {
  // Data set, command, data set, then the PDU under test: a handler that
  // takes every command it is given arms the next data set each time.
  const Bytes d1 = nettest::Random(30000, 11), d2 = nettest::Random(5000, 12);
  const Bytes command = Bytes(40, 3);
  const Bytes release = Hex("05 00 00 00 00 04 00 00 00 00");
  struct Case {
    const char* name;
    Bytes pdu;
    bool taken;
  } cases[] = {
      {"a third request", PData({{1, 0x03, command}}), true},
      {"a request the handler refuses", PData({{1, 0x03, Bytes(41, 4)}}), false},
      {"a command in two fragments", PData({{1, 0x01, command}}), false},
      {"a command with data in its PDU", PData({{1, 0x03, command}, {1, 0x00, Bytes(4, 1)}}), false},
      {"data without a request", PData({{1, 0x02, Bytes(8, 1)}}), false},
      {"another PDU type", release, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Pair p;
    dicomnet::ByteStream target(0, dicomnet::ByteStream::Kind::kFixed);
    std::vector<Bytes> completed;
    // Held by pointer so that the stream addresses given to the sink stay valid while the vector
    // grows.
    std::vector<std::unique_ptr<dicomnet::ByteStream>> handOvers;
    std::vector<Bytes> commands;
    std::atomic<int> offThread{0};
    const std::thread::id owner = std::this_thread::get_id();
    // Reading the last hand-over stream is right because a data set is completed before the next
    // command reaches the handler, and it is the handler that adds the following stream.
    std::function<void()> complete = [&] {
      offThread += std::this_thread::get_id() != owner;
      completed.emplace_back(handOvers.back()->Data(), handOvers.back()->Data() + handOvers.back()->Size());
    };
    handOvers.push_back(std::make_unique<dicomnet::ByteStream>(0, dicomnet::ByteStream::Kind::kFixed));
    p.a.ArmDataSink(1, &target, 1 << 30, handOvers.back().get(), complete,
                    [&](uint8_t context, const unsigned char* bytes, int32_t n) {
                      // The refused request in the table is 41 bytes long for this check.
                      // Returning false before anything is changed leaves the command to the
                      // owner.
                      if (context != 1 || n != 40) return false;
                      commands.emplace_back(bytes, bytes + n);
                      handOvers.push_back(std::make_unique<dicomnet::ByteStream>(0, dicomnet::ByteStream::Kind::kFixed));
                      // The next data set is armed before the handler returns true, so the sink
                      // already has a target and a fresh hand-over stream when the data behind
                      // this command arrives.
                      p.a.ContinueDataSink(1, &target, handOvers.back().get(), complete);
                      return true;
                    });
    EXPECT_EQ(p.a.ReceivePdu(), DicomAssociation::kNoPdu);
    const Bytes wire = Cat({PData({{1, 0x00, d1}}), PData({{1, 0x02, Bytes(6, 9)}}), PData({{1, 0x03, command}}),
                            PData({{1, 0x02, d2}}), k.pdu, release});
    ASSERT_TRUE(nettest::SendAll(p.peer, wire.data(), wire.size()));
    const int cut = NextPdu(p.a);
    ASSERT_EQ(cut, DicomAssociation::kPduCut);
    EXPECT_FALSE(p.a.DataSinkRunning());
    // These vectors have no lock of their own. They are read only now that the sink has stopped,
    // so the connection's thread no longer adds to them.
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0], Cat({d1, Bytes(6, 9)}));
    EXPECT_EQ(completed[1], d2);
    EXPECT_EQ(offThread.load(), 2) << "both on the connection's thread";
    // The first command is accepted in every case; a second is recorded only when the PDU under
    // test is itself taken.
    EXPECT_EQ(commands.size(), k.taken ? 2u : 1u);
    const Bytes next(p.a.PduBytes(), p.a.PduBytes() + p.a.PduSize());
    EXPECT_EQ(next, k.taken ? release : k.pdu) << "the first PDU not taken is left whole";
    // The two PDUs of d1, the command and d2 make four, and an accepted third request makes five.
    // Its data never comes, so the release stops the sink and two completed data sets remain.
    EXPECT_EQ(p.a.TakeSinkPdus(), k.taken ? 5 : 4);
  }
}

TEST(AssociationThreads, TheDataSinkWaitsForPdusStillOnTheirWay) {
  Pair p;
  dicomnet::ByteStream target(0, dicomnet::ByteStream::Kind::kFixed);
  p.a.ArmDataSink(1, &target, 1 << 30);
  EXPECT_EQ(p.a.ReceivePdu(), DicomAssociation::kNoPdu);
  EXPECT_TRUE(p.a.DataSinkRunning());
  // A PDU in two parts, then the last fragment: taken as they come.
  const Bytes first = PData({{1, 0x00, nettest::Random(20000, 4)}});
  // Seven bytes cover the PDU header and just one byte of the PDV length, so the sink cannot yet
  // know what it is getting and has to wait for the rest.
  nettest::SendAll(p.peer, first.data(), 7);
  // Gives the fragment time to arrive, so the next check runs with a partial PDU in hand rather
  // than with nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(p.a.ReceivePdu(), DicomAssociation::kNoPdu) << "nothing cut while the sink runs";
  nettest::SendAll(p.peer, first.data() + 7, first.size() - 7);
  const Bytes last = PData({{1, 0x02, Bytes(8, 5)}});
  nettest::SendAll(p.peer, last.data(), last.size());
  const int cut = NextPdu(p.a);
  ASSERT_EQ(cut, DicomAssociation::kPduCut);
  // Armed without a hand-over stream, the sink leaves the last fragment to the owner, so its 8
  // bytes are not in the target, which holds 20000.
  EXPECT_EQ(Bytes(p.a.PduBytes(), p.a.PduBytes() + p.a.PduSize()), last);
  EXPECT_EQ(target.Size(), 20000);
  // The payload starts 12 bytes into the PDU: six of header, four of PDV length, then context and
  // control.
  EXPECT_EQ(std::memcmp(target.Data(), first.data() + 12, 20000), 0);
}

}  // namespace
