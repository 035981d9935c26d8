#include "core/PathInfo.h"

#include "platform/sys/codepage.h"

namespace {

// Room of the splitter's and builder's buffers, terminating zero included.
constexpr size_t kDriveRoom = 3;
constexpr size_t kPartRoom = 256;
constexpr size_t kPathRoom = 260;

struct PathParts {
  std::string drive, folder, baseName, extension;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits into drive, folder part (through its last separator), base name and
// extension (from the last dot of the name on). False, with all parts empty,
// when a part does not fit its buffer.
bool SplitPath(const std::string& path, PathParts* parts) {
  *parts = PathParts();
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':' && !plat::IsSjisLeadByte(static_cast<unsigned char>(path[0])))
    start = 2;
  // Scan forward by characters: a trail byte 0x5C is not a separator.
  size_t nameStart = start;
  for (size_t i = start; i < path.size(); ++i) {
    if (plat::IsSjisLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (IsSeparator(path[i])) nameStart = i + 1;
  }
  // "." and the separators are never trail bytes, so a byte search is exact.
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) dot = path.size();

  PathParts p;
  p.drive = path.substr(0, start);
  p.folder = path.substr(start, nameStart - start);
  p.baseName = path.substr(nameStart, dot - nameStart);
  p.extension = path.substr(dot);
  if (p.drive.size() >= kDriveRoom || p.folder.size() >= kPartRoom || p.baseName.size() >= kPartRoom ||
      p.extension.size() >= kPartRoom)
    return false;
  *parts = std::move(p);
  return true;
}

// True when the text ends with a separator character (not with a trail byte).
bool EndsWithSeparator(const std::string& s) {
  bool last = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (plat::IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
      ++i;
      last = false;
    } else {
      last = IsSeparator(s[i]);
    }
  }
  return last;
}

// Joins drive letter and colon, folder (with a "\" added when it does not end
// with a separator) and file name. Empty when the result needs more than 259.
std::string MakePath(const std::string& drive, const std::string& folder, const std::string& fileName) {
  std::string out;
  if (!drive.empty()) {
    out += drive[0];
    out += ':';
  }
  if (!folder.empty()) {
    out += folder;
    if (!EndsWithSeparator(folder)) out += '\\';
  }
  out += fileName;
  if (out.size() >= kPathRoom) return std::string();
  return out;
}

}  // namespace

PathInfo::PathInfo(const std::string& path) { SetFilePath(path); }

PathInfo::~PathInfo() = default;

void PathInfo::SetFilePath(const std::string& path) {
  PathParts parts;
  SplitPath(path, &parts);
  m_kind = kLocal;
  m_drive = parts.drive;
  if (!parts.folder.empty() && IsSeparator(parts.folder[0])) {
    m_root_mark.assign(1, '\\');  // a literal here trips a false GCC 12 warning
    m_folder = parts.folder.substr(1);
  } else {
    m_root_mark.clear();
    m_folder = parts.folder;
  }
  m_file_name = parts.baseName + parts.extension;
}

void PathInfo::SetFtpFilePath(const std::string& path) {
  PathParts parts;
  SplitPath(path, &parts);
  m_kind = kFtp;
  m_drive.clear();
  m_root_mark.clear();
  m_folder = parts.folder;
  m_file_name = parts.baseName + parts.extension;
}

std::string PathInfo::GetFullPath() const {
  switch (m_kind) {
    case kLocal: return MakePath(m_drive, m_root_mark + m_folder, m_file_name);
    case kFtp: return m_folder + m_file_name;
    default: return std::string();
  }
}

std::string PathInfo::GetFolderPath() const {
  switch (m_kind) {
    case kLocal: return MakePath(m_drive, m_root_mark + m_folder, std::string());
    case kFtp: return m_folder;
    default: return std::string();
  }
}
