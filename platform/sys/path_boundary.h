// The boundary between the program's paths and the file system's.
//
// Inside, paths keep the Windows form: CP932 bytes with "\" separators.
// The file system takes UTF-8 with "/" separators. The conversion walks the
// text character by character, so the second byte of a two-byte Shift-JIS
// character (it may be 0x5C, as in "表" = 0x95 0x5C) is never taken for a
// separator. "/" in the Windows form stays a separator.
//
// Drives: Linux has one root, so a drive prefix is dropped:
//   "X:\a\b"  -> "/a/b"   (absolute)
//   "X:a"     -> "a"      (relative to the current folder)
//   "X:"      -> "."
// A path without a drive passes unchanged apart from the separators, so an
// absolute system path "/tmp/x" comes back as "\tmp\x" and goes out again as
// "/tmp/x". A UNC-style "\\host\share" becomes "//host/share", which Linux
// reads as "/host/share".
//
// Bytes that are not valid CP932 become U+FFFD on the way out, characters
// that CP932 lacks become "?" on the way in; such a name does not round-trip.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Windows-form CP932 path -> UTF-8 path for the system calls.
std::string ToSystemPath(std::string_view windowsPath);

// UTF-8 path from the system -> Windows-form CP932 path.
std::string FromSystemPath(std::string_view systemPath);

// A file name (no separators involved) in each direction.
std::string ToSystemName(std::string_view cp932Name);
std::string FromSystemName(std::string_view utf8Name);

}  // namespace plat
