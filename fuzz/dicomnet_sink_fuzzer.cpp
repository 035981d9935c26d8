// libFuzzer target: what a peer sends once a C-STORE-RQ is in, as the
// connection's own thread collects it. A real connection over a socket
// pair, so the receiver thread runs the data sink exactly as for a peer;
// what the sink leaves is cut on this thread, as the service does. The
// first byte is the context the sink collects for, the second sets its
// memory budget; the rest is the peer's stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "receiver/dicomnet/DicomAssociation.h"
#include "receiver/dicomnet/DimseCommand.h"
#include "receiver/dicomnet/MemoryBudget.h"

namespace {

using dicomnet::ByteStream;
using dicomnet::DicomAssociation;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  plat::EventQueue queue;
  dicomnet::MemoryBudget process(1 << 22);
  dicomnet::MemoryBudget budget(int64_t{1} << (data[1] % 24), &process);
  DicomAssociation a;
  a.SetDataBudget(&budget);
  a.Attach(sv[1], 0x8000, plat::PostTarget{&queue, 1}, "server");
  const uint8_t context = data[0];
  ByteStream target(0, ByteStream::Kind::kFixed);
  ByteStream handOver(0, ByteStream::Kind::kFixed);
  // Each data set completed goes back to the budget, as a stored one does.
  std::function<void()> complete = [&] {
    budget.Give(handOver.Size());
    handOver.Reset();
  };
  a.ArmDataSink(
      context, &target, 1 << 20, &handOver, complete,
      [&](uint8_t id, const unsigned char* bytes, int32_t n) {
        dicomnet::DimseCommand cmd;
        if (!dicomnet::DecodeDimseCommand(bytes, n, &cmd) || cmd.commandField != dicomnet::kCStoreRq) return false;
        budget.Give(target.Size());
        target.Reset();
        a.ContinueDataSink(id, &target, &handOver, complete);
        return true;
      },
      [&] { (void)target.Size(); });
  a.ReceivePdu();  // the sink starts
  std::thread peer([&] {
    for (size_t at = 2; at < size;) {
      const ssize_t sent = ::send(sv[0], data + at, size - at, MSG_NOSIGNAL);
      if (sent <= 0) break;
      at += static_cast<size_t>(sent);
    }
    ::shutdown(sv[0], SHUT_WR);
  });
  // What the sink leaves is the owner's, up to the end of the stream.
  for (;;) {
    const bool ended = a.PeerClosed() || !a.IsConnected();
    const int cut = a.ReceivePdu();
    if (cut == DicomAssociation::kPduOverLimit || (cut == DicomAssociation::kNoPdu && ended)) break;
    if (cut == DicomAssociation::kNoPdu) std::this_thread::yield();
  }
  // Closing makes a peer still sending see the end.
  a.Close();
  peer.join();
  ::close(sv[0]);
  return 0;
}
