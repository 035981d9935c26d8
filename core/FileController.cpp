#include "core/FileController.h"

#include <climits>

#include "core/DebugLog.h"
#include "core/MemberThread.h"
#include "core/PathController.h"
#include "platform/sys/file.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
QUINTARA_LOG_SOURCE("FileController.cpp");
namespace {

// A file this large cannot be held: sizes and widths are 32-bit.
bool TooLarge(uint64_t size) { return size > static_cast<uint64_t>(INT32_MAX); }

void LogTooLarge(const char* name, uint64_t size) {
  plat::SetLastError(plat::kErrorArithmeticOverflow);
  DEBUG_LOG("[ERROR]", name, "file too large: size= %llu, limit= %d",
            static_cast<unsigned long long>(size), INT32_MAX);
}

}  // namespace

FileController::~FileController() = default;

bool FileController::LoadFile(const std::string& path) {
  static const char* const kName = "FileController::LoadFile";
  DEBUG_LOG("called", kName, "file_path= %s", path.c_str());
  m_load_state = kStateStarted;
  SetFilePath(path);
  m_load_state = kStateWorking;

  plat::File file;
  if (!file.OpenRead(path)) {
    LASTERROR_LOG(kName, plat::GetLastError());
  } else {
    ReadOpenFile(file, kName, false);
  }

  const bool result = m_load_state == kStateComplete;
  m_load_state = result ? kStateSucceeded : kStateFailed;
  DEBUG_LOG("return", kName, "result= %d", result ? 1 : 0);
  return result;
}

bool FileController::AsyncLoadFile(int32_t key, const PathInfo& location) {
  m_load_state = kStateStarted;
  static_cast<PathInfo&>(*this) = location;
  Release();

  MemberThread record(this, &FileController::AsyncLoadFileBody);
  if (record.Start(key, GetFullPath(), nullptr) != 0) {
    DEBUG_LOG("[ERROR]", "FileController::AsyncLoadFile");
    m_load_state = kStateFailed;
    return false;
  }
  record.CloseHandle();  // never joined: the worker ends on its own
  return true;
}

void FileController::AsyncLoadFileBody(int32_t key, std::string path, void* user) {
  static const char* const kName = "FileController::AsyncLoadFileBody";
  Release();

  plat::File file;
  if (!file.OpenRead(path)) {
    LASTERROR_LOG(kName, plat::GetLastError());
  } else {
    m_load_state = kStateWorking;
    ReadOpenFile(file, kName, true);
  }

  if (m_notify != nullptr) {
    m_notify->FileControllerNotifyLoadDone(key, this, user);
  }
  // The last access to the controller: once the owner sees a final state it
  // may read the buffer and destroy the controller.
  m_load_state = m_load_state == kStateComplete ? kStateSucceeded : kStateFailed;
}

void FileController::ReadOpenFile(plat::File& file, const char* name, bool logEmpty) {
  uint64_t size = 0;
  if (!file.GetSize(&size)) {
    LASTERROR_LOG(name, plat::GetLastError());
  } else if (TooLarge(size)) {
    LogTooLarge(name, size);
  } else {
    if (size == 0 && logEmpty) {
      DEBUG_LOG("[ERROR]", name, "file size is 0");
    }
    const int n = size > 0 ? static_cast<int>(size) : 1;
    // A block that is already large enough is reused without clearing.
    uint8_t* data = IsOwner() && GetData() != nullptr ? Reuse(1, n, 1) : Allocate(1, n, 1, 1);
    if (data == nullptr) {
      plat::SetLastError(plat::kErrorNotEnoughMemory);
      DEBUG_LOG("[ERROR]", name, "no buffer: size= %d", n);
    } else {
      size_t done = 0;
      if (!file.Read(data, static_cast<size_t>(size), &done)) {
        LASTERROR_LOG(name, plat::GetLastError());
      } else if (done != size) {
        plat::SetLastError(plat::kErrorHandleEof);
        LASTERROR_LOG(name, plat::GetLastError(), "read= %zu, size= %llu", done,
                      static_cast<unsigned long long>(size));
      } else {
        m_load_state = kStateComplete;
      }
    }
  }
  file.Close();
}

bool FileController::SaveFile(const std::string& path, int32_t mode) {
  static const char* const kName = "FileController::SaveFile";
  DEBUG_LOG("called", kName, "file_path= %s, mode= %d", path.c_str(), mode);
  m_save_state = kStateStarted;
  const bool replace = (mode & kSaveReplace) != 0;
  const bool flush = (mode & (kSaveFlush | kSaveReplace)) != 0;
  const std::string name = replace ? path + ".$tmp" : path;
  SetFilePath(path);
  m_save_state = kStateWorking;

  const int64_t bytes = GetByteCount();
  if (GetData() == nullptr || bytes <= 0) {
    // Nothing to write: an existing file is not opened, so it keeps its
    // content (opening would truncate it).
    plat::SetLastError(plat::kErrorInvalidParameter);
    DEBUG_LOG("[ERROR]", kName, "no data to write");
  } else {
    plat::File file;
    // The temporary name is made afresh: a stale file, or a link left there,
    // is removed first (the link itself, never what it points to), and the
    // new file is created exclusively, so only a regular file that this save
    // wrote can ever replace the target.
    if (replace && plat::GetEntryKind(name, false) != plat::EntryKind::kNone) plat::DeleteFile(name);
    if (replace ? !file.CreateNew(name) : !file.OpenWrite(name)) {
      LASTERROR_LOG(kName, plat::GetLastError());
    } else {
      bool written = false;
      size_t done = 0;
      if (!file.Write(GetData(), static_cast<size_t>(bytes), &done) ||
          done != static_cast<size_t>(bytes)) {
        LASTERROR_LOG(kName, plat::GetLastError(), "written= %zu, size= %lld", done,
                      static_cast<long long>(bytes));
      } else {
        written = true;
      }
      // Data that may not have reached the disk does not count as saved:
      // the temporary file must never replace the target then.
      if (flush && !file.Flush()) {
        LASTERROR_LOG(kName, plat::GetLastError(), "flush");
        written = false;
      }
      if (!file.Close()) {
        LASTERROR_LOG(kName, plat::GetLastError(), "close");
        written = false;
      }
      if (written) {
        m_save_state = kStateComplete;
      }
      if (replace) {
        if (m_save_state == kStateComplete && !PathController::ReplaceFileA(name, path)) {
          DEBUG_LOG("[ERROR]", kName, "ReplaceFileA failed: %s", name.c_str());
          m_save_state = kStateFailed;
        }
        if (m_save_state != kStateComplete) {
          // The target was not touched; the partial temporary file goes.
          PathController::DeleteFileA(name);
        }
      }
    }
  }

  const bool result = m_save_state == kStateComplete;
  m_save_state = result ? kStateSucceeded : kStateFailed;
  DEBUG_LOG("return", kName, "result= %d", result ? 1 : 0);
  return result;
}
