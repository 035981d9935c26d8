/*
 * Exercises the TCP wrappers over real loopback connections inside one process, checking results,
 * errno and the socket flags the kernel reports. The connection tests build a listener fixture,
 * connect to it, then accept the waiting connection, so one thread can play both ends. Each test
 * closes the connected sockets it holds, while the fixture closes the listener when its scope
 * ends. Injected faults stand in for failures that are hard to provoke, and the address parser and
 * name lookup are tested without a connection.
 */
#include "platform/net/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/net/fault_injection.h"
#include "platform/sys/last_error.h"

namespace {

using plat::Socket;

// A listener on 127.0.0.1 and a free port chosen by the system.
struct Loopback {
  Socket listener = plat::CreateTcpSocket();
  uint16_t port = 0;
  Loopback() {
    // Port 0 lets the kernel choose, so the number can be read back only after the bind.
    EXPECT_TRUE(plat::BindAndListen(listener, plat::kLoopbackAddress, 0, 10));
    port = plat::LocalPort(listener);
  }
  ~Loopback() { plat::CloseSocket(listener); }
  // Returns before anyone calls Accept, because the kernel completes the handshake and keeps the
  // connection in the listen backlog. The caller owns the returned socket and has to close it.
  Socket Connect() {
    Socket c = plat::CreateTcpSocket();
    EXPECT_TRUE(plat::ConnectTimed(c, {plat::kLoopbackAddress, port}, 2000));
    return c;
  }
};

bool CloseOnExec(Socket s) { return (fcntl(s, F_GETFD) & FD_CLOEXEC) != 0; }
bool NoDelay(Socket s) {
  // Starting from 0 makes a failed getsockopt read as Nagle still being on, so the check fails
  // rather than passes by accident.
  int v = 0;
  socklen_t len = sizeof v;
  getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, &len);
  return v != 0;
}

TEST(Socket, AcceptGivesThePeerAddressAndBothEndsAreCloseOnExecWithoutNagle) {
  Loopback lb;
  ASSERT_NE(lb.port, 0);
  EXPECT_TRUE(CloseOnExec(lb.listener));
  Socket c = lb.Connect();
  plat::SocketAddress peer;
  Socket a = plat::Accept(lb.listener, &peer);
  ASSERT_NE(a, plat::kInvalidSocket);
  EXPECT_EQ(peer.address, plat::kLoopbackAddress);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // The kernel picked this end's port during the connect. getsockname reports it in network byte
  // order, hence the ntohs before comparing it with the accepted peer's port.
  getsockname(c, reinterpret_cast<sockaddr*>(&local), &len);
  EXPECT_EQ(peer.port, ntohs(local.sin_port)) << "the connecting socket's own port";
  for (Socket s : {a, c}) {
    EXPECT_TRUE(CloseOnExec(s));
    EXPECT_TRUE(NoDelay(s));
    EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0) << "blocking again after the timed connect";
  }

  EXPECT_EQ(plat::Send(c, "hello", 5), 5);
  char buf[16] = {};
  EXPECT_EQ(plat::Receive(a, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  plat::CloseSocket(c);
  EXPECT_EQ(plat::Receive(a, buf, sizeof buf), 0) << "end of stream";
  // The peer is gone: a send fails with EPIPE or ECONNRESET instead of
  // killing the process with SIGPIPE.
  int result = 0;
  // The first sends may succeed, since they only fill the local buffer before the peer's reset
  // arrives. The loop therefore repeats up to 100 times and stops at the first negative result.
  for (int i = 0; i < 100 && result >= 0; ++i) result = plat::Send(a, buf, sizeof buf);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
  plat::CloseSocket(a);
}

TEST(Socket, ShutdownWakesAReceiveBlockedInAnotherThread) {
  Loopback lb;
  Socket c = lb.Connect();
  Socket a = plat::Accept(lb.listener, nullptr);
  // 99 is neither end of stream (0) nor an error (-1), so the final check proves that the thread
  // stored a result.
  int got = 99;
  std::thread t([&] {
    char b[8];
    got = plat::Receive(a, b, sizeof b);
  });
  // Whether the receive has started or not, it ends: after the shutdown every
  // receive returns at once.
  EXPECT_TRUE(plat::ShutdownBoth(a));
  // The join must come before got is read, as the other thread writes it without a lock.
  t.join();
  EXPECT_EQ(got, 0);
  plat::CloseSocket(a);
  plat::CloseSocket(c);
}

TEST(Socket, AListenerPortIsBoundAgainAtOnceWhileItsConnectionsLinger) {
  uint16_t port = 0;
  {
    // The inner scope destroys the listener before the port is bound again below.
    Loopback lb;
    port = lb.port;
    Socket c = lb.Connect();
    Socket a = plat::Accept(lb.listener, nullptr);
    // The accepting side closes first, so its end waits in TIME_WAIT.
    plat::CloseSocket(a);
    char b[4];
    // Waits for the end of stream from the accepting side, so that side's close is known to have
    // come first before this end closes too.
    plat::Receive(c, b, sizeof b);
    plat::CloseSocket(c);
  }
  Socket again = plat::CreateTcpSocket();
  EXPECT_TRUE(plat::BindAndListen(again, plat::kLoopbackAddress, port, 10));
  plat::CloseSocket(again);
}

TEST(Socket, ConnectFailuresAreReported) {
  // A port nobody listens on: bind one, then close it without listening.
  Socket probe = plat::CreateTcpSocket();
  ASSERT_TRUE(plat::BindAndListen(probe, plat::kLoopbackAddress, 0, 1));
  // The port has to be read while the probe is still open; closing it then leaves a port that
  // refuses connections.
  uint16_t port = plat::LocalPort(probe);
  plat::CloseSocket(probe);
  Socket c = plat::CreateTcpSocket();
  EXPECT_FALSE(plat::ConnectTimed(c, {plat::kLoopbackAddress, port}, 2000));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(fcntl(c, F_GETFL) & O_NONBLOCK, 0);
  plat::CloseSocket(c);
}

TEST(Socket, InjectedFaultsFailTheChosenCallWithTheChosenErrno) {
  plat::ScopedNetFaults faults;
  Loopback lb;
  Socket c = lb.Connect();
  plat::InjectNetFault(plat::NetOp::kAccept, ECONNABORTED, 1);
  EXPECT_EQ(plat::Accept(lb.listener, nullptr), plat::kInvalidSocket);
  EXPECT_EQ(errno, ECONNABORTED);
  Socket a = plat::Accept(lb.listener, nullptr);
  ASSERT_NE(a, plat::kInvalidSocket) << "the connection is still waiting";
  // The last argument lets one call through before the fault applies: "x" is sent, "y" fails.
  plat::InjectNetFault(plat::NetOp::kSend, EPIPE, 1, 1);
  EXPECT_EQ(plat::Send(c, "x", 1), 1) << "skipped";
  EXPECT_EQ(plat::Send(c, "y", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorBrokenPipe);
  plat::InjectNetFault(plat::NetOp::kReceive, ECONNRESET, 1);
  char b[4];
  EXPECT_EQ(plat::Receive(a, b, sizeof b), -1);
  EXPECT_EQ(errno, ECONNRESET);
  // The injected failure consumed no data, so the byte is still there. Getting 1 byte although the
  // buffer holds 4 also shows that "y" never left.
  EXPECT_EQ(plat::Receive(a, b, sizeof b), 1);
  EXPECT_EQ(b[0], 'x');
  // Only failed calls count as hits: Accept and Send each ran twice after their injection, but one
  // call of each failed.
  EXPECT_EQ(plat::InjectedNetFaultHits(plat::NetOp::kAccept), 1);
  EXPECT_EQ(plat::InjectedNetFaultHits(plat::NetOp::kSend), 1);
  plat::CloseSocket(a);
  plat::CloseSocket(c);
}

TEST(Socket, DottedAddresses) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t address;
  } cases[] = {
      {"127.0.0.1", true, 0x7F000001},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"192.168.001.020", true, 0xC0A80114},
      {"256.0.0.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.", false, 0},
      {"1.2.3.4 ", false, 0},
      {"1..2.3", false, 0},
      {"-1.2.3.4", false, 0},
      {"1234.1.1.1", false, 0},
      {"localhost", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // A marker that no valid row yields, so any write by a failed parse shows up.
    uint32_t a = 0xDEADBEEF;
    EXPECT_EQ(plat::ParseDottedAddress(c.text, &a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
    } else {
      EXPECT_EQ(a, 0xDEADBEEFu) << c.text << " leaves the output";
    }
  }
  EXPECT_EQ(plat::FormatDottedAddress(0xC0A80114), "192.168.1.20");
}

TEST(Socket, ResolvesNamesToTheirFirstIpv4Address) {
  uint32_t a = 0;
  EXPECT_TRUE(plat::ResolveIpv4("localhost", &a));
  // Addresses are in host order with the first octet on top, so this accepts anything in
  // 127.x.x.x.
  EXPECT_EQ(a >> 24, 127u);
  EXPECT_TRUE(plat::ResolveIpv4("10.1.2.3", &a)) << "dotted text needs no lookup";
  EXPECT_EQ(a, 0x0A010203u);
  EXPECT_FALSE(plat::ResolveIpv4("", &a));
  EXPECT_FALSE(plat::GetHostName().empty());
}

}  // namespace
