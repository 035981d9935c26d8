/*
 * Receives DICOM objects over the network and stores them as files. Queued events reach
 * HandleEvent, which puts new connections into free slots and runs the PDU loop of a slot; there a
 * request negotiates contexts, and P-DATA is collected per context until a C-STORE data set is
 * whole. It then becomes a StoreJob, which RunStoreJob handles on the connection's, a writer's or
 * the service's thread and FinishStore completes on the service's. Budgets count the bytes held
 * per association and for the process, and what is taken must be given back once. StartReceiver
 * comes first, Shutdown last.
 */
#include "receiver/app/StorageService.h"

#include <malloc.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/net/socket.h"
#include "platform/sys/codepage.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/time.h"
#include "platform/sys/unnamed_file.h"
#include "receiver/app/FileHelpers.h"
#include "receiver/app/ReceiveConfig.h"
#include "receiver/app/StoreCheck.h"
#include "receiver/dicomnet/DicomCodec.h"
#include "receiver/dicomnet/DimseCommand.h"
#include "receiver/dicomnet/Part10File.h"
#include "receiver/dicomnet/TextHelper.h"
#include "receiver/dicomnet/ValueText.h"

namespace tidewell {
namespace {

using dicomnet::ByteStream;
using dicomnet::DicomAssociation;

// A printf-like formatter for UTF-16 texts: %d %u %x %s with an optional
// "0" flag and width; %s takes a UTF-16 text. Enough for the screen lines.
struct Arg {
  // The constructors are implicit so that a braced list may mix numbers and texts. The member not
  // given keeps its default: %d of a text prints 0, %s of a number prints nothing.
  Arg(int v) : number(v) {}
  Arg(unsigned v) : number(v), isUnsigned(true) {}
  Arg(int64_t v) : number(v) {}
  Arg(std::u16string_view t) : text(t), isText(true) {}
  Arg(const std::u16string& t) : text(t), isText(true) {}
  Arg(const char16_t* t) : text(t), isText(true) {}
  int64_t number = 0;
  std::u16string text;
  bool isText = false;
  bool isUnsigned = false;
};

// Walks the format once and takes one argument per specifier. A lone % at the end is copied; when
// the arguments run out, the rest of the format is dropped. Example: "0x%02x" with 4 gives "0x04".
std::u16string Format(std::u16string_view format, std::initializer_list<Arg> args) {
  std::u16string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (c != u'%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    ++i;
    if (format[i] == u'%') {
      out += u'%';
      continue;
    }
    bool zero = false;
    int width = 0;
    if (format[i] == u'0') {
      zero = true;
      ++i;
    }
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') width = width * 10 + (format[i++] - u'0');
    if (i >= format.size() || next == args.end()) break;
    const Arg& a = *next++;
    std::u16string field;
    char buffer[32];
    switch (format[i]) {
      case u'd':
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(a.number));
        field = plat::Cp932ToUtf16(buffer);
        break;
      case u'u':
        // Cut to 32 bits first, since the argument is stored as int64_t: an int of -1 prints
        // 4294967295.
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(static_cast<uint32_t>(a.number)));
        field = plat::Cp932ToUtf16(buffer);
        break;
      case u'x':
        std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(a.number));
        field = plat::Cp932ToUtf16(buffer);
        break;
      default:
        field = a.text;
        break;
    }
    if (static_cast<int>(field.size()) < width) field.insert(0, width - field.size(), zero ? u'0' : u' ');
    out += field;
  }
  return out;
}

std::u16string Ascii(const std::string& s) { return plat::Cp932ToUtf16(s); }

int64_t SystemMonotonicMs() { return static_cast<int64_t>(plat::GetTickCount64()); }
int64_t SystemUtcMs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An empty path gives a lone backslash; either separator at the end is accepted as it is.
std::u16string WithBackslash(std::u16string path) {
  if (path.empty() || (path.back() != u'\\' && path.back() != u'/')) path += u'\\';
  return path;
}

// The parent of a folder given with a trailing backslash: "\a\b\bin\" -> "\a\b".
std::u16string ParentOf(const std::u16string& folder) {
  std::u16string p = folder;
  while (!p.empty() && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
  // A name without a separator has no parent and gives an empty string.
  size_t at = p.find_last_of(u"\\/");
  return at == std::u16string::npos ? std::u16string() : p.substr(0, at);
}

bool IsFolder(const std::u16string& path) {
  return plat::GetEntryKind(plat::Utf16ToCp932(path)) == plat::EntryKind::kFolder;
}

// The settings file of the tree whose program folder has the parent root.
std::u16string IniPathOf(const std::u16string& root) { return root + u"\\Conf\\Tidewell.ini"; }

// The log folder the settings name (Log beside the program folder when
// they name none), with a trailing backslash; created (one level) when missing.
std::u16string LogFolderOf(const ReceiveConfig& config, const std::u16string& root) {
  std::u16string folder = WithBackslash(config.LogFolder.empty() ? root + u"\\Log\\" : config.LogFolder);
  if (!IsFolder(folder)) CreateFolderIfMissing(folder);
  return folder;
}

// The four values read from a data set for the screen, the log and the name.
std::string ValueOf(const dicomnet::DicomDataSet& set, uint16_t group, uint16_t element, const char* vr) {
  const dicomnet::DicomElement* e = set.Get(group, element);
  // A missing element gives "-", which then also stands in the file name, as in "3_-_2_1_" and the
  // time.
  if (e == nullptr) return "-";
  return dicomnet::FormatElementValue(e->Value().data(), static_cast<uint32_t>(e->Value().size()), 0, vr);
}

// Most significant byte first: 00 00 10 02 gives 4098. The casts keep a first byte of 0x80 or more
// from being shifted into the sign of an int.
uint32_t Be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

constexpr char kDeflateSyntax[] = "1.2.840.10008.1.2.1.99";

// The maintenance lines of a data set's last PDV.
std::vector<std::u16string> LastDataLines(int slot, uint8_t contextId, int32_t size) {
  return {Format(u"[%d]P-DATA-TF受信\r\n", {slot}),
          Format(u"  データ:0x%02x%s データサイズ:%d\r\n", {static_cast<int>(contextId), u"(最終)", static_cast<int>(size)})};
}
// The maintenance lines of a request.
std::vector<std::u16string> CommandLines(int slot, uint8_t contextId, const dicomnet::DimseCommand& cmd) {
  return {Format(u"[%d]P-DATA-TF受信\r\n", {slot}),
          Format(u"  メッセージ:0x%02x ,0x%04x ,0x%04x ,0x%04x ,%s ,%s\r\n",
                 {static_cast<int>(contextId), static_cast<int>(cmd.commandField), static_cast<int>(cmd.messageId),
                  static_cast<int>(cmd.status), StorageService::ShownText(cmd.sopClassUid),
                  StorageService::ShownText(cmd.sopInstanceUid)})};
}

// A request taken on a context: what its response needs, and a data set to
// come; what the context held before goes back to its budget.
void TakeRequest(AcceptedContext& ac, const dicomnet::DimseCommand& cmd, dicomnet::MemoryBudget& budget) {
  // The top bit turns a request code into its response code: C-STORE 0x0001 becomes 0x8001, C-ECHO
  // 0x0030 becomes 0x8030. HandlePdv checks this value before it stores a data set.
  ac.responseCommandField = static_cast<uint16_t>(cmd.commandField | 0x8000);
  ac.messageId = cmd.messageId;
  ac.sopClassUid = cmd.sopClassUid;
  ac.sopInstanceUid = cmd.sopInstanceUid;
  ac.status = 0;
  // Given back before Reset, after which the size to give would be lost.
  budget.Give(ac.dataSet.Size());
  ac.dataSet.Reset();
  ac.storePending = cmd.commandField == dicomnet::kCStoreRq;
}

constexpr unsigned char kReject[10] = {0x03, 0, 0, 0, 0, 0x04, 0, 0x02, 0x03, 0x02};

}  // namespace

// Blocks of 1 MiB and more come from mmap and go back to the system when they are freed. Setting
// the threshold also stops glibc from raising it by itself after large frees, which would keep
// such blocks in the heap.
void KeepReceiveMemory() { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); }

StorageService::StorageService(ServiceView& view, plat::EventQueue& queue)
    : m_view(view), m_queue(queue), m_monotonic_ms(SystemMonotonicMs), m_utc_ms(SystemUtcMs) {
  for (Slot& s : m_slots) {
    // Each slot's budget counts against the process budget too, so a Take on the slot can fail on
    // either limit; TakeBudget tells them apart. The pointers lead into this object, so it must
    // not change its address.
    s.budget.SetParent(&m_process_budget);
    s.association.SetDataBudget(&s.budget);
  }
}

void StorageService::SetBudgetsForTesting(int64_t association, int64_t process) {
  m_process_budget.SetLimit(process);
  for (Slot& s : m_slots) s.budget.SetLimit(association);
}

StorageService::~StorageService() {
  if (m_listener) m_listener->Close();
  for (Slot& s : m_slots) s.association.Close();
  for (Waiting& w : m_waiting) w.association.Close();
}

void StorageService::SetClocksForTesting(std::function<int64_t()> monotonicMs, std::function<int64_t()> utcMs) {
  m_monotonic_ms = monotonicMs ? std::move(monotonicMs) : SystemMonotonicMs;
  m_utc_ms = utcMs ? std::move(utcMs) : SystemUtcMs;
}

void StorageService::Screen(std::u16string_view text) { m_view.AppendLog(text); }

void StorageService::LogInfo(std::u16string_view text) {
  if (m_log) m_log->Write(1, text);
}

void StorageService::LogError(std::u16string_view text) {
  if (m_log) m_log->Write(2, text);
}

void StorageService::LogWarning(std::u16string_view text) {
  if (m_log) m_log->Write(4, text);
}

// Marks the service as alive: entry (0, 0) holds the time of the last activity, and while
// m_terminate is set entry (0, 1) is stamped along with it.
void StorageService::Stamp() {
  m_idle_ticks = 0;
  if (m_watch_dog) {
    m_watch_dog->SetTick(0, 0);
    if (m_terminate) m_watch_dog->SetTick(0, 1);
  }
}

std::u16string StorageService::ShownText(const std::string& cp932Value) {
  std::u16string t = dicomnet::ToWide(cp932Value);
  for (char16_t& c : t) {
    // Control characters become "?", so a CR or LF inside a received value cannot start a line of
    // its own on the screen or in the log.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = u'?';
  }
  return t;
}

std::u16string StorageService::NameComponent(const std::string& cp932Value) {
  // Replaced on characters, after the conversion: the trail byte 0x5C of a
  // two-byte character is no backslash.
  std::u16string t = dicomnet::ToWide(cp932Value);
  std::u16string out;
  size_t utf8 = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char16_t c = t[i];
    size_t units = 1, bytes;
    // A valid surrogate pair is one character of two units and four UTF-8 bytes. A half without
    // its partner falls through to the last branch and is replaced below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      units = 2;
      bytes = 4;
    } else if (c < 0x80) {
      bytes = 1;
    } else if (c < 0x800) {
      bytes = 2;
    } else {
      bytes = 3;
    }
    // Controls, U+FFFD, lone surrogates and the characters Windows forbids in names become "-":
    // "A/B:1" gives "A-B-1".
    bool bad = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFFFD ||
               (units == 1 && c >= 0xD800 && c <= 0xDFFF) ||
               std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos;
    if (bad) {
      c = u'-';
      bytes = 1;
      units = 1;
    }
    // Checked before the character is added, so the cut falls between characters: with 1 byte
    // left, a two-byte character and everything after it are dropped.
    if (utf8 + bytes > static_cast<size_t>(kMaxNameValueBytes)) break;
    utf8 += bytes;
    if (units == 2) {
      out += t[i];
      out += t[i + 1];
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string StorageService::TimeStamp(int64_t utcMs) {
  // Nine hours ahead of UTC, carried into the date by the calendar itself.
  int64_t ms = utcMs + 9 * 3600 * 1000LL;
  // Rounds down for times before 1970 too, which keeps milli within 0 to 999: for ms = -1, (-1 -
  // 999) / 1000 is -1 and milli is 999. Plain division would give 0 and -1.
  time_t seconds = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int milli = static_cast<int>(ms - static_cast<int64_t>(seconds) * 1000);
  tm t{};
  gmtime_r(&seconds, &t);
  char buffer[40];
  // For utcMs = 0 this writes 19700101090000000: nine in the morning, with the milliseconds as the
  // last three digits.
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, milli);
  return Ascii(buffer);
}

// Index 2 with "S1", "3" and "14" at utcMs 0 gives "2_S1_3_14_19700101090000000.dcm". Suffix 1
// puts "-1" before the extension; 0 adds nothing.
std::u16string StorageService::ReceivedFileName(int peerIndex, const std::string& studyId, const std::string& series,
                                                const std::string& instance, int64_t utcMs, int suffix) {
  std::u16string name = Format(u"%d", {peerIndex}) + u"_" + NameComponent(studyId) + u"_" + NameComponent(series) +
                        u"_" + NameComponent(instance) + u"_" + TimeStamp(utcMs);
  if (suffix > 0) name += Format(u"-%d", {suffix});
  return name + u".dcm";
}

bool StorageService::CheckDiskSpace(const std::u16string& folder, int limitGib) {
  // With a negative limit no data set is stored: NextStore writes nothing early and RunStoreJob
  // sets kStatusOutOfResources.
  if (limitGib < 0) return false;
  return DiskSpaceAbove(folder, limitGib);
}

// ---------------------------------------------------------------- start, stop

void StorageService::StartReceiver(const std::u16string& programFolder, const std::u16string& programFileName) {
  m_program_file_name = programFileName;
  const std::u16string root = ParentOf(programFolder);
  ReceiveConfig& config = ReceiveConfig::Instance();

  const std::u16string confFolder = root + u"\\Conf\\";
  if (!IsFolder(confFolder)) CreateFolderIfMissing(confFolder);
  m_ini_path = IniPathOf(root);
  // Settings come first: the store folder, the log folder and the disk limit below depend on them.
  // LogInfo, LogWarning and LogError write nothing until m_log is made.
  config.Load(m_ini_path);

  std::u16string store = config.StoreFolder.empty() ? root + u"\\Tidebox\\" : config.StoreFolder;
  store = WithBackslash(store);
  if (!IsFolder(store)) CreateFolderIfMissing(store);
  // The folder as resolved goes back into the configuration, so SaveSettings writes it in place of
  // an empty entry.
  config.StoreFolder = store;
  m_store_folder = store;

  const std::u16string logFolder = LogFolderOf(config, root);
  config.LogFolder = logFolder;

  m_log = std::make_unique<LogWriter>(1, logFolder);
  m_disk_limit = config.DiskLimitSize;

  m_settings = dicomnet::AssociationSettings();
  // programFolder is joined as it is, so it must end with a backslash.
  if (!m_settings.Load(plat::Utf16ToCp932(programFolder + u"Saltmere.ini"))) {
    Screen(u"Saltmere.iniファイルが読めませんでした\r\n");
    LogError(u"Saltmere.iniファイルが読めませんでした。");
  }
  // A PDU longer than the receive queue holds could never be cut whole:
  // such a maximum is neither announced nor accepted.
  if (m_settings.PduMaximumLength > 0 &&
      static_cast<uint32_t>(m_settings.PduMaximumLength) > m_settings.AnnouncedPduLength()) {
    std::u16string line = Format(u"PduMaximumLength=%d は受信できる上限を超えるため %d を使います",
                                 {m_settings.PduMaximumLength, static_cast<int64_t>(m_settings.AnnouncedPduLength())});
    Screen(line + u"\r\n");
    LogWarning(line);
  }
  m_view.SetPortText(Format(u"%d", {config.PortNo}));
  // Peer indexes start afresh here; OnListenerEvent hands them out in the order in which new
  // addresses arrive.
  for (std::string& a : m_peer_addresses) a.clear();

  m_watch_dog = std::make_unique<WatchDogManager>();
  m_watch_dog->Init();

  // Files a killed receiver left half-written under a dot-name.
  plat::RemoveStalePartFiles(plat::Utf16ToCp932(m_store_folder));
  const std::string terminate = plat::Utf16ToCp932(m_store_folder + u"Terminate.Tidewell");
  if (plat::GetEntryKind(terminate) == plat::EntryKind::kFile) plat::DeleteFile(terminate);
  m_terminate = false;
  m_idle_ticks = 0;

  m_maintenance = false;
  m_view.SetMaintenanceCheck(false);
  std::u16string line = Format(u"%sを開始します。", {m_program_file_name});
  Screen(line + u"\r\n");
  LogInfo(line);

  m_listener = std::make_unique<dicomnet::SocketListener>();
  // Listening comes last, when folders, log and status block are ready for a first connection, and
  // the bind address must be set before it.
  if (m_loopback_only) m_listener->SetBindAddress(plat::kLoopbackAddress);
  StartListening();
}

void StorageService::LogBeforeStart(const std::u16string& programFolder, int level, std::u16string_view text) {
  const std::u16string root = ParentOf(programFolder);
  // A configuration and a log writer of its own, so the shared instance and m_log, which
  // StartReceiver sets up, stay untouched.
  ReceiveConfig config;
  config.Load(IniPathOf(root));
  LogWriter(1, LogFolderOf(config, root)).Write(level, text);
}

void StorageService::StopReceiver() {
  StopListening();
  std::u16string line = Format(u"%sを終了します(%s)", {m_program_file_name, m_stop_text});
  Screen(line + u"\r\n");
  LogInfo(line);
}

void StorageService::Shutdown() {
  // Data sets received whole are written and answered while their
  // associations are still there.
  if (m_writer) {
    m_writer->WaitIdle();
    OnStoresWritten();
  }
  if (m_listener) {
    m_listener->SetNotify(0, {});
    m_listener->Close();
    m_listener.reset();
  }
  for (int i = 0; i < kSlots; ++i) CloseSlot(i);
  // Data sets the connections stored as they closed: their lines.
  OnStoresWritten();
  for (Waiting& w : m_waiting) w.association.Close();
  m_queue.DropTarget(kListenerId);
  m_watch_dog.reset();
  // Saved while the log can still tell that it failed.
  if (!m_ini_path.empty()) SaveSettings();
  // Reset last, because jobs hold a raw pointer to the log and SaveSettings reports its failure
  // through it.
  m_log.reset();
}

bool StorageService::SaveSettings() {
  if (m_ini_path.empty()) return false;
  if (ReceiveConfig::Instance().Save(m_ini_path)) return true;
  LogError(Format(u"設定ファイル[%s]の保存に失敗しました。", {m_ini_path}));
  return false;
}

bool StorageService::StartListening() {
  if (!m_listener) m_listener = std::make_unique<dicomnet::SocketListener>();
  if (m_listener->IsListening()) return false;
  std::string text = plat::Utf16ToCp932(m_view.GetPortText());
  int port = 0;
  // Reads leading digits only: "104 " gives 104, and text without a leading digit gives 0, which
  // is refused below. Leaving the loop past 1,000,000 keeps a long number from overflowing the
  // int.
  for (char c : text) {
    if (c < '0' || c > '9') break;
    port = port * 10 + (c - '0');
    if (port > 1000000) break;
  }
  // Port 0 would let the system pick one that nobody knows; it is no port.
  bool ok = port >= 1 && port <= 65535 &&
            m_listener->Listen(port, kListenerNotify, plat::PostTarget{&m_queue, kListenerId}, 10);
  if (ok) {
    Screen(Format(u"接続待ち開始 PortNo = %d\r\n", {port}));
    return true;
  }
  Screen(Format(u"接続待ち失敗 PortNo = %d\r\n", {port}));
  LogError(Format(u"TidewellがDICOM受信待機に失敗しました。PortNo = %d", {port}));
  return false;
}

bool StorageService::StopListening() {
  if (!m_listener || !m_listener->IsListening()) return false;
  // Notifications are turned off first, so that an ended event does not show the closing line a
  // second time.
  m_listener->SetNotify(0, {});
  m_listener->Close();
  Screen(u"接続待ち終了\r\n");
  return true;
}

bool StorageService::IsListening() const { return m_listener && m_listener->IsListening(); }
uint16_t StorageService::ListeningPort() const { return m_listener ? m_listener->Port() : 0; }

bool StorageService::SlotConnected(int slot) const { return m_slots[slot].association.IsConnected(); }

bool StorageService::AnySlotConnected() const {
  for (const Slot& s : m_slots) {
    if (s.association.IsConnected()) return true;
  }
  return false;
}

int StorageService::SlotIndexOf(const dicomnet::SocketConnection* connection) const {
  for (int i = 0; i < kSlots; ++i) {
    if (static_cast<const dicomnet::SocketConnection*>(&m_slots[i].association) == connection) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- events

int StorageService::PumpEvents() {
  int n = 0;
  plat::Event e;
  // Runs until the queue is empty, so events that handlers add meanwhile are taken in the same
  // call.
  while (m_queue.Take(&e)) {
    HandleEvent(e);
    ++n;
  }
  return n;
}

void StorageService::HandleEvent(const plat::Event& e) {
  if (e.message == kWriterNotify && e.target == kWriterId) {
    OnStoresWritten();
    return;
  }
  if (e.message == kListenerNotify && e.target == kListenerId) {
    OnListenerEvent(e.code, e.value, e.peerAddress);
    return;
  }
  if (e.message != kAssociationNotify) return;
  // Targets below kSlots are slot numbers and those from kWaitingBase on are waiting places, so
  // the two ranges must not overlap.
  if (e.target < static_cast<uintptr_t>(kSlots)) {
    Slot& s = m_slots[e.target];
    // An event of an earlier connection of this slot, or of one already
    // closed here, concerns nothing that is still open.
    auto* c = static_cast<dicomnet::SocketConnection*>(&s.association);
    // The pointer stays the same when a slot is used again; the generation is what tells its
    // connections apart.
    if (e.value != reinterpret_cast<intptr_t>(c) || e.generation != c->Generation()) return;
    if (!c->IsConnected()) return;
    OnAssociationEvent(e.code, static_cast<int>(e.target));
    return;
  }
  if (e.target >= kWaitingBase && e.target < kWaitingBase + kWaiting) {
    int index = static_cast<int>(e.target - kWaitingBase);
    auto* c = static_cast<dicomnet::SocketConnection*>(&m_waiting[index].association);
    if (e.value != reinterpret_cast<intptr_t>(c) || e.generation != c->Generation() || !c->IsConnected()) return;
    OnWaitingEvent(e.code, index);
  }
}

void StorageService::OnListenerEvent(uint32_t code, intptr_t value, uint32_t peerAddress) {
  if (code == dicomnet::SocketListener::kCodeEnded) {
    Screen(u"接続待ち終了\r\n");
    return;
  }
  if (code != dicomnet::SocketListener::kCodeAccepted) return;
  const plat::Socket socket = static_cast<plat::Socket>(value);
  const std::string address = plat::FormatDottedAddress(peerAddress);
  ScreenIf(Format(u"接続要求受信 %s\r\n", {Ascii(address)}));
  int slot = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!m_slots[i].association.IsConnected()) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    Screen(u"接続最大値を超えています。\r\n");
    LogInfo(u"Tidewellの接続最大値を超えています。");
    // A peer told "not now" may try again; one simply cut off cannot tell.
    for (int i = 0; i < kWaiting; ++i) {
      Waiting& w = m_waiting[i];
      if (w.association.IsConnected()) continue;
      w.association.Close();
      w.association.ResetBuffers();
      w.association.maxPduLength = m_settings.AnnouncedPduLength();
      // Starts the wait after which Tick rejects a peer that has sent nothing.
      w.acceptedAt = Now();
      w.association.Attach(socket, kAssociationNotify, WaitingTarget(i), "server");
      return;
    }
    // With the waiting places full too, the socket is closed without an answer.
    plat::CloseSocket(socket);
    return;
  }
  // Entries fill from the front and are emptied only at the start, so an empty one means that the
  // address is new. Peers A, B, A get 0, 1, 0. When every entry below kSlots is taken by other
  // addresses, a further peer gets index kSlots.
  int index = kSlots;
  for (int i = 0; i < kSlots; ++i) {
    if (m_peer_addresses[i].empty() || m_peer_addresses[i] == address) {
      index = i;
      break;
    }
  }
  m_peer_addresses[index] = address;
  Slot& s = m_slots[slot];
  DicomAssociation& a = s.association;
  a.Close();
  a.peerAddress = address;
  a.peerIndex = index;
  ScreenIf(Format(u"接続[%d]が接続されました\r\n", {slot}));
  a.applicationContextName = "1.2.840.10008.3.1.1.1";
  a.implementationClassUid = m_settings.ImplementationClass;
  a.implementationVersionName = m_settings.ImplementationVersion;
  a.maxPduLength = m_settings.AnnouncedPduLength();
  a.SetReceiveChunk(m_settings.ReceiveChunk());
  a.ResetBuffers();
  ClearContexts(s);
  s.acceptedAt = s.lastActivity = Now();
  // 0 means not released. Together with requestSeen it selects which of Tick's time limits
  // applies.
  s.releasedAt = 0;
  s.requestSeen = false;
  // Attached last: from here on events may come for the slot, so its buffers, contexts and times
  // must be set already.
  a.Attach(socket, kAssociationNotify, SlotTarget(slot), "server");
}

void StorageService::CloseSlot(int slot) {
  Slot& s = m_slots[slot];
  // Closed before the contexts are cleared, because the connection's own thread may still be
  // filling one of their data sets.
  s.association.Close();
  s.association.ResetBuffers();
  ClearContexts(s);
  s.releasedAt = 0;
  s.requestSeen = false;
  TrimSpares();
}

void StorageService::ClearContexts(Slot& s) {
  // Only while the connection takes nothing itself: its streams are the
  // budget's whole count.
  s.contexts.clear();
  s.budget.Give(s.budget.Used());
}

bool StorageService::TakeBudget(int slot, int64_t n) {
  Slot& s = m_slots[slot];
  if (s.budget.Take(n)) return true;
  // A failed Take has two possible causes. With a limit of 100 and 90 used, n = 20 exceeds the 10
  // the association has left; n = 5 would fit there, so it was the process total that refused it.
  if (n > s.budget.Limit() - s.budget.Used()) {
    Screen(Format(u"[%d]データサイズが上限を超えています\r\n", {slot}));
  } else {
    Screen(Format(u"[%d]受信データの合計が上限を超えています\r\n", {slot}));
  }
  // Closes the slot, so after false a caller must not touch its contexts or PDU again.
  SendAbort(slot);
  return false;
}

size_t StorageService::SpareBuffers(int64_t* bytes) {
  std::lock_guard<std::mutex> lock(m_spare_mutex);
  if (bytes != nullptr) {
    *bytes = 0;
    for (const auto& b : m_spare_buffers) *bytes += b->Capacity();
  }
  return m_spare_buffers.size();
}

void StorageService::TrimSpares() {
  // At most one spare per open connection is kept, so closing the last one frees them all.
  // CloseSlot calls this after Close, when its own slot no longer counts.
  int connected = 0;
  for (const Slot& s : m_slots) connected += s.association.IsConnected();
  {
    std::lock_guard<std::mutex> lock(m_spare_mutex);
    while (m_spare_buffers.size() > static_cast<size_t>(std::min(connected, kSpareBuffers))) m_spare_buffers.pop_back();
  }
  // What the closed association held, its contexts, spares and queue blocks,
  // is free now; kept by the heap it would only add up over loads.
  malloc_trim(0);
}

void StorageService::OnAssociationEvent(uint32_t code, int slot) {
  if (slot < 0 || slot >= kSlots) return;
  Slot& s = m_slots[slot];
  DicomAssociation& a = s.association;
  // At the end of the peer's stream what it sent before is handled first:
  // a data set its connection was still collecting may be whole.
  if (code == dicomnet::SocketConnection::kCodeData || code == dicomnet::SocketConnection::kCodeClosed) {
    // PDUs the connection took itself count as activity too.
    if (a.TakeSinkPdus() > 0) {
      Stamp();
      s.lastActivity = Now();
    }
    // Goes on until no whole PDU is left, as one notice may stand for several. The condition is
    // asked again each round because a handler may have closed the slot.
    while (a.IsConnected()) {
      int cut = a.ReceivePdu();
      if (cut == DicomAssociation::kNoPdu) break;
      if (cut == DicomAssociation::kPduOverLimit) {
        Screen(Format(u"[%d]PDU長が上限を超えています(%u)\r\n", {slot, static_cast<unsigned>(a.PduLength())}));
        SendAbort(slot);
        break;
      }
      Stamp();
      s.lastActivity = Now();
      switch (a.GetPduType()) {
        case 0x01:
          s.requestSeen = true;
          OnAssociateRequest(slot);
          break;
        case 0x02:
          ScreenIf(Format(u"[%d]A-ASSOCIATE-AC受信\r\n", {slot}));
          break;
        case 0x03:
          Screen(Format(u"[%d]A-ASSOCIATE-RJ受信\r\n", {slot}));
          break;
        case 0x04:
          OnPDataTf(slot);
          break;
        case 0x05:
          ScreenIf(Format(u"[%d]A-RELEACE-RQ受信\r\n", {slot}));
          ClearContexts(s);
          ScreenIf(Format(u"[%d]A-RELEACE-RP送信\r\n", {slot}));
          a.SendReleaseResponse();
          // Starts the release limit: Tick closes the connection when the peer has not done so
          // within kReleaseTimeoutMs.
          s.releasedAt = Now();
          break;
        case 0x06:
          ScreenIf(Format(u"[%d]A-RELEACE-RP受信\r\n", {slot}));
          break;
        case 0x07:
          Screen(Format(u"[%d]A-ABORT受信\r\n", {slot}));
          // Nothing more of this association is acted on.
          CloseSlot(slot);
          break;
        default:
          break;
      }
    }
    if (a.IsConnected()) {
      dicomnet::SocketConnection::CoalesceNotifications(SlotTarget(slot), kAssociationNotify, kAssociationNotify);
    }
  }
  // Asked after the loop, since a PDU handled there may have closed the slot already; it is then
  // neither reported nor closed twice.
  if (code == dicomnet::SocketConnection::kCodeClosed && a.IsConnected()) {
    ScreenIf(Format(u"接続[%d]が切断されました\r\n", {slot}));
    CloseSlot(slot);
  }
}

void StorageService::SendAbort(int slot) {
  Slot& s = m_slots[slot];
  Screen(Format(u"[%d]A-ABORT送信\r\n", {slot}));
  s.association.SendAbort(2, 0);
  // Waits up to 500 ms for the abort to go out; closing at once could discard it.
  s.association.WaitSendDrained(500);
  CloseSlot(slot);
}

void StorageService::OnWaitingEvent(uint32_t code, int index) {
  Waiting& w = m_waiting[index];
  if (code == dicomnet::SocketConnection::kCodeClosed) {
    w.association.Close();
    w.association.ResetBuffers();
    return;
  }
  if (code != dicomnet::SocketConnection::kCodeData) return;
  int cut = w.association.ReceivePdu();
  if (cut == DicomAssociation::kNoPdu) return;
  // Whatever was cut, even a PDU over the limit, gets the same refusal, so its content is not
  // read.
  RejectWaiting(index);
}

void StorageService::RejectWaiting(int index) {
  Waiting& w = m_waiting[index];
  w.association.Send(kReject, sizeof kReject);
  w.association.WaitSendDrained(500);
  w.association.Close();
  w.association.ResetBuffers();
}

void StorageService::TimeOut(int slot, bool abort) {
  Screen(Format(u"[%d]タイムアウトのため切断しました\r\n", {slot}));
  LogInfo(Format(u"接続[%d]をタイムアウトのため切断しました。", {slot}));
  // An abort is sent only to a peer whose association is still open; before a request or after a
  // release the connection is just closed.
  if (abort) {
    m_slots[slot].association.SendAbort(2, 0);
    m_slots[slot].association.WaitSendDrained(500);
  }
  CloseSlot(slot);
}

void StorageService::Tick() {
  const int64_t now = Now();
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = m_slots[i];
    if (!s.association.IsConnected()) continue;
    // A connection storing file after file tells this thread nothing.
    if (s.association.TakeSinkPdus() > 0) {
      Stamp();
      s.lastActivity = now;
    }
    // The limits are tried in this order: without a request the time counts from acceptedAt, after
    // a release from releasedAt, and in an open association from its last activity.
    if (!s.requestSeen && now - s.acceptedAt >= kRequestTimeoutMs) {
      TimeOut(i, false);
    } else if (s.releasedAt != 0 && now - s.releasedAt >= kReleaseTimeoutMs) {
      TimeOut(i, false);
    } else if (s.requestSeen && s.releasedAt == 0 && now - s.lastActivity >= kIdleTimeoutMs) {
      TimeOut(i, true);
    }
  }
  for (int i = 0; i < kWaiting; ++i) {
    Waiting& w = m_waiting[i];
    if (w.association.IsConnected() && now - w.acceptedAt >= kRejectWaitMs) RejectWaiting(i);
  }
}

// ---------------------------------------------------------------- negotiation

void StorageService::OnAssociateRequest(int slot) {
  Slot& s = m_slots[slot];
  DicomAssociation& a = s.association;
  ScreenIf(Format(u"[%d]A-ASSOCIATE-RQ受信\r\n", {slot}));
  // A request may come again on the same connection, and nothing of the earlier contexts may then
  // remain.
  ClearContexts(s);
  s.releasedAt = 0;
  ByteStream request(0, ByteStream::Kind::kNetwork);
  request.Write(a.CurrentPdu().Data(), a.CurrentPdu().Size());
  std::string called, calling, peerClass, peerVersion;
  uint32_t peerMax = 0;
  dicomnet::PresentationContextList list;
  bool ok = a.ParseAeTitles(&called, &calling) && a.ParsePresentationContexts(&list, 0x20) &&
            a.ParseUserInformation(&peerMax, &peerClass, &peerVersion);
  if (!ok) {
    Screen(Format(u"[%d]プレゼンテーションコンテキストまたは利用者情報が見つかりません\r\n", {slot}));
    SendAbort(slot);
    return;
  }
  std::vector<std::string> rule;
  std::string ruleText;
  if (m_settings.MatchImplementation(peerClass, &rule)) {
    // The first entry is left out and the rest joined by "/": {r, a, b} gives "a/b". The text is
    // used only in the screen line below.
    for (size_t i = 1; i < rule.size(); ++i) ruleText += (i > 1 ? "/" : "") + rule[i];
  }
  for (size_t i = 0; i < list.size(); ++i) {
    dicomnet::PresentationContext& pc = list[i];
    // Stays the answer when no syntax is accepted: the first one proposed, or empty when there was
    // none, with a result that is not 0.
    std::string accepted = pc.transferSyntaxes.empty() ? std::string() : pc.transferSyntaxes.front();
    std::string converter = "dicom_tempfile";
    int result = 2;
    if (m_maintenance) {
      std::u16string line = Format(u"  プレゼンテーション[%d]:0x%02x ,%s",
                                   {static_cast<int>(i), static_cast<int>(pc.id), ShownText(pc.abstractSyntax)});
      Screen(line);
      LogInfo(line);
    }
    bool anyAccepted = false;
    for (const std::string& ts : pc.transferSyntaxes) {
      ScreenIf(Format(u" ,%s", {ShownText(ts)}));
      std::string name, conv = converter;
      int code = m_settings.Negotiate(peerClass, pc.abstractSyntax, ts, &name, &conv);
      // The first accepted syntax wins and later ones are only shown. While none is accepted the
      // highest code is kept, but at least 2: codes 3 and 4 give 4, codes 4 and 0 give 0.
      if (code == 0) {
        ScreenIf(Format(u"(%s)", {ShownText(name)}));
        if (!anyAccepted) {
          accepted = ts;
          converter = conv;
        }
        anyAccepted = true;
        result = 0;
      } else if (result != 0) {
        result = std::max(result, code);
      }
    }
    ScreenIf(u"\r\n");
    pc.result = static_cast<uint8_t>(result);
    pc.acceptedTransferSyntax = accepted;
    // For an id proposed twice the slot keeps the first entry. Refused contexts are kept as well;
    // HandlePdv turns data on them away by their result.
    if (s.contexts.find(pc.id) == s.contexts.end()) {
      AcceptedContext& ac = s.contexts[pc.id];
      ac.abstractSyntax = pc.abstractSyntax;
      ac.transferSyntax = accepted;
      ac.converter = converter;
      ac.calledAeTitle = called;
      ac.callingAeTitle = calling;
      ac.implementationClassUid = peerClass;
      ac.implementationVersion = peerVersion;
      ac.result = static_cast<uint8_t>(result);
    }
  }
  ScreenIf(Format(u"  データ長:%d ,実装UID:%s(%s) ,実装版数:%s\r\n",
                  {static_cast<int64_t>(peerMax), ShownText(peerClass), ShownText(ruleText), ShownText(peerVersion)}));
  ScreenIf(Format(u"[%d]A-ASSOCIATE-AC送信\r\n", {slot}));
  a.SendAssociateAccept(list, request);
}

// ---------------------------------------------------------------- data

void StorageService::OnPDataTf(int slot) {
  Slot& s = m_slots[slot];
  // Read where it was received: the data PDVs are copied once, into their data set.
  const unsigned char* p = s.association.PduBytes();
  const int32_t n = s.association.PduSize();
  // The PDU header takes the first 6 bytes; a PDU with nothing after it counts as malformed.
  int32_t at = 6;
  bool malformed = n <= at;
  // Every PDV in order; each must lie wholly inside the PDU.
  while (!malformed && at < n) {
    if (n - at < 6) {
      malformed = true;
      break;
    }
    const uint32_t length = Be32(p + at);
    // The length covers the context id and the control byte, so 2 is the least. In a PDU of 22
    // bytes, a length of 12 at offset 6 just fits (22 - 6 - 4); it carries 10 bytes of data and
    // moves the offset to 22, the end.
    if (length < 2 || length > static_cast<uint32_t>(n - at - 4)) {
      malformed = true;
      break;
    }
    // False means that the slot was closed and its buffers reset, so p must not be used again and
    // the loop ends at once.
    if (!HandlePdv(slot, p[at + 4], p[at + 5], p + at + 6, static_cast<int32_t>(length - 2))) return;
    at += 4 + static_cast<int32_t>(length);
  }
  if (malformed) {
    Screen(Format(u"[%d]データ異常\r\n", {slot}));
    SendAbort(slot);
  }
}

bool StorageService::HandlePdv(int slot, uint8_t contextId, uint8_t control, const unsigned char* bytes,
                               int32_t n) {
  Slot& s = m_slots[slot];
  DicomAssociation& a = s.association;
  auto it = s.contexts.find(contextId);
  if (it == s.contexts.end() || it->second.result != 0) {
    Screen(Format(u"[%d]P-DATA-TF受信\r\n", {slot}));
    Screen(Format(u"[%d]コンテキストIDが見つかりません(%d)\r\n", {slot, static_cast<int>(contextId)}));
    SendAbort(slot);
    return false;
  }
  AcceptedContext& ac = it->second;
  // Bit 0 marks a command, bit 1 the last fragment: 0x03 ends a command, 0x02 ends a data set,
  // 0x00 is data with more to come.
  const bool command = (control & 0x01) != 0;
  const bool last = (control & 0x02) != 0;
  ByteStream& target = command ? ac.command : ac.dataSet;
  // Added in 64 bits so that the sum cannot overflow. The limit applies to each command or data
  // set by itself.
  if (static_cast<int64_t>(target.Size()) + n > m_data_set_limit) {
    Screen(Format(u"[%d]データサイズが上限を超えています\r\n", {slot}));
    SendAbort(slot);
    return false;
  }
  // Taken before the bytes are copied. A failed write gives them back, a finished command gives
  // back its whole size, and the count of a data set is settled when its job is made or stored.
  if (!TakeBudget(slot, n)) return false;
  if (n > 0 && target.Write(bytes, n) < 0) {
    s.budget.Give(n);
    Screen(Format(u"[%d]データサイズが上限を超えています\r\n", {slot}));
    SendAbort(slot);
    return false;
  }
  if (command) {
    if (!last) return true;
    dicomnet::DimseCommand cmd;
    dicomnet::DecodeDimseCommand(ac.command.Data(), ac.command.Size(), &cmd);
    s.budget.Give(ac.command.Size());
    ac.command.Clear();
    if (m_maintenance) {
      for (const std::u16string& line : CommandLines(slot, contextId, cmd)) Screen(line);
    }
    if (cmd.commandField != dicomnet::kCStoreRq && cmd.commandField != dicomnet::kCEchoRq) {
      Screen(u"  C-STORE、C-ECHO以外対象外\r\n");
      SendAbort(slot);
      return false;
    }
    TakeRequest(ac, cmd, s.budget);
    // The data set goes straight from the connection's own thread into a
    // file; this thread takes up again at anything else.
    if (ac.storePending) ArmStore(slot, contextId, ac);
    if (cmd.commandField == dicomnet::kCEchoRq) {
      ScreenIf(Format(u"[%d]P-DATA-TF(C-ECHO-RSP)送信\r\n", {slot}));
      dicomnet::SendDimseResponse(a, contextId, dicomnet::kCEchoRsp, ac.messageId, 0, ac.sopClassUid,
                                  ac.sopInstanceUid);
    }
    return true;
  }
  if (!last) return true;
  if (m_maintenance) {
    for (const std::u16string& line : LastDataLines(slot, contextId, ac.dataSet.Size())) Screen(line);
  }
  // Data without a C-STORE waiting for it stays until the next command.
  if (ac.responseCommandField != dicomnet::kCStoreRsp || !ac.storePending) return true;
  // Cleared before the job is made, so that more data on this context is not taken for a second
  // data set of the same request.
  ac.storePending = false;
  // The request and its whole data set came in one PDU: the connection,
  // armed for the data set, is not to take the data that follows.
  a.ArmDataSink(0, nullptr, 0);
  std::shared_ptr<StoreJob> job = MakeStoreJob(slot, contextId, ac);
  // With another peer connected the store goes to a writer thread, so that this thread can go on
  // serving. Otherwise it runs here, and FinishStore follows directly instead of through the
  // queue.
  if (OtherSlotConnected(slot)) {
    if (!m_writer) {
      m_writer = std::make_unique<StoreWriter>(m_queue, kWriterId, kWriterNotify, kWriterThreads, &RunStoreJob);
    }
    m_writer->Submit(std::move(job));
  } else {
    RunStoreJob(*job);
    FinishStore(*job);
  }
  return true;
}

bool StorageService::OtherSlotConnected(int slot) const {
  for (int i = 0; i < kSlots; ++i) {
    if (i != slot && m_slots[i].association.IsConnected()) return true;
  }
  return false;
}

void StorageService::OnStoresWritten() {
  if (!m_writer) return;
  // Covers the jobs the writer's threads ran and those a connection's thread reported with
  // Complete; both need a writer.
  for (std::shared_ptr<StoreJob>& job : m_writer->TakeDone()) FinishStore(*job);
}

void StorageService::FinishStore(StoreJob& job) {
  const int slot = job.slot;
  // Gives back what MakeStoreJob passed to the process, and sets it to zero so that it is not
  // given twice. Jobs from NextStore settle their bytes with the slot's budget themselves.
  m_process_budget.Give(job.heldBytes);
  job.heldBytes = 0;
  // The buffer is kept for a later data set unless it is large or the
  // spares hold enough; the others go back to the system with the job.
  if (job.data.Capacity() > 0 && job.data.Capacity() <= kKeptBufferBytes) {
    std::lock_guard<std::mutex> lock(m_spare_mutex);
    int64_t kept = 0;
    for (const auto& b : m_spare_buffers) kept += b->Capacity();
    if (m_spare_buffers.size() < static_cast<size_t>(kSpareBuffers) && kept + job.data.Capacity() <= kSpareBufferBytes) {
      job.data.Reset();
      m_spare_buffers.push_back(std::make_unique<ByteStream>(0, ByteStream::Kind::kFixed));
      m_spare_buffers.back()->Swap(job.data);
    }
  }
  // The thread that ran the job only collected its lines; they reach the view here, even when the
  // connection has gone since.
  for (const std::u16string& line : job.screen) Screen(line);
  Slot& s = m_slots[slot];
  DicomAssociation& a = s.association;
  // A connection closed (or a slot taken by another) since got no answer.
  if (a.Generation() != job.generation || !a.IsConnected()) return;
  // The contexts are the connection's while it takes requests itself.
  if (!a.DataSinkRunning()) {
    // Looked up again by id, since the contexts may have been cleared or negotiated anew while the
    // job ran.
    auto it = s.contexts.find(job.contextId);
    if (it != s.contexts.end()) it->second.status = job.status;
  }
  // Sent already, by the thread that stored the data set.
  ScreenIf(Format(u"[%d]P-DATA-TF(C-STORE-RSP)送信\r\n", {slot}));
}

std::shared_ptr<StoreJob> StorageService::NewStoreJob(int slot, uint8_t contextId, const AcceptedContext& ac) {
  Slot& s = m_slots[slot];
  // Values are copied, since the job may run on another thread while the context takes its next
  // request. The log and the connection stay raw pointers, so both must outlive the job.
  auto job = std::make_shared<StoreJob>();
  job->slot = slot;
  job->generation = s.association.Generation();
  job->contextId = contextId;
  job->messageId = ac.messageId;
  job->sopClassUid = ac.sopClassUid;
  job->sopInstanceUid = ac.sopInstanceUid;
  job->connection = &s.association;
  job->transferSyntax = ac.transferSyntax;
  job->diskLimitGib = m_disk_limit;
  job->maintenance = m_maintenance;
  job->log = m_log.get();
  job->storeFolder = m_store_folder;
  job->peerIndex = s.association.peerIndex;
  return job;
}

void StorageService::GiveSpareBuffer(ByteStream& stream, int32_t capacity) {
  {
    std::lock_guard<std::mutex> lock(m_spare_mutex);
    if (!m_spare_buffers.empty()) {
      // The stream's own buffer goes into the spare in exchange, and is dropped with it on the
      // next line.
      stream.Swap(*m_spare_buffers.back());
      m_spare_buffers.pop_back();
      return;
    }
  }
  // Room like the last one's at once: grown step by step, every step copies.
  if (capacity > 0 && capacity <= kKeptBufferBytes) stream.Allocate(capacity);
}

std::shared_ptr<StoreJob> StorageService::MakeStoreJob(int slot, uint8_t contextId, AcceptedContext& ac) {
  std::shared_ptr<StoreJob> job = NewStoreJob(slot, contextId, ac);
  job->utcMs = m_utc_ms();
  // The data set moves into the job, and its bytes count against the
  // process alone until the job is back; the context takes a spare buffer.
  job->data.Swap(ac.dataSet);
  job->heldBytes = job->data.Size();
  // The association may now take its next data set up to its full limit, while the process total
  // holds these bytes until FinishStore.
  m_slots[slot].budget.PassToParent(job->heldBytes);
  GiveSpareBuffer(ac.dataSet, job->data.Capacity());
  return job;
}

void StorageService::ArmStore(int slot, uint8_t contextId, AcceptedContext& ac) {
  // Needed even though the connection's own thread does the storing: the finished job is reported
  // through the writer.
  if (!m_writer) m_writer = std::make_unique<StoreWriter>(m_queue, kWriterId, kWriterNotify, kWriterThreads, &RunStoreJob);
  std::shared_ptr<StoreJob> job;
  std::function<void()> onData;
  // The returned function holds a shared pointer to the job, so the address of job->data passed
  // below stays valid after the local pointer is gone.
  std::function<void()> complete = NextStore(slot, contextId, ac, &job, &onData);
  // Woken for what is queued already: taken here, the whole transfer of a
  // peer that sends file after file would run on this thread.
  m_slots[slot].association.ArmDataSink(
      contextId, &ac.dataSet, m_data_set_limit, &job->data, std::move(complete),
      [this, slot](uint8_t id, const unsigned char* bytes, int32_t n) { return TakeStoreCommand(slot, id, bytes, n); },
      std::move(onData));
}

std::function<void()> StorageService::NextStore(int slot, uint8_t contextId, AcceptedContext& ac,
                                                std::shared_ptr<StoreJob>* out, std::function<void()>* onData) {
  // The data set leaves the context for the job only while it is stored on
  // this same thread; its buffer then comes back for the next one, so one
  // buffer serves the association's data sets and none is held twice.
  std::shared_ptr<StoreJob> job = NewStoreJob(slot, contextId, ac);
  *out = job;
  // Writing the data set while it still comes takes the largest step off
  // the time to the answer; its place in the file follows from the header
  // the request's UIDs give. Not when the disk is too full to store at all.
  if (CheckDiskSpace(m_store_folder, m_disk_limit)) {
    dicomnet::DicomDataSet guess;
    guess.Insert(dicomnet::DicomElement(0x0008, 0x0016, dicomnet::kVrUI, ac.sopClassUid, false));
    guess.Insert(dicomnet::DicomElement(0x0008, 0x0018, dicomnet::kVrUI, ac.sopInstanceUid, false));
    ByteStream header(0, ByteStream::Kind::kFixed);
    dicomnet::WritePart10Header(guess, ac.transferSyntax, header, 1, 0);
    // A header of 400 bytes, for example, makes the data start at offset 400 and leaves the space
    // in front free. An offset of 0 means no early writing.
    job->earlyOffset = header.Size();
  }
  ByteStream* target = &ac.dataSet;
  *onData = [job, target] {
    const int32_t have = target->Size();
    // Waits until kEarlyWriteBytes new bytes have come, so small arrivals do not each cause a
    // write; a data set smaller than that is not written early at all.
    if (job->earlyOffset == 0 || have - job->earlyBytes < kEarlyWriteBytes) return;
    StoreJob& j = *job;
    // Created and positioned at the first early write; later ones go on from where the last one
    // ended.
    bool ok = j.early.IsOpen() || (j.early.Create(plat::Utf16ToCp932(j.storeFolder)) && j.early.Seek(j.earlyOffset));
    // earlyBytes counts what the file holds already: with 3,000,000 bytes written and 5,000,000
    // received, the last 2,000,000 are added.
    ok = ok && j.early.Write(target->Data() + j.earlyBytes, static_cast<size_t>(have - j.earlyBytes));
    if (!ok) {
      // Written whole at the end instead, with the checks before it.
      j.early.Discard();
      // An offset of 0 also keeps later calls from trying again.
      j.earlyOffset = 0;
      j.earlyBytes = 0;
      return;
    }
    j.earlyBytes = have;
  };
  // The function returned below runs on the connection's thread and uses these pointers, so the
  // writer, the context and the budget must stay in place while the connection can still call it.
  StoreWriter* writer = m_writer.get();
  std::function<int64_t()> utc = m_utc_ms;
  AcceptedContext* context = &ac;
  dicomnet::MemoryBudget* budget = &m_slots[slot].budget;
  return [job, writer, utc, context, budget] {
    // Whole: data that follows on the context waits for a request again.
    context->storePending = false;
    job->utcMs = utc();
    if (job->maintenance) {
      for (std::u16string& line : LastDataLines(job->slot, job->contextId, job->data.Size())) {
        job->screen.push_back(std::move(line));
      }
    }
    RunStoreJob(*job);
    // Given back only after the storing, because the bytes are held until then, and before Reset,
    // which ends their size.
    budget->Give(job->data.Size());
    job->data.Reset();
    // Returned before Complete: from then on the job is the service thread's, whose FinishStore
    // could take a buffer still in it as a spare.
    context->dataSet.Swap(job->data);
    writer->Complete(job);
  };
}

bool StorageService::TakeStoreCommand(int slot, uint8_t contextId, const unsigned char* bytes, int32_t n) {
  Slot& s = m_slots[slot];
  auto it = s.contexts.find(contextId);
  // False leaves the command to the service thread. It is returned for anything but a C-STORE
  // request on an accepted context with no command fragment collected, and nothing has been
  // changed by then.
  if (it == s.contexts.end() || it->second.result != 0 || it->second.command.Size() != 0) return false;
  dicomnet::DimseCommand cmd;
  dicomnet::DecodeDimseCommand(bytes, n, &cmd);
  if (cmd.commandField != dicomnet::kCStoreRq) return false;
  AcceptedContext& ac = it->second;
  TakeRequest(ac, cmd, s.budget);
  std::shared_ptr<StoreJob> job;
  std::function<void()> onData;
  std::function<void()> complete = NextStore(slot, contextId, ac, &job, &onData);
  // Kept in the job until FinishStore shows them, since this runs on the connection's thread.
  if (job->maintenance) job->screen = CommandLines(slot, contextId, cmd);
  s.association.ContinueDataSink(contextId, &ac.dataSet, &job->data, std::move(complete), std::move(onData));
  return true;
}

void StorageService::RunStoreJob(StoreJob& job) {
  // May run on different threads, so it works on the job alone: screen lines are collected there,
  // while log lines go out directly because LogWriter has its own mutex. Each path ends in one
  // AnswerStore.
  auto screen = [&job](std::u16string line) { job.screen.push_back(std::move(line)); };
  auto log = [&job](int level, std::u16string_view text) {
    if (job.log != nullptr) job.log->Write(level, text);
  };
  ByteStream& data = job.data;
  // In the byte order of the accepted syntax; deflated data sets cannot be read.
  int littleEndian = 1;
  dicomnet::LookupTransferSyntax(job.transferSyntax, nullptr, &littleEndian);
  std::vector<dicomnet::DicomDataSet> decoded;
  // A deflated data set therefore ends with kStatusCannotUnderstand and is not stored.
  bool ok = job.transferSyntax != kDeflateSyntax;
  if (ok) {
    // Decoding starts at the first byte wherever the stream stood. Position and byte order are put
    // back afterwards for the steps that use the data next.
    data.Seek(0, 0);
    data.SetLittleEndian(littleEndian);
    // Only the small values are read below; the pixels are checked, not copied.
    ok = dicomnet::DecodeDataSet(decoded, data, littleEndian, -1, 0, kKeptValueBytes) == 1 && !decoded.empty();
    data.Seek(0, 0);
    data.SetLittleEndian(1);
  }
  if (ok) {
    // The meta group comes from the set decoded above; a data set whose file
    // would not read back, or whose pixels contradict its syntax, is refused.
    dicomnet::WritePart10Header(decoded.front(), job.transferSyntax, job.header, 1, 0);
    ok = StorableDataSet(decoded.front(), job.transferSyntax, job.header, data);
  }
  if (!ok) {
    screen(u"Dicomデータが正しくありません。\r\n");
    // Part of the data set may be on disk already from early writing, and a refused one must not
    // stay there.
    job.early.Discard();
    job.status = kStatusCannotUnderstand;
    AnswerStore(job);
    return;
  }
  const dicomnet::DicomDataSet& set = decoded.front();
  const std::string station = ValueOf(set, 0x0008, 0x1010, "SH");
  job.studyId = ValueOf(set, 0x0020, 0x0010, "SH");
  job.seriesNumber = ValueOf(set, 0x0020, 0x0011, "IS");
  job.instanceNumber = ValueOf(set, 0x0020, 0x0013, "IS");
  std::u16string done = Format(u"受信を完了しました。「送信HOST名：%s Study#:%s Series#:%s Image#:%s」\r\n",
                               {ShownText(station), ShownText(job.studyId), ShownText(job.seriesNumber),
                                ShownText(job.instanceNumber)});
  if (job.maintenance) screen(done);
  // Logged once the data set is received and readable, before the disk check, so this line does
  // not mean that a file was written.
  log(1, done);

  // Asked again although NextStore did: the space may have gone since, and jobs from MakeStoreJob
  // were not checked before.
  if (!CheckDiskSpace(job.storeFolder, job.diskLimitGib)) {
    screen(u"システムディスク上に空き領域がありません。そのためデータを破棄しました。\r\n");
    log(2, u"システムディスク上に空き領域がありません。そのためデータを破棄しました。");
    job.early.Discard();
    job.status = kStatusOutOfResources;
    AnswerStore(job);
    return;
  }
  const std::string dummy = plat::Utf16ToCp932(job.storeFolder + u"corlandtDummyFile.dmy");
  if (plat::GetEntryKind(dummy, false) == plat::EntryKind::kFile) plat::DeleteFile(dummy);

  WriteStoreFile(job);
  // A failed write is reported on the screen and in the log, and AnswerStore is still called.
  if (job.failed) {
    screen(Format(u"[%s]ファイルが作成できませんでした(%d)\r\n", {job.failedPath, job.slot}));
    log(2, Format(u"Tidewellで[%s]ファイルの作成に失敗しました(%d)。", {job.failedPath, job.slot}));
  }
  AnswerStore(job);
}

}  // namespace tidewell
