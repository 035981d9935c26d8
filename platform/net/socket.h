// TCP sockets over IPv4, as thin as the receiver's network code needs them.
// Every descriptor is close-on-exec; every connected socket has Nagle's
// algorithm off (TCP_NODELAY), since a small PDU would otherwise wait for the
// peer's delayed acknowledgement (about 40 ms). A failing call returns
// kInvalidSocket, -1 or false, sets the thread's last error (platform/sys)
// and leaves errno as the system set it.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

using Socket = int;
constexpr Socket kInvalidSocket = -1;

// Host byte order.
struct SocketAddress {
  uint32_t address = 0;
  uint16_t port = 0;
};

constexpr uint32_t kAnyAddress = 0;               // 0.0.0.0
constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// A new TCP socket, blocking.
Socket CreateTcpSocket();
bool CloseSocket(Socket s);

// Binds `s` to address:port with SO_REUSEADDR (a restarted program binds its
// port again at once, with old connections still in TIME_WAIT) and listens.
bool BindAndListen(Socket s, uint32_t address, uint16_t port, int backlog);
// The port a bound socket has (for a listener bound to port 0); 0 on failure.
uint16_t LocalPort(Socket s);

// Waits for a connection; the new socket is close-on-exec with TCP_NODELAY
// and `peer` (when given) receives its address. EINTR is not retried here:
// the caller decides what a failure means.
Socket Accept(Socket listener, SocketAddress* peer);

// One receive of up to n bytes: the count, 0 at end of stream, -1 on error.
// EINTR is retried.
int Receive(Socket s, void* out, int n);
// One send of up to n bytes without SIGPIPE: the count accepted, -1 on error.
// EINTR is retried.
int Send(Socket s, const void* data, int n);

// The same without waiting (MSG_DONTWAIT): TrySend returns the count taken
// (0 when the socket's buffer is full), TryReceive the count read, 0 at end
// of stream, -1 on error and when nothing waits (errno EAGAIN). Both take
// the faults injected for Send and Receive.
int TrySend(Socket s, const void* data, int n);
int TryReceive(Socket s, void* out, int n);
// A wake-up for a thread waiting on a socket, raised from another thread;
// it stays raised until the waiter takes it.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  void Raise();
  // True when it was raised (and lowers it).
  bool Take();
  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
};
enum : int { kSocketReadable = 1, kSignalRaised = 2 };
// Waits until a receive would not block (data, end of stream, an error or
// a shutdown) or the signal is raised: the bits of what happened, 0 when
// the time (milliseconds, -1 for none) passed.
int WaitReadableOrSignal(Socket s, const WakeSignal& signal, int timeoutMs);

// Stops both directions; a receive blocked in another thread returns.
bool ShutdownBoth(Socket s);

// Connects with a time limit: the socket is made non-blocking, the connect
// started, polled for up to timeoutMs, its SO_ERROR read, and the socket set
// back to blocking in every outcome. TCP_NODELAY is set on success.
bool ConnectTimed(Socket s, const SocketAddress& to, int timeoutMs);

// "a.b.c.d" only (each part 0-255, decimal); false for anything else.
bool ParseDottedAddress(const std::string& text, uint32_t* address);
std::string FormatDottedAddress(uint32_t address);
// A dotted address as it is, else the system's first IPv4 address for the name.
bool ResolveIpv4(const std::string& host, uint32_t* address);
// This computer's host name; empty on failure.
std::string GetHostName();

}  // namespace plat
