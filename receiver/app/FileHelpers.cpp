/*
 * Turns UTF-16 Windows-form paths into CP932 and then, where a C library or system call needs it,
 * into a system path, and builds file opening, moving, folder creation and free-space checks on
 * that. The chunked readers and writers take a stream the caller has already opened and leave
 * closing it to the caller. No state is kept between calls, and failures come back as false or
 * null.
 */
#include "receiver/app/FileHelpers.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sys/codepage.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"
#include "platform/sys/time.h"

namespace tidewell {
namespace {

constexpr size_t kChunk = 2097152;
constexpr size_t kMaxPath = 260;

std::string Cp932Of(std::u16string_view path) { return plat::Utf16ToCp932(path); }

}  // namespace

std::string SystemPathOf(std::u16string_view windowsPath) { return plat::ToSystemPath(Cp932Of(windowsPath)); }

std::u16string WindowsPathOf(std::string_view systemPath) {
  return plat::Cp932ToUtf16(plat::FromSystemPath(systemPath));
}

// Makes at most 11 attempts with 10 sleeps between them, so a file that stays busy blocks the
// calling thread for about a second.
std::FILE* OpenFileShared(std::u16string_view path, const char* mode) {
  std::string m;
  // Scanning ends at the comma, so an encoding name adds no mode letters: "rt, ccs=UTF-16LE"
  // becomes "rb" and "w+" becomes "w+b".
  for (const char* p = mode; *p != '\0' && *p != ','; ++p) {
    if (*p == 'r' || *p == 'w' || *p == 'a' || *p == '+') m += *p;
  }
  if (m.empty()) m = "r";
  m += 'b';
  const std::string sys = SystemPathOf(path);
  for (int attempt = 0;; ++attempt) {
    std::FILE* f = nullptr;
    if (!plat::TakeFileFault(plat::FileOp::kOpen, sys)) f = std::fopen(sys.c_str(), m.c_str());
    if (f != nullptr) return f;
    // Saved at once, since later calls may overwrite errno.
    const int err = errno;
    if ((err != EINTR && err != EAGAIN && err != EBUSY) || attempt >= kOpenRetries) {
      plat::SetLastErrorFromFailure(err);
      return nullptr;
    }
    plat::Sleep(kOpenRetryMs);
  }
}

// Reads from the current position. A file that ends early gives false, with the bytes read so far
// left in the buffer.
bool ReadFileChunked(std::FILE* file, void* buffer, size_t length) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  for (size_t done = 0; done < length;) {
    const size_t chunk = std::min(kChunk, length - done);
    if (std::fread(p + done, 1, chunk, file) != chunk) return false;
    done += chunk;
  }
  return true;
}

bool WriteFileChunked(std::FILE* file, const void* buffer, size_t length) {
  // Output still buffered must reach the file before the cut; flushed later, it would land in the
  // new content.
  std::fflush(file);
  if (::ftruncate(::fileno(file), 0) != 0) return false;
  // ftruncate leaves the file position alone; without the rewind, writing would resume at the old
  // offset and leave a gap of zeros.
  std::rewind(file);
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  for (size_t done = 0; done < length;) {
    const size_t chunk = std::min(kChunk, length - done);
    if (std::fwrite(p + done, 1, chunk, file) != chunk) return false;
    done += chunk;
  }
  return std::fflush(file) == 0;
}

bool WriteHeaderAndRecord(std::FILE* file, const void* buffer, size_t headerLength, size_t recordLength,
                          size_t recordIndex) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  std::rewind(file);
  if (headerLength > 0 && std::fwrite(p, 1, headerLength, file) != headerLength) return false;
  // The same offset serves buffer and file: with a 16-byte header, 32-byte records and index 2, it
  // is 64, so the record sits at byte 80 in both. Other records in the file stay untouched.
  const size_t offset = recordIndex * recordLength;
  if (std::fseek(file, static_cast<long>(headerLength + offset), SEEK_SET) != 0) return false;
  if (recordLength > 0 && std::fwrite(p + headerLength + offset, 1, recordLength, file) != recordLength) {
    return false;
  }
  return std::fflush(file) == 0;
}

bool ReadStreamChunked(std::istream& in, void* buffer, size_t length) {
  char* p = static_cast<char*>(buffer);
  for (size_t done = 0; done < length;) {
    const size_t chunk = std::min(kChunk, length - done);
    in.read(p + done, static_cast<std::streamsize>(chunk));
    // A short read sets failbit, so a stream ending inside a chunk fails, while one ending exactly
    // at length succeeds.
    if (in.fail() || in.bad()) return false;
    done += chunk;
  }
  return true;
}

bool WriteStreamChunked(std::ostream& out, const void* buffer, size_t length) {
  const char* p = static_cast<const char*>(buffer);
  for (size_t done = 0; done < length;) {
    const size_t chunk = std::min(kChunk, length - done);
    out.write(p + done, static_cast<std::streamsize>(chunk));
    if (out.fail() || out.bad()) return false;
    done += chunk;
  }
  // The stream is not flushed here, so true means only that it accepted the bytes.
  return true;
}

bool CreateFolderIfMissing(std::u16string_view path) {
  const std::string p = Cp932Of(path);
  if (plat::GetEntryKind(p) != plat::EntryKind::kNone) return true;
  return plat::CreateFolder(p);
}

bool MoveOrDropSource(std::u16string_view source, std::u16string_view target) {
  const std::string s = Cp932Of(source);
  if (plat::MoveFile(s, Cp932Of(target))) return true;
  // Read before any other call can replace the move's error; errors other than an existing target
  // leave the source in place.
  const uint32_t err = plat::GetLastError();
  if (err == plat::kErrorAlreadyExists || err == plat::kErrorFileExists) return plat::DeleteFile(s);
  return false;
}

bool DiskSpaceAbove(std::u16string_view path, int64_t gib) {
  if (path.empty() || path.size() > kMaxPath) return false;
  std::string sys = SystemPathOf(path);
  if (sys.empty()) return false;
  // A relative path is made absolute so that the climb below can reach "/".
  if (sys[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    sys = std::string(cwd) + "/" + sys;
  }
  // The folder may not exist yet: its file system is that of the nearest
  // existing folder above it, as a drive holds a folder not yet made.
  struct statvfs vfs;
  // With only /data present, /data/a/b is tried as /data/a/b, /data/a and /data. Errors other than
  // a missing path end the search.
  while (::statvfs(sys.c_str(), &vfs) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const size_t slash = sys.find_last_of('/');
    if (slash == std::string::npos || sys == "/") return false;
    sys = slash == 0 ? "/" : sys.substr(0, slash);
  }
  // 128 bits keep both this product and the GiB conversion below from overflowing.
  const unsigned __int128 avail = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
  // Must precede the unsigned cast, which would turn a negative limit into a huge one.
  if (gib < 0) return true;
  return avail > static_cast<unsigned __int128>(gib) * 1073741824u;
}

std::u16string FileNameOf(std::u16string_view path) {
  // A "/" wins even when a "\" follows it: "a/b\c" gives "b\c". A path ending in its separator
  // gives an empty name.
  size_t at = path.find_last_of(u'/');
  if (at == std::u16string_view::npos) at = path.find_last_of(u'\\');
  if (at == std::u16string_view::npos) return {};
  return std::u16string(path.substr(at + 1));
}

std::vector<std::u16string> SplitAny(std::u16string_view text, std::u16string_view delimiters) {
  std::vector<std::u16string> chunks;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (delimiters.find(text[i]) != std::u16string_view::npos) {
      chunks.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The tail is added even when empty, so "a,,b," split at "," gives "a", "", "b", "", and empty
  // text gives one empty chunk.
  chunks.emplace_back(text.substr(start));
  return chunks;
}

}  // namespace tidewell
