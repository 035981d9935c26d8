// The receiver's status block: a small named shared memory in which it
// publishes, as 32-bit millisecond tick counts, when it last received a PDU,
// when it saw the terminate file and when it quit, so that a watchdog
// process can tell a receiver that is alive from one that hangs.
//
// Named objects, from the block name N:
//   the mapping "N.filemap" is the POSIX shared memory object "/N.filemap"
//   (/dev/shm/N.filemap), exactly the size asked, mode 0644;
//   the mutex "N.mutex" is a robust, process-shared, re-entrant mutex kept in
//   the object "/N.mutex". A holder that dies hands it on to the next waiter,
//   which sees it as abandoned and takes it.
//
// POSIX objects outlive their processes: the block is not removed when the
// receiver ends, so a later receiver finds it and keeps the old counts until
// it stamps again (as it does when a watchdog still holds the block open).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace tidewell {

// Results of ShmController::Wait, with the Windows wait values.
enum : int {
  kWaitObject = 0,
  kWaitAbandoned = 0x80,
  kWaitTimeout = 0x102,
  kWaitFailed = -1,
};

class ShmController {
 public:
  ShmController() = default;
  virtual ~ShmController();
  ShmController(const ShmController&) = delete;
  ShmController& operator=(const ShmController&) = delete;

  // Whether the mapping of the name exists and can be opened for reading
  // and writing.
  static bool Exists(const std::string& name);
  // Removes both named objects of the name (tests and tools; the receiver
  // never does).
  static void Remove(const std::string& name);

  // Creates the mapping (size bytes, zero-filled) and the mutex. False when
  // this controller holds either already or when the mapping exists.
  bool Create(const std::string& name, uint32_t size);
  // Opens what is not open yet (mapping, view, mutex); with wait, takes the
  // mutex, waiting in rounds of 1 s for as long as another holder keeps it.
  // Returns the view, or null when anything could not be opened.
  void* Lock(const std::string& name, bool wait);
  // Releases the mutex when release is set and this controller holds it.
  bool Unlock(bool release);
  // Opens mapping, view and mutex without waiting.
  bool Open(const std::string& name);
  // Unmaps the view, releases the mutex if held and closes everything.
  bool Close();
  int CreatedHere() const { return m_created_here; }
  // Waits up to ms for the mutex: kWaitObject, kWaitAbandoned (its holder
  // died), kWaitTimeout, or kWaitFailed without a mutex.
  int Wait(uint32_t ms);
  void Release();

  void* View() const { return m_view; }
  uint32_t ViewSize() const { return m_view_size; }

 private:
  bool OpenMapping(const std::string& name);
  bool MapView();
  bool OpenMutex(const std::string& name, bool create);

  int m_created_here = 0;
  struct MutexBlock* m_mutex = nullptr;
  int m_mapping = -1;
  void* m_view = nullptr;
  uint32_t m_view_size = 0;
  int m_held = 0;  // times this controller took the mutex and did not release it
};

// The 32-bit millisecond tick (wraps at 2^32): the low half of the system's
// monotonic millisecond count, the same in every process of the machine.
uint32_t GetTickCount32();
// Tests replace the tick source; an empty function restores the real one.
void SetTickSourceForTesting(std::function<uint32_t()> source);

class WatchDogManager : public ShmController {
 public:
  static constexpr const char* kDefaultName = "Brevox.WatchDogStatus";
  static constexpr int kSlots = 10;
  static constexpr int kIndexes = 3;
  static constexpr uint32_t kBlockSize = kSlots * kIndexes * 4;  // 120 bytes

  // The block name the receiver and its tools use: TIDEWELL_STATUS_BLOCK
  // from the environment when set, else kDefaultName.
  static std::string DefaultName();

  explicit WatchDogManager(std::string name = DefaultName()) : m_name(std::move(name)) {}
  ~WatchDogManager() override;

  // Opens the block when it exists (its counts are kept), else creates it
  // with every count 0. False when it can be neither opened nor created.
  bool Init();
  bool Open();
  // Stores the current tick at (slot, index); nothing without a block or
  // outside the table.
  void SetTick(int slot, int index);
  // Milliseconds since the stored tick (across one wrap of the counter);
  // 0 when none is stored.
  uint32_t GetElapsed(int slot, int index);
  // The stored count, 0 when there is none.
  uint32_t GetTick(int slot, int index);
  const std::string& Name() const { return m_name; }

 private:
  uint32_t* Slot(int slot, int index);
  std::string m_name;
};

}  // namespace tidewell
