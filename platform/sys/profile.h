// Settings (ini) files with the meanings of the Windows profile functions,
// one engine for the main application, the receiver and the installer.
//
// The file is CP932 text of lines "[section]" and "key=value"; names and
// values are CP932 bytes and are passed through unchanged (invalid bytes
// are kept). Reading:
//   - section and key names match ignoring the case of ASCII letters; the
//     second byte of a two-byte character is never folded;
//   - blanks and tabs around names and values are dropped, then one pair of
//     enclosing quotes (" or ') around a value;
//   - of two sections or two keys with one name the first counts;
//   - lines ending with LF alone are read as well as CR LF;
//   - a missing file, section or key gives the default.
// Writing rewrites the whole file through a temporary file of the writer's
// own ("<path>.$tmp<pid>") and a replace, so a reader (or a program killed
// half-way) sees the old or the new file. Writers of one file, in any
// process, take turns on a lock file beside it ("<path>.$lock", there only
// while a writer holds it) from their read to their replace, so none loses
// another's lines. A temporary file of the file's name that no writer holds
// is left over from a killed writer and deleted. A write fails when the lock
// file cannot be made (no folder, a folder of the lock's name there).
// What a write changes:
//   - a missing file and a missing section are created, a new section at the
//     end after an empty line;
//   - a new key goes after the last key of its section, an existing key's
//     line becomes "key=value" (an empty value writes "key=");
//   - every other line is kept byte for byte; written lines end with CR LF.
// Paths are in the Windows form (path_boundary.h); failures set the last
// error (last_error.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Copies the value of key in section (or the default; null counts as "")
// into buffer, cut to size - 1 bytes but never inside a two-byte character,
// and ends it with a zero byte; returns the bytes copied without the zero.
// With key null: every key name of the section, each ended with a zero, and
// one more zero at the end; with section null: every section name so. When
// such a list does not fit, it is cut and ended with two zeros, and the
// result is size - 2. A size of 0 copies nothing and returns 0.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const std::string& path);

// The value as the buffer form reads it into a buffer of bufferSize bytes
// (so at most bufferSize - 1 bytes of it).
std::string GetPrivateProfileString(const char* section, const char* key,
                                    const char* defaultValue, size_t bufferSize,
                                    const std::string& path);

// The value read as an integer: an optional sign, then decimal digits, or
// "0x" and hex digits; reading stops at the first other character, so a
// value that does not start with a number gives 0. A missing key, or an
// empty value, gives the default. Digits beyond 32 bits wrap around.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                         const std::string& path);

// A structure of size bytes stored by WritePrivateProfileStruct. True only
// when the value is exactly 2 * size + 2 hex digits and its last byte is the
// sum of the others modulo 256; data is written only then.
bool GetPrivateProfileStruct(const char* section, const char* key, void* data, uint32_t size,
                             const std::string& path);

// Sets key in section to value. A null value deletes the key, a null key
// deletes the section with all its lines. Deleting what is not there
// changes nothing and succeeds. A section, key or value holding a line end
// (or a key holding "=", a section "]", a name with a lead byte that no
// trail byte follows) is refused with kErrorInvalidParameter: it would write
// other keys than the ones asked for, or one never found again.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path);

// Writes size bytes of data as upper-case hex digits, two per byte, followed
// by the checksum byte (the sum of the bytes modulo 256). Null data deletes
// the key.
bool WritePrivateProfileStruct(const char* section, const char* key, const void* data,
                               uint32_t size, const std::string& path);

}  // namespace plat
