/*
 * Wraps the Linux socket calls, with Fail copying errno into the thread's last error before an
 * error value is returned. Accepting, receiving and sending first ask TakeNetFault, so an injected
 * failure takes the same path as a real one. A client goes through CreateTcpSocket and
 * ConnectTimed, a server through CreateTcpSocket, BindAndListen and Accept; both then share the
 * receive and send helpers. WakeSignal adds an eventfd that WaitReadableOrSignal polls beside the
 * socket.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/net/fault_injection.h"
#include "platform/sys/last_error.h"

namespace plat {
namespace {

// Sets the last error from errno and leaves errno unchanged.
void Fail() {
  // Saved first, since the call below may itself change errno.
  int err = errno;
  SetLastErrorFromErrno(err);
  errno = err;
}

sockaddr_in ToSockaddr(uint32_t address, uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

void NoDelay(Socket s) {
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool SetBlocking(Socket s, bool blocking) {
  // The current flags are read first so that only O_NONBLOCK changes and the other status flags
  // survive.
  int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(s, F_SETFL, flags) == 0;
}

}  // namespace

Socket CreateTcpSocket() {
  Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    Fail();
    return kInvalidSocket;
  }
  return s;
}

bool CloseSocket(Socket s) {
  if (s < 0) return false;
  if (::close(s) != 0) {
    Fail();
    return false;
  }
  return true;
}

bool BindAndListen(Socket s, uint32_t address, uint16_t port, int backlog) {
  int one = 1;
  // This has to come before bind, which is where the option takes effect.
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    Fail();
    return false;
  }
  sockaddr_in sa = ToSockaddr(address, port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0) {
    Fail();
    return false;
  }
  return true;
}

uint16_t LocalPort(Socket s) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    Fail();
    return 0;
  }
  return ntohs(sa.sin_port);
}

Socket Accept(Socket listener, SocketAddress* peer) {
  // Checked before accept4, so an injected failure leaves a pending connection in the queue for
  // the next call.
  if (TakeNetFault(NetOp::kAccept)) {
    Fail();
    return kInvalidSocket;
  }
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  Socket s = ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  if (s < 0) {
    Fail();
    return kInvalidSocket;
  }
  NoDelay(s);
  if (peer != nullptr) {
    peer->address = ntohl(sa.sin_addr.s_addr);
    peer->port = ntohs(sa.sin_port);
  }
  return s;
}

namespace {

int ReceiveWith(Socket s, void* out, int n, int flags) {
  if (TakeNetFault(NetOp::kReceive)) {
    Fail();
    return -1;
  }
  ssize_t got;
  do {
    got = ::recv(s, out, static_cast<size_t>(n), flags);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    Fail();
    return -1;
  }
  return static_cast<int>(got);
}

int SendWith(Socket s, const void* data, int n, int flags) {
  if (TakeNetFault(NetOp::kSend)) {
    Fail();
    return -1;
  }
  ssize_t sent;
  do {
    // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE instead of raising a signal
    // that would end the process.
    sent = ::send(s, data, static_cast<size_t>(n), MSG_NOSIGNAL | flags);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    // A full buffer counts as 0 bytes taken only for the non-waiting variant, and the last error
    // is then left alone.
    if ((flags & MSG_DONTWAIT) != 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    Fail();
    return -1;
  }
  return static_cast<int>(sent);
}

}  // namespace

int Receive(Socket s, void* out, int n) { return ReceiveWith(s, out, n, 0); }
int Send(Socket s, const void* data, int n) { return SendWith(s, data, n, 0); }
int TryReceive(Socket s, void* out, int n) { return ReceiveWith(s, out, n, MSG_DONTWAIT); }
int TrySend(Socket s, const void* data, int n) { return SendWith(s, data, n, MSG_DONTWAIT); }

// Non-blocking, so that Take returns at once when nothing was raised.
WakeSignal::WakeSignal() { m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

WakeSignal::~WakeSignal() {
  if (m_fd >= 0) ::close(m_fd);
}

void WakeSignal::Raise() {
  const uint64_t one = 1;
  // A full counter is raised already.
  if (::write(m_fd, &one, sizeof one) < 0) return;
}

bool WakeSignal::Take() {
  uint64_t count = 0;
  // One read returns the whole counter and resets it to zero, so three raises before a Take count
  // as one wake-up.
  return ::read(m_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

int WaitReadableOrSignal(Socket s, const WakeSignal& signal, int timeoutMs) {
  pollfd p[2] = {{s, POLLIN, 0}, {signal.Fd(), POLLIN, 0}};
  int r;
  do {
    r = ::poll(p, 2, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // An error of poll itself is left to the receive that follows.
  if (r < 0) return kSocketReadable;
  // Testing for any bit, not just POLLIN, also reports hang-ups and errors, which poll delivers
  // unasked. Both bits can be set in one result.
  return (p[0].revents != 0 ? kSocketReadable : 0) | (p[1].revents != 0 ? kSignalRaised : 0);
}

bool ShutdownBoth(Socket s) {
  if (::shutdown(s, SHUT_RDWR) != 0) {
    Fail();
    return false;
  }
  return true;
}

bool ConnectTimed(Socket s, const SocketAddress& to, int timeoutMs) {
  if (!SetBlocking(s, false)) {
    Fail();
    return false;
  }
  sockaddr_in sa = ToSockaddr(to.address, to.port);
  bool ok = false;
  int err = 0;
  // A non-blocking connect either finishes at once, reports EINPROGRESS and is waited for, or
  // fails outright. The cause is kept in err until the socket is blocking again.
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    int r;
    do {
      r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      err = ETIMEDOUT;
    } else if (r < 0) {
      err = errno;
    } else {
      socklen_t len = sizeof err;
      // A socket turns writable when the connect fails as well as when it succeeds; SO_ERROR tells
      // which, with 0 meaning connected.
      if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      ok = (err == 0);
    }
  } else {
    err = errno;
  }
  SetBlocking(s, true);
  if (!ok) {
    // Restored from err because the fcntl calls in SetBlocking may have overwritten errno.
    errno = err;
    Fail();
    return false;
  }
  NoDelay(s);
  return true;
}

bool ParseDottedAddress(const std::string& text, uint32_t* address) {
  uint32_t result = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint32_t part = 0;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      part = part * 10 + static_cast<uint32_t>(text[i] - '0');
      // Checked at each digit, so part cannot overflow: "256" fails on its value and "0001" on its
      // fourth digit. Leading zeros within three digits are decimal, so "010" is 10.
      if (++digits > 3 || part > 255) return false;
      ++i;
    }
    result = (result << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  // Text left over after the fourth part, such as a trailing dot, is refused.
  if (i != text.size()) return false;
  *address = result;
  return true;
}

std::string FormatDottedAddress(uint32_t address) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return buf;
}

bool ResolveIpv4(const std::string& host, uint32_t* address) {
  if (ParseDottedAddress(host, address)) return true;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  // The cast holds because the hints restrict the results to AF_INET.
  const auto* sa = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
  *address = ntohl(sa->sin_addr.s_addr);
  ::freeaddrinfo(list);
  return true;
}

std::string GetHostName() {
  char name[256] = {};
  // The last byte is kept out of the call and stays zero, so a truncated name is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) {
    Fail();
    return std::string();
  }
  return name;
}

}  // namespace plat
