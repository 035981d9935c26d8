// Receiving over loopback: dcmtk's storescu sends 500 CT images of
// 512 x 512 x 16 bit, in one association and then in ten at once, to our
// headless receiver and to dcmtk's storescp (-od, --fork for the parallel
// case) writing into the same file system, the two in turns. Counters:
// files/s and bytes/s of the sending (the receivers' start is not timed),
// the medians over the iterations, for both. dcmtk runs with
// TCP_NODELAY=1, as our connections always do, so Nagle's delay does not
// decide the comparison. Our receiver reads up to 1 MiB a call
// (RecvMaximumLength, a site setting of "Saltmere.ini"); with the default
// of 4096 bytes it took a fifth to a third longer here.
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
  Files() {
    char templ[] = "/tmp/bench-receiver-XXXXXX";
    dir = mkdtemp(templ);
    fs::create_directories(dir / "in");
    std::string pixels;
    pixels.reserve(kSide * kSide * 2);
    for (int i = 0; i < kSide * kSide; ++i) Put16(pixels, static_cast<uint16_t>((i * 7) % 4096));
    for (int n = 1; n <= kFiles; ++n) {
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
      Us(ds, 0x0028, 0x0010, kSide);
      Us(ds, 0x0028, 0x0011, kSide);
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
      std::string path = (dir / "in" / ("ct" + std::to_string(n) + ".dcm")).string();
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
  static Files files;
  return files;
}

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
  Receiver(bool ours, bool parallel) {
    root = TheFiles().dir / ((ours ? "ours-" : "dcmtk-") + std::to_string(port));
    if (ours) {
      fs::create_directories(root / "bin");
      fs::create_directories(root / "Conf");
      std::ofstream(root / "Conf" / "Tidewell.ini") << "[Receive]\r\nPortNo=" << port << "\r\nDiskLimitSize=0\r\n";
      std::ofstream(root / "bin" / "Saltmere.ini")
          << "[UserInfo]\r\nRecvMaximumLength=1048576\r\n[Implementation]\r\n*/CT\r\n[Presentation]\r\n"
             "CT/1.2.840.10008.5.1.4.1.1.2/1.2.840.10008.1.2.1/dicom_tempfile\r\n";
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
};

// One transfer of all the files into a fresh receiver; its seconds, or a
// negative value when not every file was stored.
double Transfer(bool ours, int associations) {
  Files& files = TheFiles();
  Receiver rx(ours, associations > 1);
  auto start = std::chrono::steady_clock::now();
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
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // storescp may still be writing the last file when storescu ends.
  for (int i = 0; i < 200 && rx.Stored() < files.paths.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return failed != 0 || rx.Stored() != files.paths.size() ? -1 : seconds;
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
    double a = 0, b = 0;
    if (oursFirst) {
      a = Transfer(true, associations);
      b = Transfer(false, associations);
    } else {
      b = Transfer(false, associations);
      a = Transfer(true, associations);
    }
    oursFirst = !oursFirst;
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

}  // namespace

BENCHMARK_MAIN();
