// The storage service: the receiver without its window. It takes each
// connection the listener accepts into one of ten slots, answers
// A-ASSOCIATE-RQ by negotiating every proposed presentation context against
// the rules of "Saltmere.ini", answers C-ECHO, collects C-STORE data sets
// and writes each as a DICOM file into the store folder, answers
// A-RELEASE-RQ and aborts on protocol errors.
//
// The service is driven from the owner's thread: the socket layer's
// threads post events to the owner's queue, which hands them to
// HandleEvent, and the owner calls Tick once a second (timeouts; it also
// stamps the status block for connections busy storing by themselves).
// Screen lines always appear on the owner's thread. Screen lines, the port
// text and the maintenance check box go through a ServiceView, which the
// receiver's dialog implements (and a console in the headless receiver).
//
// Once a C-STORE-RQ is in, its connection's own thread takes the data set,
// stores it, answers, and takes the next C-STORE-RQ and its data set in
// turn, as long as the peer sends nothing else: a peer sending file after
// file never waits for the service's thread, and associations store side by
// side. Whatever else comes goes to the service's thread as ever; a data
// set that it collects itself is written on the writer's threads while
// other associations are connected, else on its own thread.
//
// Files: each data set is written without a name in the store folder and
// named only once complete, so an import never sees a cut file. A name
// never replaces an existing file: "-1" to "-999" follow the time stamp.
// Peer values cannot leave the store folder: every character that cannot
// stand in a file name becomes "-", each value is cut to 64 bytes of UTF-8.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/event_queue.h"
#include "receiver/app/LogWriter.h"
#include "receiver/app/StatusBlock.h"
#include "receiver/app/StoreWriter.h"
#include "receiver/dicomnet/AssociationSettings.h"
#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/DicomAssociation.h"
#include "receiver/dicomnet/DimseCommand.h"
#include "receiver/dicomnet/MemoryBudget.h"
#include "receiver/dicomnet/SocketListener.h"

namespace tidewell {

// What the service shows and reads on its window.
class ServiceView {
 public:
  virtual ~ServiceView() = default;
  // Screen text (lines end with "\r\n"; several texts may make one line).
  virtual void AppendLog(std::u16string_view text) = 0;
  virtual std::u16string GetPortText() = 0;
  virtual void SetPortText(std::u16string_view text) = 0;
  virtual void SetMaintenanceCheck(bool checked) = 0;
};

// The receive state of one presentation context of one association.
struct AcceptedContext {
  dicomnet::ByteStream dataSet{0, dicomnet::ByteStream::Kind::kFixed};
  uint16_t responseCommandField = 0;
  uint16_t messageId = 0;
  uint16_t status = 0;
  std::string abstractSyntax;
  std::string transferSyntax;  // the accepted one; for a rejected context the first proposed
  std::string sopClassUid;
  std::string sopInstanceUid;
  std::string converter;
  std::string calledAeTitle;
  std::string callingAeTitle;
  std::string implementationClassUid;
  std::string implementationVersion;
  // Negotiation result: only a context with result 0 carries data.
  uint8_t result = 2;
  // A C-STORE-RQ waits for its data set (cleared once answered).
  bool storePending = false;
  // Command fragments until the one with the last-fragment bit.
  dicomnet::ByteStream command{0, dicomnet::ByteStream::Kind::kFixed};
};

// C-STORE-RSP statuses.
enum : uint16_t {
  kStatusSuccess = 0x0000,
  kStatusOutOfResources = 0xA700,
  kStatusCannotUnderstand = 0xC000,
  kStatusProcessingFailure = 0x0110,
};

// A context keeps its data-set buffer from one data set to the next, so
// large buffers are not freed and faulted in again for every file. The
// program calls this once at start: buffers of 1 MiB and more (data sets,
// queue blocks) are mapped on their own, so they grow without a copy and
// go back to the system when freed; the heap keeps only the small ones.
void KeepReceiveMemory();

class StorageService {
 public:
  static constexpr int kSlots = 10;
  // Connections beyond the ten slots that wait for their request to be
  // rejected; more than these are closed at once.
  static constexpr int kWaiting = 10;
  static constexpr uint32_t kListenerNotify = 0x8000 + 1001;
  static constexpr uint32_t kAssociationNotify = 0x8000 + 1000;
  static constexpr uint32_t kWriterNotify = 0x8000 + 1002;
  static constexpr int kWriterThreads = 4;
  static constexpr int64_t kMaxDataSetBytes = 1073741824;
  // Received data held at once: by one association (the data and command
  // streams of all its contexts together), and by the process (every
  // association's, and data sets still being written). Ten associations
  // of the largest data set, their queues and the spares fit in 24 GiB.
  static constexpr int64_t kAssociationBudgetBytes = kMaxDataSetBytes;
  static constexpr int64_t kProcessBudgetBytes = 12 * kMaxDataSetBytes;
  // Buffers kept between data sets: at most this many (and no more than
  // associations are connected), of at most this many bytes in all.
  static constexpr int kSpareBuffers = 4;
  static constexpr int64_t kSpareBufferBytes = 134217728;
  static constexpr int32_t kKeptBufferBytes = 67108864;
  // Decoding a received set keeps values up to this size; larger ones (the
  // pixels) are checked in place, never copied.
  static constexpr uint32_t kKeptValueBytes = 65536;
  // A data set still coming is written on once this much more is in.
  static constexpr int32_t kEarlyWriteBytes = 65536;
  static constexpr int kRequestTimeoutMs = 30000;
  static constexpr int kReleaseTimeoutMs = 30000;
  static constexpr int kIdleTimeoutMs = 60000;
  static constexpr int kRejectWaitMs = 5000;
  static constexpr int kMaxNameValueBytes = 64;
  static constexpr int kMaxNameSuffix = 999;

  StorageService(ServiceView& view, plat::EventQueue& queue);
  ~StorageService();
  StorageService(const StorageService&) = delete;
  StorageService& operator=(const StorageService&) = delete;

  // The window-free steps of the start: folders (one level each, written
  // back), settings, log writer, "Saltmere.ini" of the program folder,
  // status block, terminate file removed, start line, listening. The
  // program folder is in the Windows form with a trailing backslash.
  void StartReceiver(const std::u16string& programFolder, const std::u16string& programFileName);
  // One line of the log of the receiver in programFolder, written before
  // it starts (its log folder as the start finds it).
  static void LogBeforeStart(const std::u16string& programFolder, int level, std::u16string_view text);
  // Listener closed, stop line.
  void StopReceiver();
  // What the window's destruction does: listener and status block closed,
  // every connection closed, the settings saved, the log writer closed.
  void Shutdown();
  // The settings written back into "Tidewell.ini"; a failure is logged
  // (ERROR) with the file's name. False when it failed (or before the start).
  bool SaveSettings();

  // Every event of the owner's queue that concerns the service.
  void HandleEvent(const plat::Event& event);
  // Takes and handles what the queue holds now; the count.
  int PumpEvents();
  // Once a second: timeouts of requests, released and silent associations
  // and of waiting connections.
  void Tick();

  void OnListenerEvent(uint32_t code, intptr_t value, uint32_t peerAddress);
  void OnAssociationEvent(uint32_t code, int slot);
  void OnAssociateRequest(int slot);
  void OnPDataTf(int slot);
  void SendAbort(int slot);
  int SlotIndexOf(const dicomnet::SocketConnection* connection) const;
  bool StartListening();
  bool StopListening();
  // True when the file system of the folder has more than limit GiB free
  // (a negative limit never passes).
  static bool CheckDiskSpace(const std::u16string& folder, int limitGib);

  void SetMaintenance(bool on) { m_maintenance = on; }
  bool Maintenance() const { return m_maintenance.load(); }
  bool TerminateFlag() const { return m_terminate; }
  void SetTerminateFlag(bool on) { m_terminate = on; }
  int IdleTicks() const { return m_idle_ticks; }
  void SetIdleTicks(int n) { m_idle_ticks = n; }
  bool AnySlotConnected() const;
  bool SlotConnected(int slot) const;
  bool IsListening() const;
  uint16_t ListeningPort() const;
  // Listen on 127.0.0.1 only (tests); every interface otherwise.
  void SetLoopbackOnly(bool on) { m_loopback_only = on; }
  // Tests lower the largest data set a context may collect.
  void SetDataSetLimitForTesting(int64_t bytes) { m_data_set_limit = bytes; }
  // Tests lower the budgets (while nothing is connected).
  void SetBudgetsForTesting(int64_t association, int64_t process);
  // Received data held now by the process and by a slot's association.
  int64_t HeldBytes() const { return m_process_budget.Used(); }
  int64_t HeldBytes(int slot) const { return m_slots[slot].budget.Used(); }
  // Buffers kept between data sets now, and their bytes.
  size_t SpareBuffers(int64_t* bytes = nullptr);

  dicomnet::AssociationSettings& Settings() { return m_settings; }
  const std::u16string& StoreFolder() const { return m_store_folder; }
  const std::u16string& IniPath() const { return m_ini_path; }
  const std::map<uint8_t, AcceptedContext>& Contexts(int slot) const { return m_slots[slot].contexts; }
  int PeerIndex(int slot) const { return m_slots[slot].association.peerIndex; }
  LogWriter* Log() { return m_log.get(); }
  WatchDogManager* StatusBlock() { return m_watch_dog.get(); }

  // Replaceable clocks: milliseconds of a monotonic clock (timeouts) and
  // milliseconds since 1970 UTC (file names).
  void SetClocksForTesting(std::function<int64_t()> monotonicMs, std::function<int64_t()> utcMs);

  // The name of a stored file: peer index, the three values and the UTC+9
  // time stamp; suffix 0 for none, else "-<suffix>" after the stamp.
  static std::u16string ReceivedFileName(int peerIndex, const std::string& studyId, const std::string& series,
                                         const std::string& instance, int64_t utcMs, int suffix);
  // One value of a name: characters that cannot stand in a file name (and
  // control characters, DEL, undecodable bytes) become "-"; at most 64 bytes
  // of UTF-8, cut at a character boundary.
  static std::u16string NameComponent(const std::string& cp932Value);
  // A peer's text for a screen or log line: control characters become "?".
  static std::u16string ShownText(const std::string& cp932Value);
  // "%04d%02d%02d%02d%02d%02d%03d" of the time nine hours ahead of UTC.
  static std::u16string TimeStamp(int64_t utcMs);

 private:
  struct Slot {
    dicomnet::DicomAssociation association;
    std::map<uint8_t, AcceptedContext> contexts;
    int64_t acceptedAt = 0;
    int64_t lastActivity = 0;
    int64_t releasedAt = 0;  // when our A-RELEASE-RP went out; 0 before
    bool requestSeen = false;
    // The bytes of its contexts' streams; a data set handed to a store
    // counts against the process's alone until written.
    dicomnet::MemoryBudget budget{kAssociationBudgetBytes};
  };
  struct Waiting {
    dicomnet::DicomAssociation association;
    int64_t acceptedAt = 0;
  };

  void Screen(std::u16string_view text);
  void ScreenIf(std::u16string_view text) {
    if (m_maintenance) Screen(text);
  }
  void LogInfo(std::u16string_view text);
  void LogError(std::u16string_view text);
  void LogWarning(std::u16string_view text);
  void Stamp();
  void CloseSlot(int slot);
  // Empties the slot's contexts and gives their bytes back.
  void ClearContexts(Slot& s);
  // Takes n bytes more for a context of the slot; false after the screen
  // lines and the A-ABORT of an association over its budget (or the process
  // over its own).
  bool TakeBudget(int slot, int64_t n);
  // Spares beyond what the connected associations may use go, and the
  // memory freed goes back to the system.
  void TrimSpares();
  void TimeOut(int slot, bool abort);
  void OnWaitingEvent(uint32_t code, int index);
  void RejectWaiting(int index);
  // One PDV; false when the association was aborted.
  bool HandlePdv(int slot, uint8_t contextId, uint8_t control, const unsigned char* bytes, int32_t n);
  // The job for a context's C-STORE, all but its data and time stamp.
  std::shared_ptr<StoreJob> NewStoreJob(int slot, uint8_t contextId, const AcceptedContext& context);
  // The job that stores the context's data set (which moves into it).
  std::shared_ptr<StoreJob> MakeStoreJob(int slot, uint8_t contextId, AcceptedContext& context);
  // A C-STORE-RQ is in: the connection collects and stores its data set,
  // then takes the requests that follow (TakeStoreCommand).
  void ArmStore(int slot, uint8_t contextId, AcceptedContext& context);
  // The next store of a context, for its connection: the job, a spare
  // buffer for the data set to go to, what writes the data set while it
  // comes (onData), and the completion that stores it.
  std::function<void()> NextStore(int slot, uint8_t contextId, AcceptedContext& context,
                                  std::shared_ptr<StoreJob>* job, std::function<void()>* onData);
  // On the connection's thread, with its sink's lock held: a whole command
  // that follows a stored data set. A C-STORE-RQ on a context that may
  // carry data is taken and its data set armed; anything else is left to
  // this thread (false).
  bool TakeStoreCommand(int slot, uint8_t contextId, const unsigned char* bytes, int32_t n);
  // A kept buffer into the stream, or a new one of the capacity given.
  void GiveSpareBuffer(dicomnet::ByteStream& stream, int32_t capacity);
  // Decode, log, disk check, dummy file, name, create, write and the
  // C-STORE-RSP, on the calling thread: the service's or a writer's.
  static void RunStoreJob(StoreJob& job);
  // The job's screen lines and the response line, once it is back; the
  // buffer goes to the spares.
  void FinishStore(StoreJob& job);
  void OnStoresWritten();
  bool OtherSlotConnected(int slot) const;
  plat::PostTarget SlotTarget(int slot) { return plat::PostTarget{&m_queue, static_cast<uintptr_t>(slot)}; }
  plat::PostTarget WaitingTarget(int index) {
    return plat::PostTarget{&m_queue, static_cast<uintptr_t>(kWaitingBase + index)};
  }
  int64_t Now() const { return m_monotonic_ms(); }

  static constexpr uintptr_t kListenerId = 100;
  static constexpr uintptr_t kWriterId = 101;
  static constexpr uintptr_t kWaitingBase = 20;

  ServiceView& m_view;
  plat::EventQueue& m_queue;
  // Before the slots, whose budgets count against it.
  dicomnet::MemoryBudget m_process_budget{kProcessBudgetBytes};
  Slot m_slots[kSlots];
  Waiting m_waiting[kWaiting];
  std::string m_peer_addresses[kSlots + 1];
  dicomnet::AssociationSettings m_settings;
  // Read by the connections' threads as they take requests.
  std::atomic<bool> m_maintenance{false};
  bool m_terminate = false;
  int m_idle_ticks = 0;
  bool m_loopback_only = false;
  std::unique_ptr<dicomnet::SocketListener> m_listener;
  std::unique_ptr<LogWriter> m_log;
  std::unique_ptr<WatchDogManager> m_watch_dog;
  std::u16string m_program_file_name;
  std::u16string m_stop_text;  // stays empty: the stop line ends in "()"
  std::u16string m_ini_path;
  std::u16string m_store_folder;
  int m_disk_limit = 0;
  int64_t m_data_set_limit = kMaxDataSetBytes;
  std::function<int64_t()> m_monotonic_ms;
  std::function<int64_t()> m_utc_ms;
  // Data-set buffers that came back with answered jobs: a context whose
  // buffer went with a job takes one at once, since the peer's next data
  // set may come before the job is back, and growing a buffer again for
  // every file costs more copying than receiving it.
  std::vector<std::unique_ptr<dicomnet::ByteStream>> m_spare_buffers;
  std::mutex m_spare_mutex;  // the connections' threads take spares too
  // Made at the first write handed over; last member, so it finishes its
  // jobs before anything else of the service goes.
  std::unique_ptr<StoreWriter> m_writer;
};

}  // namespace tidewell
