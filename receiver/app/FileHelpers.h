// File helpers of the receiver. Paths are UTF-16 text in the Windows form
// ("\" separators, a drive prefix dropped) and are converted at each call
// like every other path of the system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell {

// The UTF-8 system path of a Windows-form UTF-16 path.
std::string SystemPathOf(std::u16string_view windowsPath);
// The Windows-form UTF-16 path of a UTF-8 system path.
std::u16string WindowsPathOf(std::string_view systemPath);

// Opens a file with a C mode ("r", "w", "a", "+"); text-mode and encoding
// flags such as "t", "S" and ", ccs=UTF-16LE" are accepted and ignored: the
// stream is always binary and the caller writes the bytes it means.
// Linux has no share modes, so a failure is retried only when it may pass
// (EINTR, EAGAIN, EBUSY), at most 10 times 100 ms apart; then, as at once for
// any other error, the result is null. The user-interface thread that writes
// the log never hangs on a file.
std::FILE* OpenFileShared(std::u16string_view path, const char* mode);
constexpr int kOpenRetries = 10;
constexpr uint32_t kOpenRetryMs = 100;

// Carried helpers: general operations the receiver itself does not call.
// Chunks of 2 MiB; false at the first stream error.
bool ReadFileChunked(std::FILE* file, void* buffer, size_t length);
// Truncates the file to 0 bytes first.
bool WriteFileChunked(std::FILE* file, const void* buffer, size_t length);
// Rewinds, writes the header, then record `index` (found in the buffer at
// header + index * record) at that offset of the file.
bool WriteHeaderAndRecord(std::FILE* file, const void* buffer, size_t headerLength, size_t recordLength,
                          size_t recordIndex);
bool ReadStreamChunked(std::istream& in, void* buffer, size_t length);
bool WriteStreamChunked(std::ostream& out, const void* buffer, size_t length);
// Creates the one folder when the path does not exist; true when it exists
// or was created.
bool CreateFolderIfMissing(std::u16string_view path);
// Moves the file; when the target exists, deletes the source instead (the
// target is kept) and reports the deletion's result.
bool MoveOrDropSource(std::u16string_view source, std::u16string_view target);
// True when the free bytes available to the caller on the file system that
// holds the path (its nearest existing folder) exceed gib GiB.
bool DiskSpaceAbove(std::u16string_view path, int64_t gib);
// The text after the last "/", else after the last "\", else empty.
std::u16string FileNameOf(std::u16string_view path);
// The chunks between any two delimiter characters, empty chunks kept.
std::vector<std::u16string> SplitAny(std::u16string_view text, std::u16string_view delimiters);

}  // namespace tidewell
