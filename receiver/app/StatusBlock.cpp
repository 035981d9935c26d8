/*
 * Keeps a table of 32-bit tick counts in POSIX shared memory so that another process can see when
 * something last happened. ShmController owns the mapping's descriptor, its view and a mutex kept
 * in a second shared object; Lock and Open open whichever of them is still missing.
 * WatchDogManager lays a table of 10 slots by 3 indexes over the view and stamps or reads single
 * entries without the mutex, which Create and Init take around the clearing of a new block.
 */
#include "receiver/app/StatusBlock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/sys/time.h"

namespace tidewell {

// The shared object behind a named mutex. `ready` turns 1 once the creator
// has set the mutex up, so an opener never uses a half-made one.
struct MutexBlock {
  std::atomic<uint32_t> ready;
  pthread_mutex_t mutex;
};

namespace {

constexpr mode_t kMode = 0644;

std::string MappingName(const std::string& name) { return "/" + name + ".filemap"; }
std::string MutexName(const std::string& name) { return "/" + name + ".mutex"; }

int OpenShm(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::shm_open(path.c_str(), flags, kMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A deadline ms from now on the clock the timed waits use.
timespec DeadlineIn(uint32_t ms) {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // The nanosecond part must stay below one second, or the timed lock refuses the deadline.
  // Example: 1,500 ms from 10.7 s gives 11 s and 1,200,000,000 ns, carried here to 12 s and
  // 200,000,000 ns.
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

std::mutex g_tickMutex;
std::function<uint32_t()> g_tickSource;

}  // namespace

uint32_t GetTickCount32() {
  {
    std::lock_guard<std::mutex> lock(g_tickMutex);
    // The source runs with g_tickMutex held, so a replacement must not call GetTickCount32 or
    // SetTickSourceForTesting: that would lock the mutex twice.
    if (g_tickSource) return g_tickSource();
  }
  return static_cast<uint32_t>(plat::GetTickCount64());
}

void SetTickSourceForTesting(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> lock(g_tickMutex);
  g_tickSource = std::move(source);
}

ShmController::~ShmController() { Close(); }

bool ShmController::Exists(const std::string& name) {
  int fd = OpenShm(MappingName(name), O_RDWR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void ShmController::Remove(const std::string& name) {
  ::shm_unlink(MappingName(name).c_str());
  ::shm_unlink(MutexName(name).c_str());
}

bool ShmController::OpenMapping(const std::string& name) {
  if (m_mapping >= 0) return true;
  m_mapping = OpenShm(MappingName(name), O_RDWR);
  return m_mapping >= 0;
}

bool ShmController::MapView() {
  if (m_view != nullptr) return true;
  if (m_mapping < 0) return false;
  struct stat st;
  // An opener sees size 0 between the creator's open and its ftruncate; the view is then refused,
  // and a later call may try again. The upper bound keeps the size within the 32-bit m_view_size.
  if (::fstat(m_mapping, &st) != 0 || st.st_size <= 0 || st.st_size > UINT32_MAX) return false;
  void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_mapping, 0);
  if (p == MAP_FAILED) return false;
  m_view = p;
  m_view_size = static_cast<uint32_t>(st.st_size);
  return true;
}

bool ShmController::OpenMutex(const std::string& name, bool create) {
  if (m_mutex != nullptr) return true;
  const std::string path = MutexName(name);
  bool made = false;
  int fd = -1;
  if (create) {
    // O_EXCL lets one process be the creator, which alone sizes and initialises the mutex; the
    // others find the name taken and open it below.
    fd = OpenShm(path, O_RDWR | O_CREAT | O_EXCL);
    if (fd >= 0) {
      made = true;
      if (::fchmod(fd, kMode) != 0 || ::ftruncate(fd, sizeof(MutexBlock)) != 0) {
        ::close(fd);
        ::shm_unlink(path.c_str());
        return false;
      }
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) fd = OpenShm(path, O_RDWR);
  if (fd < 0) return false;
  // An opener may come between the creator's open and its resize.
  struct stat st;
  // Waits 1,000 rounds of 1 ms at most. Touching a mapped page that lies wholly beyond the end of
  // the object would raise SIGBUS.
  for (int i = 0; i < 1000 && ::fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(MutexBlock)); ++i) {
    plat::Sleep(1);
  }
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(MutexBlock))) {
    ::close(fd);
    return false;
  }
  void* p = ::mmap(nullptr, sizeof(MutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return false;
  MutexBlock* block = static_cast<MutexBlock*>(p);
  if (made) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // Robust makes the next locker get EOWNERDEAD when a holder dies, instead of waiting for ever;
    // Wait relies on it. Recursive lets the owning thread take the mutex again, with one unlock
    // needed for each lock.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&block->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // The release store pairs with the acquire loads below: an opener that reads 1 also sees the
    // finished mutex.
    block->ready.store(1, std::memory_order_release);
  } else {
    for (int i = 0; i < 1000 && block->ready.load(std::memory_order_acquire) != 1; ++i) plat::Sleep(1);
    if (block->ready.load(std::memory_order_acquire) != 1) {
      ::munmap(p, sizeof(MutexBlock));
      return false;
    }
  }
  m_mutex = block;
  return true;
}

int ShmController::Wait(uint32_t ms) {
  if (m_mutex == nullptr) return kWaitFailed;
  const timespec deadline = DeadlineIn(ms);
  int r;
  do {
    r = pthread_mutex_timedlock(&m_mutex->mutex, &deadline);
  } while (r == EINTR);
  if (r == 0) {
    ++m_held;
    return kWaitObject;
  }
  // EOWNERDEAD still means locked. The mutex must be marked consistent before it is unlocked, or
  // later locks fail with ENOTRECOVERABLE.
  if (r == EOWNERDEAD) {
    // The holder died: the mutex is ours, as an abandoned Windows mutex is.
    pthread_mutex_consistent(&m_mutex->mutex);
    ++m_held;
    return kWaitAbandoned;
  }
  return r == ETIMEDOUT ? kWaitTimeout : kWaitFailed;
}

void ShmController::Release() {
  if (m_mutex != nullptr && m_held > 0) {
    pthread_mutex_unlock(&m_mutex->mutex);
    --m_held;
  }
}

bool ShmController::Create(const std::string& name, uint32_t size) {
  if (m_mapping >= 0 || m_mutex != nullptr) return false;
  if (Exists(name)) return false;
  const std::string path = MappingName(name);
  int fd = OpenShm(path, O_RDWR | O_CREAT | O_EXCL);
  if (fd >= 0) {
    if (::fchmod(fd, kMode) != 0 || ::ftruncate(fd, size) != 0) {
      ::close(fd);
      ::shm_unlink(path.c_str());
      m_created_here = 0;
      return false;
    }
    m_created_here = 1;
  } else if (errno == EEXIST && (fd = OpenShm(path, O_RDWR)) >= 0) {
    m_created_here = 0;  // another process made it just now
  } else {
    m_created_here = 0;
    return false;
  }
  m_mapping = fd;
  if (!OpenMutex(name, true)) {
    ::close(m_mapping);
    m_mapping = -1;
    m_created_here = 0;
    return false;
  }
  // Initial ownership while the content is cleared. A mutex left by another
  // process that still holds it is not waited for: as with an existing
  // Windows mutex, the initial ownership is then not granted.
  Wait(1000);
  if (m_created_here) {
    if (!MapView()) {
      Close();
      m_created_here = 0;
      return false;
    }
    std::memset(m_view, 0, size);
  }
  Release();
  return true;
}

// With wait false the view comes back without the mutex being taken, so the caller must pass false
// to Unlock as well.
void* ShmController::Lock(const std::string& name, bool wait) {
  if (!OpenMapping(name) || !MapView() || !OpenMutex(name, false)) return nullptr;
  if (wait) {
    int r;
    while ((r = Wait(1000)) == kWaitTimeout) {
    }
    if (r == kWaitFailed) return nullptr;
  }
  return m_view;
}

bool ShmController::Unlock(bool release) {
  if (release) Release();
  return true;
}

bool ShmController::Open(const std::string& name) {
  return OpenMapping(name) && MapView() && OpenMutex(name, false);
}

// Sets each member back to its empty value, so a second call, as from the two destructors, finds
// nothing left to close.
bool ShmController::Close() {
  if (m_view != nullptr) ::munmap(m_view, m_view_size);
  m_view = nullptr;
  m_view_size = 0;
  if (m_mapping >= 0) ::close(m_mapping);
  m_mapping = -1;
  if (m_mutex != nullptr) {
    while (m_held > 0) Release();
    ::munmap(m_mutex, sizeof(MutexBlock));
  }
  m_mutex = nullptr;
  return true;
}

std::string WatchDogManager::DefaultName() {
  const char* env = std::getenv("TIDEWELL_STATUS_BLOCK");
  return env != nullptr && *env != '\0' ? std::string(env) : std::string(kDefaultName);
}

WatchDogManager::~WatchDogManager() { Close(); }

bool WatchDogManager::Init() {
  if (Exists(m_name)) {
    Open();
    return true;
  }
  if (!Create(m_name, kBlockSize)) return false;
  // Only the process that made the mapping clears it; one that lost the race to create it keeps
  // the stamps already there.
  if (CreatedHere()) {
    if (void* view = Lock(m_name, true)) std::memset(view, 0, kBlockSize);
    Unlock(true);
  }
  return true;
}

bool WatchDogManager::Open() { return ShmController::Open(m_name); }

uint32_t* WatchDogManager::Slot(int slot, int index) {
  if (slot < 0 || slot >= kSlots || index < 0 || index >= kIndexes) return nullptr;
  if (Lock(m_name, false) == nullptr || ViewSize() < kBlockSize) return nullptr;
  // Row by row: (2, 1) is entry 2 * 3 + 1 = 7, at byte 28. The size check above refuses an
  // existing block smaller than 120 bytes, so no entry lies past its mapping.
  return static_cast<uint32_t*>(View()) + slot * kIndexes + index;
}

void WatchDogManager::SetTick(int slot, int index) {
  // A stamp is one aligned 32-bit store; the mutex guards only the clearing.
  if (uint32_t* p = Slot(slot, index)) __atomic_store_n(p, GetTickCount32(), __ATOMIC_RELAXED);
  Unlock(false);
}

uint32_t WatchDogManager::GetTick(int slot, int index) {
  uint32_t v = 0;
  if (uint32_t* p = Slot(slot, index)) v = __atomic_load_n(p, __ATOMIC_RELAXED);
  Unlock(false);
  return v;
}

uint32_t WatchDogManager::GetElapsed(int slot, int index) {
  const uint32_t stored = GetTick(slot, index);
  // Unsigned subtraction carries over the wrap: stored 0xFFFFFF00 and now 0x00000100 give 0x200,
  // which is 512 ms.
  return stored == 0 ? 0 : GetTickCount32() - stored;
}

}  // namespace tidewell
