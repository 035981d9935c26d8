// Whole-file input and output: one local file read into memory at once,
// synchronously or on a worker thread, and a memory buffer written to a file,
// directly or through a temporary file that then replaces the target.
//
// The controller is its own byte buffer (element size 1, height and depth 1,
// width = number of bytes) and its own location (the file last loaded or
// saved). Files are limited to INT32_MAX bytes: a file of 2 GiB or more is
// refused before any buffer is allocated.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "core/image/BufferAllocator.h"
#include "core/PathInfo.h"

class FileController;
namespace plat {
class File;
}

// The completion of an asynchronous load, called on the worker thread.
// Load state 2 (or 3) means success; the buffer then holds the file.
class IFileControllerNotify {
 public:
  virtual ~IFileControllerNotify() = default;
  // key: the value given to AsyncLoadFile; user: always null.
  virtual void FileControllerNotifyLoadDone(int32_t key, FileController* controller,
                                            void* user) = 0;
};

class FileController : public PathInfo, public BufferAllocator {
 public:
  // Load and save states.
  enum : int32_t {
    kStateStarted = 0,   // a load or save has started (or the controller is new)
    kStateWorking = 1,   // the file is being read or written
    kStateComplete = 2,  // every byte was read or written
    kStateSucceeded = 3, // final
    kStateFailed = 4,    // final
  };
  // Save modes: bits 1 and 2 flush the file to disk before it is closed;
  // bit 2 also writes "<path>.$tmp" first and then puts it in place of the
  // target with write-through.
  enum : int32_t { kSaveFlush = 1, kSaveReplace = 2 };

  FileController() = default;
  ~FileController() override;

  // Reads the whole file on the calling thread; true when every byte was
  // read. An empty file gives a one-byte buffer.
  bool LoadFile(const std::string& path);

  // Starts a worker thread that reads the location's file and then calls the
  // notification; true when the thread started. The controller must live
  // until the load state is final (3 or 4): that store is the worker's last
  // access to the controller.
  bool AsyncLoadFile(int32_t key, const PathInfo& location);

  // Writes the buffer's bytes to the path in the given mode; true when every
  // byte was written (flushed, for modes with a flush bit) and, with the
  // replace bit, the temporary file was put in place. A failed save leaves
  // an existing target as it was; an empty buffer writes nothing.
  bool SaveFile(const std::string& path, int32_t mode);

  // The worker thread's part of AsyncLoadFile.
  void AsyncLoadFileBody(int32_t key, std::string path, void* user);

  void SetNotify(IFileControllerNotify* notify) { m_notify = notify; }
  IFileControllerNotify* GetNotify() const { return m_notify; }
  // May be read on any thread while a worker runs.
  int32_t GetLoadState() const { return m_load_state.load(); }
  int32_t GetSaveState() const { return m_save_state; }

 private:
  // Takes the size, sizes the buffer (an owned block large enough is kept),
  // reads every byte and closes the file; load state 2 when all came.
  // logEmpty: an empty file is logged as an error (it still loads as one
  // zero byte).
  void ReadOpenFile(plat::File& file, const char* name, bool logEmpty);

  IFileControllerNotify* m_notify = nullptr;
  std::atomic<int32_t> m_load_state{kStateStarted};
  int32_t m_save_state = kStateStarted;
};
