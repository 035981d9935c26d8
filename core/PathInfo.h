// The location of one file: a local path split into drive, root mark, folder
// and file name, or a file on an FTP server with the server, user and
// password that reach it. Base class of the file and FTP controllers and of
// the image record, so each of them carries its own location.
//
// Local paths keep the Windows form (CP932, "\" separators). Splitting reads
// the text as Shift-JIS characters, so the second byte of a two-byte
// character (0x5C as in "表") is never a separator.
//
// Limits of the splitter and builder: a folder part, base name or extension
// holds at most 255 bytes, a rebuilt local path at most 259. A text with a
// longer part splits into empty parts (the location then names nothing,
// rather than a shortened path that may name another file); a rebuilt path
// that would be longer than 259 comes back empty.
#pragma once
#include <cstdint>
#include <string>

class PathInfo {
 public:
  enum : int32_t { kLocal = 0, kFtp = 1 };

  // Kind local, all strings empty.
  PathInfo() = default;
  // As SetFilePath(path).
  explicit PathInfo(const std::string& path);
  PathInfo(const PathInfo&) = default;
  PathInfo& operator=(const PathInfo&) = default;
  virtual ~PathInfo();

  // Kind local; drive ("C:" or empty), root mark ("\" when the folder part
  // began with "\" or "/"), folder (after that separator, ending with one
  // when not empty) and file name (base name and extension). Server, user
  // and password keep their values.
  void SetFilePath(const std::string& path);
  // Kind FTP; drive and root mark empty, folder with its leading separator
  // ("/images/"), file name. Server, user and password keep their values.
  void SetFtpFilePath(const std::string& path);

  // Local: drive, root mark, folder and file name joined ("\" added after a
  // folder that does not end with a separator). FTP: folder and file name.
  // Any other kind: empty.
  std::string GetFullPath() const;
  // As GetFullPath without the file name: a non-empty folder ends with a
  // separator. FTP: the folder.
  std::string GetFolderPath() const;

  int32_t GetKind() const { return m_kind; }
  const std::string& GetDrive() const { return m_drive; }
  const std::string& GetRootMark() const { return m_root_mark; }
  const std::string& GetFolder() const { return m_folder; }
  const std::string& GetFileName() const { return m_file_name; }
  const std::string& GetServer() const { return m_server; }
  const std::string& GetUser() const { return m_user; }
  const std::string& GetPassword() const { return m_password; }
  void SetServer(const std::string& server) { m_server = server; }
  void SetUser(const std::string& user) { m_user = user; }
  void SetPassword(const std::string& password) { m_password = password; }

 protected:
  int32_t m_kind = kLocal;
  std::string m_drive;
  std::string m_root_mark;
  std::string m_folder;
  std::string m_file_name;
  std::string m_server;
  std::string m_user;
  std::string m_password;
};
