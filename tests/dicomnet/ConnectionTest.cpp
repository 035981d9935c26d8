// Connections and the listener over loopback sockets: which events are
// posted and when, closing while a receive blocks, bulk data by checksum,
// the bound on the receive queue, timers on a fake clock, stale generations,
// accept failures, and the Connect address text.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/fault_injection.h"
#include "platform/sys/time.h"
#include "receiver/dicomnet/SocketConnection.h"
#include "receiver/dicomnet/SocketListener.h"
#include "tests/dicomnet/NetTestSupport.h"

namespace {

using dicomnet::SocketConnection;
using dicomnet::SocketListener;
using nettest::Bytes;
using nettest::Loopback;

constexpr uint32_t kConnMsg = 0x83E8;
constexpr uint32_t kListenMsg = 0x83E9;

// The owner's side: an event queue standing for the window.
struct Owner {
  // The socket threads post here through the raw pointer in Target(). The tests declare the Owner
  // before the connection or listener, and since locals are destroyed in reverse order, the queue
  // is still there when that object goes.
  plat::EventQueue queue;
  plat::PostTarget Target(uintptr_t id = 1) { return plat::PostTarget{&queue, id}; }
  // The next event other than code 1, within a bounded wait.
  bool NextNonData(plat::Event* e, int waits = 100) {
    // Data events use up a round too. With nothing arriving, the default of 100 rounds at 100 ms
    // gives up after about ten seconds.
    for (int i = 0; i < waits; ++i) {
      if (queue.Wait(e, 100) && e->code != 1) return true;
    }
    return false;
  }
  // Counting drains the queue: events with other codes are taken and dropped as well, so a later
  // Wait sees only what was posted afterwards.
  int Count(uint32_t code) {
    int n = 0;
    plat::Event e;
    while (queue.Take(&e)) n += e.code == code;
    return n;
  }
};

// F_GETFD fails with EBADF only for a number that is not open. The answer concerns the number, so
// ask before anything else can open a descriptor and be given the same one.
bool DescriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(ConnectionThreads, APeerCloseGivesExactlyOneCode4AndALocalCloseNone) {
  Loopback lb;
  Owner owner;
  plat::Socket accepted;
  plat::Socket peer = lb.Connect(&accepted);
  SocketConnection c(accepted, kConnMsg, owner.Target());
  ASSERT_TRUE(c.IsConnected());
  EXPECT_STREQ(c.Name(), "server");
  // The bytes go out before the close, so they are in the receive queue when code 4 is posted.
  // NextNonData passes over their code 1, and Receive still delivers all three after the peer has
  // gone.
  nettest::SendAll(peer, "abc", 3);
  plat::CloseSocket(peer);
  plat::Event e;
  ASSERT_TRUE(owner.NextNonData(&e));
  EXPECT_EQ(e.code, 4u);
  EXPECT_EQ(e.value, reinterpret_cast<intptr_t>(&c));
  EXPECT_EQ(e.generation, c.Generation());
  EXPECT_TRUE(c.IsConnected()) << "stays connected until the owner closes";
  char buf[8];
  EXPECT_EQ(c.Receive(buf, sizeof buf), 3);
  c.Close();
  EXPECT_FALSE(c.IsConnected());
  EXPECT_FALSE(owner.queue.Wait(&e, 200)) << "nothing after the one code 4";

  // A local close of a live connection posts nothing.
  peer = lb.Connect(&accepted);
  c.Attach(accepted, kConnMsg, owner.Target(), "server");
  nettest::SendAll(peer, "x", 1);
  // Waiting for the data event proves that the receiver is running before Close, and takes that
  // event away, so the silence checked below covers only what Close itself posts.
  ASSERT_TRUE(owner.queue.Wait(&e, 5000));
  EXPECT_EQ(e.code, 1u);
  c.Close();
  EXPECT_EQ(owner.Count(4), 0);
  EXPECT_FALSE(owner.queue.Wait(&e, 200));
  plat::CloseSocket(peer);
}

TEST(ConnectionThreads, CloseWhileAReceiveBlocksEndsBothThreadsBeforeTheDescriptorGoes) {
  Loopback lb;
  Owner owner;
  for (int round = 0; round < 20; ++round) {
    plat::Socket accepted;
    plat::Socket peer = lb.Connect(&accepted);
    SocketConnection c(accepted, kConnMsg, owner.Target());
    // The peer sends nothing: the receiver thread sits in its receive.
    if (round % 2 == 1) c.SetDeadline(0, 1000, 1);
    c.Close();
    EXPECT_FALSE(c.IsConnected());
    EXPECT_FALSE(DescriptorOpen(accepted)) << "closed once the threads ended";
    char b;
    EXPECT_EQ(plat::Receive(peer, &b, 1), 0) << "the peer sees the end";
    plat::CloseSocket(peer);
  }
  EXPECT_EQ(owner.queue.Size(), 0u);
  SocketConnection idle;
  idle.Close();
  idle.Attach(plat::kInvalidSocket, kConnMsg, owner.Target(), "server");
  EXPECT_FALSE(idle.IsConnected());
  EXPECT_STREQ(idle.Name(), "") << "no name stored without a socket";
}

TEST(ConnectionThreads, FiftyMegabytesEachWayArriveWhole) {
  Loopback lb;
  Owner owner;
  plat::Socket accepted;
  plat::Socket peer = lb.Connect(&accepted);
  SocketConnection c(accepted, kConnMsg, owner.Target());
  const size_t kSize = 50u << 20;
  Bytes out = nettest::Random(kSize, 7);
  Bytes in = nettest::Random(kSize, 8);
  nettest::Hash sentHash, peerGot;
  sentHash.Add(out.data(), out.size());
  std::thread peerThread([&] {
    // The peer writes its 50 MB while it reads ours.
    std::thread writer([&] { nettest::SendAll(peer, in.data(), in.size()); });
    size_t got = 0;
    std::vector<unsigned char> buf(65536);
    while (got < kSize) {
      int r = plat::Receive(peer, buf.data(), static_cast<int>(buf.size()));
      if (r <= 0) break;
      peerGot.Add(buf.data(), static_cast<size_t>(r));
      got += static_cast<size_t>(r);
    }
    writer.join();
  });
  // 52,428,800 bytes in steps of 100,000 make 525 sends, the last one of 28,800 bytes.
  for (size_t off = 0; off < kSize; off += 100000) {
    ASSERT_EQ(c.Send(out.data() + off, static_cast<int32_t>(std::min<size_t>(100000, kSize - off))), 1);
  }
  nettest::Hash ownerGot, inHash;
  inHash.Add(in.data(), in.size());
  size_t got = 0;
  std::vector<unsigned char> buf(1 << 20);
  plat::Event e;
  // idle counts the waits that brought no event since the last byte, so 100 of them, about ten
  // seconds, end a stalled transfer. An event can refer to bytes that an earlier Receive already
  // took, so a wait that returns one leads to another try and is not counted.
  for (int idle = 0; got < kSize && idle < 100;) {
    int32_t n = c.Receive(buf.data(), static_cast<int32_t>(buf.size()));
    if (n > 0) {
      ownerGot.Add(buf.data(), static_cast<size_t>(n));
      got += static_cast<size_t>(n);
      idle = 0;
    } else {
      idle += owner.queue.Wait(&e, 100) ? 0 : 1;
    }
  }
  peerThread.join();
  EXPECT_EQ(got, kSize);
  EXPECT_EQ(ownerGot.h, inHash.h);
  EXPECT_EQ(peerGot.h, sentHash.h);
  c.Close();
  plat::CloseSocket(peer);
}

TEST(ConnectionThreads, AStalledOwnerKeepsTheReceiveQueueNearItsLimitWhileThePeerSends200MB) {
  nettest::FakeClock clock;  // the 50 ms slow-down above 10 MiB costs nothing here
  Loopback lb;
  Owner owner;
  plat::Socket accepted;
  plat::Socket peer = lb.Connect(&accepted);
  SocketConnection c;
  // Set before Attach so that it holds from the first read. The checks on the queue allow it one
  // chunk of this size above kReceiveQueueLimit.
  c.SetReceiveChunk(65536);
  c.Attach(accepted, kConnMsg, owner.Target(), "server");
  const size_t kSize = 200u << 20;
  std::atomic<bool> peerDone{false};
  nettest::Hash sent;
  std::thread peerThread([&] {
    Bytes block = nettest::Random(1 << 20, 9);
    for (size_t i = 0; i < kSize / block.size(); ++i) {
      // i runs from 0 to 199 and fits in one byte, so every block is different, and a lost,
      // repeated or swapped block changes the checksum.
      block[0] = static_cast<unsigned char>(i);
      sent.Add(block.data(), block.size());
      if (!nettest::SendAll(peer, block.data(), block.size())) break;
    }
    peerDone = true;
  });
  // Wait until the queue stops growing: the receiver thread has stopped reading.
  int32_t last = -1;
  int stable = 0;
  for (int i = 0; i < 600 && stable < 10; ++i) {
    plat::Sleep(50);
    int32_t now = c.ReceiveQueued();
    // Ten equal samples in a row count as stopped. An empty queue does not count, or the time
    // before the first byte arrives would pass for the steady state.
    stable = (now == last && now > 0) ? stable + 1 : 0;
    last = now;
  }
  EXPECT_GE(last, SocketConnection::kReceiveQueueLimit);
  EXPECT_LE(last, SocketConnection::kReceiveQueueLimit + 65536);
  EXPECT_FALSE(peerDone.load()) << "TCP holds the peer back";
  EXPECT_GT(clock.Sleeps(50), 0) << "the slow-down ran above 10 MiB";

  nettest::Hash got;
  size_t total = 0;
  std::vector<unsigned char> buf(1 << 20);
  int32_t peak = 0;
  for (int idle = 0; total < kSize && idle < 200;) {
    // Sampled before each read, because reading lets the receiver start again and the bound has to
    // hold during the refill too.
    peak = std::max(peak, c.ReceiveQueued());
    int32_t n = c.Receive(buf.data(), static_cast<int32_t>(buf.size()));
    if (n > 0) {
      got.Add(buf.data(), static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      idle = 0;
    } else {
      plat::Event e;
      idle += owner.queue.Wait(&e, 50) ? 0 : 1;
    }
  }
  peerThread.join();
  EXPECT_EQ(total, kSize);
  EXPECT_EQ(got.h, sent.h);
  EXPECT_LE(peak, SocketConnection::kReceiveQueueLimit + 65536);
  c.Close();
  plat::CloseSocket(peer);
}

TEST(ConnectionThreads, EventsCarryTheGenerationOfTheAttachmentThatPostedThem) {
  Loopback lb;
  Owner owner;
  SocketConnection c;
  plat::Socket accepted;
  plat::Socket peer1 = lb.Connect(&accepted);
  c.Attach(accepted, kConnMsg, owner.Target(), "server");
  const uint64_t first = c.Generation();
  nettest::SendAll(peer1, "1", 1);
  plat::Event e;
  ASSERT_TRUE(owner.queue.Wait(&e, 5000));
  // The owner has not handled it yet when the object serves the next peer.
  c.Close();
  // The unread '1' is dropped here, so that the Receive below can return only the new peer's byte.
  c.ClearReceiveQueue();
  plat::Socket peer2 = lb.Connect(&accepted);
  c.Attach(accepted, kConnMsg, owner.Target(), "server");
  EXPECT_NE(c.Generation(), first);
  nettest::SendAll(peer2, "2", 1);
  plat::Event e2;
  ASSERT_TRUE(owner.queue.Wait(&e2, 5000));
  EXPECT_EQ(e.generation, first);
  EXPECT_EQ(e2.generation, c.Generation());
  // Both events hold the same object pointer, so the value cannot tell a stale event from a
  // current one; comparing the generation with Generation() can.
  EXPECT_EQ(e.value, e2.value) << "same object";
  char b[4];
  EXPECT_EQ(c.Receive(b, sizeof b), 1);
  EXPECT_EQ(b[0], '2');
  c.Close();
  plat::CloseSocket(peer1);
  plat::CloseSocket(peer2);
}

TEST(ConnectionThreads, DeadlinesFireOnceAtTheNextSecondWithValueAndIndex) {
  nettest::FakeClock clock;
  Loopback lb;
  Owner owner;
  plat::Socket accepted;
  plat::Socket peer = lb.Connect(&accepted);
  SocketConnection c(accepted, kConnMsg, owner.Target());
  c.SetDeadline(3, 0, 0x12345);
  c.SetDeadline(9, 5, 7);
  c.SetDeadline(10, 0, 1);  // ignored
  plat::Event e;
  // The fake clock has not moved since SetDeadline, so even a deadline of zero seconds is not due
  // yet.
  EXPECT_FALSE(owner.queue.Wait(&e, 1500)) << "not within the same second";
  clock.AdvanceSeconds(1);
  ASSERT_TRUE(owner.NextNonData(&e, 50));
  EXPECT_EQ(e.code, 7u);
  // The event packs two things into one value: the low 16 bits of the user value on top, the index
  // below. 0x12345 loses its leading 1, and with index 3 the result is 0x23450003.
  EXPECT_EQ(e.value, static_cast<intptr_t>((0x2345u << 16) | 3u));
  clock.AdvanceSeconds(1);
  EXPECT_FALSE(owner.queue.Wait(&e, 1500)) << "once";
  c.CancelDeadline(9);
  clock.AdvanceSeconds(10);
  EXPECT_FALSE(owner.queue.Wait(&e, 1500)) << "a cancelled timer stays silent";
  c.Close();
  plat::CloseSocket(peer);
}

TEST(ConnectionThreads, TickTimersWrapAsTheirFormulaSays) {
  nettest::FakeClock clock;
  SocketConnection c;
  clock.SetTick(0xFFFFFFF0u);
  c.StartTick(2);
  clock.SetTick(0x10);
  // After a wrap the formula adds the ticks left up to 0xFFFFFFFF and the new tick: 15 + 16 = 31.
  // Plain unsigned subtraction would give 32, so swapping it in would fail here.
  EXPECT_EQ(c.ElapsedTicks(2), 0xFFFFFFFFu - 0xFFFFFFF0u + 0x10u);
  clock.SetTick(0xFFFFFFF5u);
  EXPECT_EQ(c.ElapsedTicks(2), 5u);
  c.StartTick(10);
  EXPECT_EQ(c.ElapsedTicks(10), 0u);
  EXPECT_EQ(c.ElapsedTicks(-1), 0u);
}

TEST(ConnectionThreads, SendSlowsDownAboveTenMebibytesAndTheSenderStopsAfterABrokenPipe) {
  nettest::FakeClock clock;
  plat::ScopedNetFaults faults;
  Loopback lb;
  Owner owner;
  plat::Socket accepted;
  plat::Socket peer = lb.Connect(&accepted);
  SocketConnection c(accepted, kConnMsg, owner.Target());
  // Every send fails as if the peer had reset: the sender must stop trying.
  plat::InjectNetFault(plat::NetOp::kSend, EPIPE, 1000000);
  Bytes block(1 << 20, 0x33);
  // Send only queues, so it returns 1 although nothing can leave. With no byte leaving the queue,
  // the 11th call finds exactly 10 MiB, which is not above the limit, and the 12th finds 11 MiB
  // and sleeps once.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(c.Send(block.data(), static_cast<int32_t>(block.size())), 1);
  plat::Sleep(300);
  // A million failures were armed, so each further attempt would have been counted; one hit means
  // that the sender gave up at the first.
  EXPECT_EQ(plat::InjectedNetFaultHits(plat::NetOp::kSend), 1) << "no retry loop after EPIPE";
  EXPECT_TRUE(c.SendPending());
  EXPECT_EQ(clock.Sleeps(50), 1) << "only the 12th send found more than 10 MiB queued";
  c.Close();
  EXPECT_EQ(c.Send("x", 1), 0) << "not connected";
  plat::CloseSocket(peer);
}

TEST(ConnectionThreads, TrafficCallbackSeesBothDirections) {
  Loopback lb;
  Owner owner;
  plat::Socket accepted;
  plat::Socket peer = lb.Connect(&accepted);
  SocketConnection c(accepted, kConnMsg, owner.Target());
  // The callback is a lambda without captures, so it cannot reach an ordinary local; a static can
  // be used without capturing. It keeps its text between runs in one process, hence the clear.
  static std::string seen;
  seen.clear();
  c.SetTrafficCallback(
      [](int direction, const unsigned char* bytes, int32_t n, uint64_t user, SocketConnection*) {
        seen += (direction == 0 ? "S:" : "R:") + std::string(reinterpret_cast<const char*>(bytes), n) +
                std::to_string(user) + ";";
      },
      42);
  c.Send("out", 3);
  // Reading "out" at the peer before "in" is sent fixes the order of the two callbacks, and so the
  // order of the text compared below.
  EXPECT_EQ(nettest::ReadBytes(peer, 3), (Bytes{'o', 'u', 't'}));
  nettest::SendAll(peer, "in", 2);
  plat::Event e;
  ASSERT_TRUE(owner.queue.Wait(&e, 5000));
  char b[4];
  ASSERT_EQ(c.Receive(b, sizeof b), 2);
  EXPECT_EQ(seen, "S:out42;R:in42;");
  c.Close();
  plat::CloseSocket(peer);
}

TEST(ConnectionThreads, CoalescingLeavesOneDataEventPerConnectionAndLosesNoByte) {
  Loopback lb;
  Owner owner;
  plat::Socket accepted;
  plat::Socket peer = lb.Connect(&accepted);
  SocketConnection c(accepted, kConnMsg, owner.Target());
  // Bytes one by one, each its own receive: many code-1 events for one connection.
  for (int i = 0; i < 20; ++i) {
    char b = static_cast<char>('a' + i);
    nettest::SendAll(peer, &b, 1);
    // The pause lets the receiver pick up one byte before the next arrives; sent back to back,
    // several could come in one receive and share an event.
    plat::Sleep(2);
  }
  for (int i = 0; i < 200 && c.ReceiveQueued() < 20; ++i) plat::Sleep(5);
  ASSERT_EQ(c.ReceiveQueued(), 20);
  const size_t before = owner.queue.Size();
  ASSERT_GT(before, 1u);
  EXPECT_EQ(SocketConnection::CoalesceNotifications(owner.Target(), kConnMsg, kConnMsg),
            static_cast<int>(before) - 1);
  plat::Event e;
  ASSERT_TRUE(owner.queue.Take(&e));
  EXPECT_EQ(e.code, 1u);
  EXPECT_FALSE(owner.queue.Take(&e));
  char buf[32];
  // One event now stands for all 20 bytes, so an owner must read what is queued and not assume one
  // event per piece.
  ASSERT_EQ(c.Receive(buf, sizeof buf), 20);
  EXPECT_EQ(std::string(buf, 20), "abcdefghijklmnopqrst");
  c.Close();
  plat::CloseSocket(peer);
}

TEST(ConnectAddress, HostAndPortFromTheText) {
  const std::string self = plat::GetHostName();
  std::string longText(1024, 'a');
  // A port text that is not above zero, such as "0", "-5" or "abc", falls back on the given port,
  // while one above 65535 fails even when the given port would do. With neither port usable the
  // text is refused. An empty host becomes this machine's name, and a host may have up to 1023
  // characters.
  struct Case {
    std::string text;
    int port;
    bool ok;
    std::string host;
    int portOut;
  } cases[] = {
      {"host:0", 104, true, "host", 104},
      {"host:11112", 104, true, "host", 11112},
      {"host", 104, true, "host", 104},
      {"host:-5", 104, true, "host", 104},
      {"host:abc", 104, true, "host", 104},
      {"127.0.0.1:11113", 0, true, "127.0.0.1", 11113},
      {":4242", 0, true, self, 4242},
      {"", 104, true, self, 104},
      {"", 0, false, "", 0},
      {"host", 0, false, "", 0},
      {"host:0", 0, false, "", 0},
      {"host:65536", 104, false, "", 0},
      {"host:99999999999999999999", 104, false, "", 0},
      {"host", 70000, false, "", 0},
      {std::string(1023, 'a'), 5, true, std::string(1023, 'a'), 5},
      {longText, 5, false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    int port = -1;
    EXPECT_EQ(SocketConnection::ParseAddress(c.text.c_str(), c.port, &host, &port), c.ok)
        << c.text.substr(0, 40);
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text.substr(0, 40);
      EXPECT_EQ(port, c.portOut) << c.text.substr(0, 40);
    }
  }
}

TEST(ConnectionThreads, ConnectReachesALoopbackListenerAndFailsCleanly) {
  Loopback lb;
  Owner owner;
  SocketConnection c;
  std::string text = "127.0.0.1:" + std::to_string(lb.port);
  ASSERT_TRUE(c.Connect(text.c_str(), kConnMsg, owner.Target(), 104));
  EXPECT_STREQ(c.Name(), "client");
  plat::Socket accepted = plat::Accept(lb.listener, nullptr);
  nettest::SetReceiveTimeout(accepted, 10);
  c.Send("hi", 2);
  EXPECT_EQ(nettest::ReadBytes(accepted, 2), (Bytes{'h', 'i'}));
  EXPECT_FALSE(c.Connect("", kConnMsg, owner.Target(), 0)) << "port 0";
  EXPECT_TRUE(c.IsConnected()) << "a text refused before any socket leaves the connection";
  // A port nobody listens on.
  plat::Socket probe = plat::CreateTcpSocket();
  ASSERT_TRUE(plat::BindAndListen(probe, plat::kLoopbackAddress, 0, 1));
  std::string dead = "127.0.0.1:" + std::to_string(plat::LocalPort(probe));
  plat::CloseSocket(probe);
  // This text names a valid address, so the current connection is closed first, and it is not
  // restored when the new attempt fails.
  EXPECT_FALSE(c.Connect(dead.c_str(), kConnMsg, owner.Target(), 0));
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(owner.Count(4), 0) << "the old connection was closed locally";
  plat::CloseSocket(accepted);
}

struct ListenerFixture {
  Owner owner;
  SocketListener listener;
  ListenerFixture() {
    listener.SetBindAddress(plat::kLoopbackAddress);
    // Port 0 gets a free port from the system, so tests running at once do not collide; Dial asks
    // the listener which one it was.
    EXPECT_TRUE(listener.Listen(0, kListenMsg, owner.Target(2), 10));
  }
  plat::Socket Dial() {
    plat::Socket c = plat::CreateTcpSocket();
    EXPECT_TRUE(plat::ConnectTimed(c, {plat::kLoopbackAddress, listener.Port()}, 2000));
    return c;
  }
};

uint16_t LocalPortOf(plat::Socket s) { return plat::LocalPort(s); }

TEST(ListenerThreads, EachAcceptedSocketCarriesItsOwnPeerAddress) {
  ListenerFixture f;
  ASSERT_TRUE(f.listener.IsListening());
  plat::Socket c1 = f.Dial();
  plat::Socket c2 = f.Dial();
  plat::Event e1, e2;
  ASSERT_TRUE(f.owner.queue.Wait(&e1, 5000));
  ASSERT_TRUE(f.owner.queue.Wait(&e2, 5000));
  for (const plat::Event* e : {&e1, &e2}) {
    EXPECT_EQ(e->code, 0u);
    EXPECT_EQ(e->message, kListenMsg);
    EXPECT_EQ(e->target, 2u);
    EXPECT_EQ(e->peerAddress, plat::kLoopbackAddress);
  }
  // Both were accepted before the owner looked: each event still names its own peer.
  std::vector<uint16_t> ports = {e1.peerPort, e2.peerPort};
  // Sorting makes the comparison independent of the order in which the two were accepted.
  std::sort(ports.begin(), ports.end());
  std::vector<uint16_t> want = {LocalPortOf(c1), LocalPortOf(c2)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ports, want);
  char text[16];
  f.listener.PeerAddress(text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.1");
  f.listener.PeerAddress(nullptr, 0);
  // For code 0 the event value is the accepted socket, and it belongs to the owner, who has to
  // close it.
  for (const plat::Event* e : {&e1, &e2}) plat::CloseSocket(static_cast<plat::Socket>(e->value));
  plat::CloseSocket(c1);
  plat::CloseSocket(c2);
  f.listener.Close();
  EXPECT_FALSE(f.listener.IsListening());
  plat::Event e;
  EXPECT_FALSE(f.owner.queue.Wait(&e, 200)) << "an orderly close posts nothing";
}

TEST(ListenerThreads, TransientAcceptFailuresAreSurvived) {
  plat::ScopedNetFaults faults;
  ListenerFixture f;
  // The accept thread is already blocked in one accept; the faults hit the next ones.
  for (int err : {ECONNABORTED, EINTR, EPROTO, ENETDOWN, EHOSTUNREACH, ENETUNREACH, EMFILE, ENFILE,
                  ENOBUFS, ENOMEM}) {
    plat::InjectNetFault(plat::NetOp::kAccept, err, 1);
  }
  std::vector<plat::Socket> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(f.Dial());
  int accepted = 0;
  plat::Event e;
  while (accepted < 3 && f.owner.queue.Wait(&e, 10000)) {
    ASSERT_EQ(e.code, 0u) << "no code 4 for a transient failure";
    plat::CloseSocket(static_cast<plat::Socket>(e.value));
    ++accepted;
  }
  EXPECT_EQ(accepted, 3);
  // One hit for each of the ten error codes: none ended the loop early, and none is left over.
  EXPECT_EQ(plat::InjectedNetFaultHits(plat::NetOp::kAccept), 10);
  EXPECT_TRUE(f.listener.IsListening());
  for (plat::Socket c : clients) plat::CloseSocket(c);
}

TEST(ListenerThreads, APermanentAcceptFailureEndsTheThreadWithCode4) {
  plat::ScopedNetFaults faults;
  // Armed before the listener starts, so that its first accept fails and no client is needed.
  plat::InjectNetFault(plat::NetOp::kAccept, EBADF, 1);
  ListenerFixture f;
  plat::Event e;
  ASSERT_TRUE(f.owner.queue.Wait(&e, 5000));
  EXPECT_EQ(e.code, 4u);
  EXPECT_EQ(e.value, reinterpret_cast<intptr_t>(&f.listener));
  f.listener.Close();
}

}  // namespace
