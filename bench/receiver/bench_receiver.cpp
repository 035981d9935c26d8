// Receiving over loopback, our headless receiver with the shipped
// "Saltmere.ini" (16 KiB PDUs, reads of 4096 bytes) beside dcmtk's storescp
// (-od, --fork for the parallel cases) writing into the same file system,
// the two in turns:
// - BM_Receivers: dcmtk's storescu sends 500 CT images of 512 x 512 x 16
//   bit, in one association and then in ten at once. Counters: files/s and
//   bytes/s of the sending (the receivers' start is not timed), the
//   medians over the iterations, for both.
// - BM_LargeFiles: ten associations at once, two 20 MB files each, five
//   rounds into one running receiver: files/s (medians of three
//   iterations), the peak resident size during the rounds and the resident
//   size a second after them (the largest of the iterations; for storescp
//   the sum over its process and the children it forks).
// - BM_Budget: three contexts of data PDVs and no command, up to 700 MiB
//   each: the bytes sent until our receiver aborts (its budget), and its
//   peak resident size.
// dcmtk runs with TCP_NODELAY=1, as our connections always do, so Nagle's
// delay does not decide the comparison. A site may set RecvMaximumLength
// (up to 1048576) and PduMaximumLength in "Saltmere.ini" for more: with
// TIDEWELL_BENCH_SALTMERE naming another file, the bench uses that one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 500;
constexpr int kSide = 512;

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// Explicit VR little endian, 2-byte length form.
void Text(std::string& s, uint16_t g, uint16_t e, const char* vr, std::string v) {
  if (v.size() % 2) v += (vr[0] == 'U' && vr[1] == 'I') ? '\0' : ' ';
  Put16(s, g);
  Put16(s, e);
  s += vr;
  Put16(s, static_cast<uint16_t>(v.size()));
  s += v;
}
void Us(std::string& s, uint16_t g, uint16_t e, uint16_t v) {
  Put16(s, g);
  Put16(s, e);
  s += "US";
  Put16(s, 2);
  Put16(s, v);
}

struct Files {
  fs::path dir;
  std::vector<std::string> paths;
  uint64_t bytes = 0;
  // count CT images of rows x columns in a folder of their own.
  Files(const char* name, int count, int rows, int columns) {
    char templ[] = "/tmp/bench-receiver-XXXXXX";
    dir = mkdtemp(templ);
    fs::create_directories(dir / "in");
    std::string pixels;
    pixels.reserve(static_cast<size_t>(rows) * columns * 2);
    for (int i = 0; i < rows * columns; ++i) Put16(pixels, static_cast<uint16_t>((i * 7) % 4096));
    for (int n = 1; n <= count; ++n) {
      const std::string uid = "1.2.826.0.1.3680043.2.1125.99." + std::to_string(n);
      std::string meta, ds;
      Put16(meta, 0x0002);
      Put16(meta, 0x0001);
      meta += "OB";
      Put16(meta, 0);
      Put32(meta, 2);
      meta += std::string("\0\1", 2);
      Text(meta, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.2");
      Text(meta, 0x0002, 0x0003, "UI", uid);
      Text(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
      std::string group;
      Put16(group, 2);
      Put16(group, 0);
      group += "UL";
      Put16(group, 4);
      Put32(group, static_cast<uint32_t>(meta.size()));
      Text(ds, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
      Text(ds, 0x0008, 0x0018, "UI", uid);
      Text(ds, 0x0008, 0x0060, "CS", "CT");
      Text(ds, 0x0020, 0x0010, "SH", "BENCH");
      Text(ds, 0x0020, 0x0011, "IS", "1");
      Text(ds, 0x0020, 0x0013, "IS", std::to_string(n));
      Us(ds, 0x0028, 0x0002, 1);
      Text(ds, 0x0028, 0x0004, "CS", "MONOCHROME2");
      Us(ds, 0x0028, 0x0010, static_cast<uint16_t>(rows));
      Us(ds, 0x0028, 0x0011, static_cast<uint16_t>(columns));
      Us(ds, 0x0028, 0x0100, 16);
      Us(ds, 0x0028, 0x0101, 16);
      Us(ds, 0x0028, 0x0102, 15);
      Us(ds, 0x0028, 0x0103, 0);
      Put16(ds, 0x7FE0);
      Put16(ds, 0x0010);
      ds += "OW";
      Put16(ds, 0);
      Put32(ds, static_cast<uint32_t>(pixels.size()));
      ds += pixels;
      std::string path = (dir / "in" / (name + std::to_string(n) + ".dcm")).string();
      std::ofstream f(path, std::ios::binary);
      f << std::string(128, '\0') << "DICM" << group << meta << ds;
      paths.push_back(path);
      bytes += fs::file_size(path);
    }
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Files& TheFiles() {
  static Files files("ct", kFiles, kSide, kSide);
  return files;
}

// 20 files of 2048 x 5120 x 16 bit: 20 MiB of pixels each.
Files& LargeFiles() {
  static Files files("large", 20, 2048, 5120);
  return files;
}

// ------------------------------------------------------------ memory

// A "Vm...:" figure of /proc/PID/status in kB; 0 when the process is gone.
int64_t StatusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atoll(line.c_str() + n + 1);
  }
  return 0;
}

// The resident size of a process and of the children it forked, in kB.
int64_t TreeRssKb(pid_t pid) {
  int64_t kb = StatusKb(pid, "VmRSS");
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child;
  while (in >> child) kb += TreeRssKb(child);
  return kb;
}

// The largest TreeRssKb seen while it runs, sampled every 2 ms.
class PeakSampler {
 public:
  explicit PeakSampler(pid_t pid) : m_pid(pid), m_thread([this] {
    while (!m_stop) {
      m_peak = std::max<int64_t>(m_peak, TreeRssKb(m_pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }) {}
  ~PeakSampler() { Stop(); }
  int64_t Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_peak;
  }

 private:
  pid_t m_pid;
  std::atomic<bool> m_stop{false};
  std::atomic<int64_t> m_peak{0};
  std::thread m_thread;
};

double Megabytes(int64_t kb) { return static_cast<double>(kb) * 1024 / 1e6; }

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

pid_t Spawn(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// One receiver on a fresh folder beside the files: ours or storescp.
struct Receiver {
  pid_t pid = -1;
  int port = FreePort();
  fs::path root;
  Receiver(bool ours, bool parallel, const fs::path& base = TheFiles().dir) {
    root = base / ((ours ? "ours-" : "dcmtk-") + std::to_string(port));
    if (ours) {
      fs::create_directories(root / "bin");
      fs::create_directories(root / "Conf");
      std::ofstream(root / "Conf" / "Tidewell.ini") << "[Receive]\r\nPortNo=" << port << "\r\nDiskLimitSize=0\r\n";
      const char* other = getenv("TIDEWELL_BENCH_SALTMERE");
      fs::copy_file(other != nullptr && *other != '\0' ? other : SHIPPED_SALTMERE, root / "bin" / "Saltmere.ini");
      setenv("TIDEWELL_STATUS_BLOCK", ("bench-receiver-" + std::to_string(getpid())).c_str(), 1);
      pid = Spawn({TIDEWELL_HEADLESS, "--root", root.string(), "--loopback"});
    } else {
      fs::create_directories(root / "Tidebox");
      std::vector<std::string> args = {"storescp", "-od", (root / "Tidebox").string()};
      if (parallel) args.push_back("--fork");
      args.push_back(std::to_string(port));
      pid = Spawn(args);
    }
    for (int i = 0; i < 400 && !Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~Receiver() {
    kill(pid, SIGTERM);
    Wait(pid);
    // The receiver's status block outlives it by design; the bench's goes.
    const std::string block = "/dev/shm/bench-receiver-" + std::to_string(getpid());
    unlink((block + ".filemap").c_str());
    unlink((block + ".mutex").c_str());
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  size_t Stored() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(root / "Tidebox")) n += e.is_regular_file();
    return n;
  }
  void RemoveStored() const {
    for (const auto& e : fs::directory_iterator(root / "Tidebox")) {
      if (e.is_regular_file()) fs::remove(e.path());
    }
  }
};

// Ten storescu at once into a running receiver, each with its share of
// the files; false when any failed.
bool SendAll(const Receiver& rx, const Files& files, int associations) {
  std::vector<pid_t> senders;
  for (int k = 0; k < associations; ++k) {
    std::vector<std::string> args = {"storescu", "127.0.0.1", std::to_string(rx.port)};
    for (size_t i = static_cast<size_t>(k); i < files.paths.size(); i += static_cast<size_t>(associations)) {
      args.push_back(files.paths[i]);
    }
    senders.push_back(Spawn(args));
  }
  int failed = 0;
  for (pid_t p : senders) failed += Wait(p) != 0;
  // storescp may still be writing the last file when storescu ends.
  for (int i = 0; i < 500 && rx.Stored() < files.paths.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return failed == 0 && rx.Stored() == files.paths.size();
}

// One transfer of all the files into a fresh receiver; its seconds, or a
// negative value when not every file was stored.
double Transfer(bool ours, int associations) {
  Receiver rx(ours, associations > 1);
  auto start = std::chrono::steady_clock::now();
  const bool ok = SendAll(rx, TheFiles(), associations);
  return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

// Ours and storescp, one after the other, which first in turns.
template <typename Run>
auto InTurns(bool* oursFirst, Run run) {
  decltype(run(true)) a, b;
  if (*oursFirst) {
    a = run(true);
    b = run(false);
  } else {
    b = run(false);
    a = run(true);
  }
  *oursFirst = !*oursFirst;
  return std::make_pair(a, b);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each iteration runs both receivers, one after the other and in turns
// first, so a machine that speeds up or slows down meanwhile (other work,
// write-back of earlier runs) weighs on both alike. The time shown is
// ours; the counters are the medians of both and their ratio.
void BM_Receivers(benchmark::State& state) {
  Files& files = TheFiles();
  const int associations = static_cast<int>(state.range(0));
  setenv("TCP_NODELAY", "1", 1);
  std::vector<double> ours, dcmtk;
  bool oursFirst = true;
  for (auto _ : state) {
    const auto [a, b] = InTurns(&oursFirst, [&](bool ours) { return Transfer(ours, associations); });
    if (a < 0 || b < 0) {
      state.SkipWithError(a < 0 ? "not every file was stored by Tidewell" : "not every file was stored by storescp");
      return;
    }
    state.SetIterationTime(a);
    ours.push_back(a);
    dcmtk.push_back(b);
  }
  const double n = static_cast<double>(files.paths.size());
  state.counters["files/s"] = n / Median(ours);
  state.counters["MB/s"] = static_cast<double>(files.bytes) / 1e6 / Median(ours);
  state.counters["storescp files/s"] = n / Median(dcmtk);
  state.counters["ours/storescp"] = Median(dcmtk) / Median(ours);
}

BENCHMARK(BM_Receivers)->Arg(1)->Arg(10)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

struct LoadFigures {
  double seconds = -1;
  int64_t peakKb = 0;
  int64_t afterKb = 0;
};

// Rounds of ten associations of 20 MB files into one running receiver.
LoadFigures Load(bool ours, int rounds) {
  Files& files = LargeFiles();
  Receiver rx(ours, true, files.dir);
  LoadFigures f;
  PeakSampler sampler(rx.pid);
  double seconds = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    if (!SendAll(rx, files, 10)) return f;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rx.RemoveStored();
  }
  // Settled: every association closed, nothing under way.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  f.peakKb = std::max(sampler.Stop(), ours ? StatusKb(rx.pid, "VmHWM") : 0);
  f.afterKb = TreeRssKb(rx.pid);
  f.seconds = seconds;
  return f;
}

void BM_LargeFiles(benchmark::State& state) {
  setenv("TCP_NODELAY", "1", 1);
  constexpr int kRounds = 5;
  const double files = static_cast<double>(LargeFiles().paths.size()) * kRounds;
  std::vector<double> ours, dcmtk;
  int64_t peak = 0, after = 0, dcmtkPeak = 0, dcmtkAfter = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    const auto [a, b] = InTurns(&oursFirst, [&](bool ours) { return Load(ours, kRounds); });
    if (a.seconds < 0 || b.seconds < 0) {
      state.SkipWithError(a.seconds < 0 ? "not every file was stored by Tidewell" : "not every file was stored by storescp");
      return;
    }
    state.SetIterationTime(a.seconds);
    ours.push_back(a.seconds);
    dcmtk.push_back(b.seconds);
    // The largest over the iterations.
    peak = std::max(peak, a.peakKb);
    after = std::max(after, a.afterKb);
    dcmtkPeak = std::max(dcmtkPeak, b.peakKb);
    dcmtkAfter = std::max(dcmtkAfter, b.afterKb);
  }
  state.counters["files/s"] = files / Median(ours);
  state.counters["storescp files/s"] = files / Median(dcmtk);
  state.counters["ours/storescp"] = Median(dcmtk) / Median(ours);
  state.counters["peak MB"] = Megabytes(peak);
  state.counters["after MB"] = Megabytes(after);
  state.counters["storescp peak MB"] = Megabytes(dcmtkPeak);
  state.counters["storescp after MB"] = Megabytes(dcmtkAfter);
}

BENCHMARK(BM_LargeFiles)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ budget

void Be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}
void Item(std::string& s, int type, const std::string& content) {
  s += static_cast<char>(type);
  s += '\0';
  s += static_cast<char>(content.size() >> 8);
  s += static_cast<char>(content.size() & 0xFF);
  s += content;
}

// An A-ASSOCIATE-RQ for contexts 1, 3 and 5, CT in implicit little endian.
std::string ThreeContextRequest() {
  std::string body("\0\1\0\0", 4);
  body += std::string("TIDEWELL        BENCH           ");
  body += std::string(32, '\0');
  Item(body, 0x10, "1.2.840.10008.3.1.1.1");
  for (int id : {1, 3, 5}) {
    std::string pc;
    pc += static_cast<char>(id);
    pc += std::string(3, '\0');
    Item(pc, 0x30, "1.2.840.10008.5.1.4.1.1.2");
    Item(pc, 0x40, "1.2.840.10008.1.2");
    Item(body, 0x20, pc);
  }
  std::string ui, max;
  Be32(max, 16384);
  Item(ui, 0x51, max);
  Item(ui, 0x52, "1.2.3.4");
  Item(body, 0x50, ui);
  std::string pdu("\1\0", 2);
  Be32(pdu, static_cast<uint32_t>(body.size()));
  return pdu + body;
}

void BM_Budget(benchmark::State& state) {
  for (auto _ : state) {
    Receiver rx(true, false);
    const int64_t before = StatusKb(rx.pid, "VmRSS");
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(rx.port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      state.SkipWithError("no connection");
      return;
    }
    const std::string rq = ThreeContextRequest();
    send(s, rq.data(), rq.size(), MSG_NOSIGNAL);
    char ac[6];
    if (recv(s, ac, 6, MSG_WAITALL) != 6 || ac[0] != 2) {
      state.SkipWithError("no A-ASSOCIATE-AC");
      return;
    }
    // Data PDVs of 16 KiB PDUs in turn on the three contexts, 192 at a time,
    // until the answer is there (the rest of the AC, then the A-ABORT).
    std::string batch;
    const std::string payload(16384 - 12, '\x5a');
    for (int i = 0; i < 192; ++i) {
      std::string pdu("\4\0", 2);
      Be32(pdu, static_cast<uint32_t>(payload.size() + 6));
      Be32(pdu, static_cast<uint32_t>(payload.size() + 2));
      pdu += static_cast<char>(1 + 2 * (i % 3));
      pdu += '\0';
      batch += pdu + payload;
    }
    const int64_t limit = 3LL * 700 * 1048576;
    int64_t sent = 0;
    bool aborted = false;
    std::vector<char> in(65536);
    std::string answer;
    while (sent < limit && !aborted) {
      if (send(s, batch.data(), batch.size(), MSG_NOSIGNAL) <= 0) break;
      sent += static_cast<int64_t>(192 * payload.size());
      ssize_t n;
      while ((n = recv(s, in.data(), in.size(), MSG_DONTWAIT)) > 0) answer.append(in.data(), static_cast<size_t>(n));
      aborted = answer.find(std::string("\7\0\0\0\0\4\0\0\2\0", 10)) != std::string::npos;
    }
    for (int i = 0; i < 200 && !aborted; ++i) {
      ssize_t n = recv(s, in.data(), in.size(), MSG_DONTWAIT);
      if (n > 0) answer.append(in.data(), static_cast<size_t>(n));
      aborted = answer.find(std::string("\7\0\0\0\0\4\0\0\2\0", 10)) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(s);
    state.counters["aborted"] = aborted ? 1 : 0;
    state.counters["sent MB"] = static_cast<double>(sent) / 1e6;
    state.counters["budget MB"] = 1073741824 / 1e6;
    state.counters["peak MB"] = Megabytes(StatusKb(rx.pid, "VmHWM"));
    state.counters["start MB"] = Megabytes(before);
  }
}

BENCHMARK(BM_Budget)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
