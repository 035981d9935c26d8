// File attributes and drive types in the Windows terms the programs test.
//
// Linux keeps no read-only attribute: a file counts as read-only when its
// owner may not write it. Linux has no drives either: the "drive" of a path
// is the file system mounted where it lies, and an iso9660 or udf file
// system counts as a CD-ROM.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

enum : uint32_t {
  kFileAttributeReadOnly = 0x1,
  kFileAttributeDirectory = 0x10,
  kFileAttributeNormal = 0x80,
  kInvalidFileAttributes = 0xFFFFFFFF,
};

// The attributes of what the path names (links followed); kInvalidFileAttributes
// with the last error set when nothing is there.
uint32_t GetFileAttributes(const std::string& path);
// Sets or clears the read-only attribute (the other bits are ignored):
// clearing gives the owner the right to write, setting takes every write
// right away.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

enum : uint32_t {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveFixed = 3,
  kDriveCdRom = 5,
};

// The type of the file system that holds the path, from the mount table
// (the system's own unless a test names another file in its format):
// kDriveCdRom for iso9660 and udf, kDriveFixed for any other,
// kDriveNoRootDir when the path does not exist, kDriveUnknown when the
// table cannot be read.
uint32_t GetDriveType(const std::string& path, const std::string& mountInfo = "/proc/self/mountinfo");

}  // namespace plat
