// One DICOM Part-10 file or DICOMDIR read whole into memory and walked once
// into a TagAddressMap. Loaded synchronously with a FileController the
// caller owns, or on a worker thread with a controller the object makes and
// owns; the listener hears of the end of an asynchronous load on the
// loading thread.
//
// The map points into the buffer of the controller used for the load: that
// controller must live as long as the map is read. Users read the results
// only after the load has ended (synchronous return, or the listener call).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/FileController.h"
#include "core/PathInfo.h"
#include "dicom/parse/DicomTinyDecoder.h"
#include "dicom/parse/DicomValueHelper.h"
#include "dicom/parse/FtpController.h"
#include "dicom/parse/TagAddress.h"

class DicomFile;

class IDicomFileNotify {
 public:
  virtual ~IDicomFileNotify() = default;
  virtual void DicomFileNotifyLoadDone(int32_t key, DicomFile* file, void* user) = 0;
};

class DicomFile : public IFileControllerNotify, public IFtpControllerNotify {
 public:
  DicomFile() = default;
  ~DicomFile() override;
  DicomFile(const DicomFile&) = delete;
  DicomFile& operator=(const DicomFile&) = delete;

  // Reads the whole file with the given controller and walks it; false when
  // the file cannot be read (the controller logs why) or holds no element.
  bool LoadDicomFile(const std::string& path, FileController* controller);

  // Starts reading on a worker thread with a controller of its own; true
  // when the read was started. A new load must not start while one runs.
  // A location of the FTP kind cannot be read this way (no session): false.
  bool AsyncLoadDicomFile(int32_t key, const PathInfo& path);

  void FileControllerNotifyLoadDone(int32_t key, FileController* controller, void* user) override;
  void FtpControllerNotifyLoadDone(int32_t key, FtpController* controller, void* user) override;

  // A copy of the location of the controller used (file, else FTP), else an
  // empty local path.
  PathInfo GetPathInfo() const;

  void SetListener(IDicomFileNotify* listener) { m_listener = listener; }
  // When set, the destructor deletes the controllers the object points to.
  void SetOwnsControllers(bool owns) { m_owns_controllers = owns; }
  // For a caller that reads through its own controller (not owned).
  void SetFileController(FileController* controller) { m_file_controller = controller; }
  FileController* GetFileController() const { return m_file_controller; }
  FtpController* GetFtpController() const { return m_ftp_controller; }

  const TagAddressMap& GetMap() const { return m_map; }
  // The decoder as the walk left it (for item and pixel listings).
  const DicomTinyDecoder& GetDecoder() const { return m_decoder; }
  int GetSopClassIndex() const { return m_sop_class_index; }
  int GetTransferSyntaxCode() const { return m_transfer_syntax_code; }
  bool IsBusy() const { return m_busy; }
  bool IsDicomDir() const { return m_is_dicom_dir; }
  bool IsBigEndian() const { return m_big_endian; }
  bool IsExplicitVR() const { return m_explicit_vr; }
  bool IsEncapsulated() const { return m_encapsulated; }

 private:
  // Walks a loaded buffer and takes over the decoder's settings when it
  // recorded anything; returns the number of recorded elements.
  int DecodeDicomBuffer(const uint8_t* buffer, size_t size);
  void DeleteControllers();
  // The completion of either controller's load.
  void LoadDone(const char* name, int32_t key, int32_t state, const BufferAllocator& buffer,
                const PathInfo& location, void* user);

  IDicomFileNotify* m_listener = nullptr;
  bool m_owns_controllers = false;
  FileController* m_file_controller = nullptr;
  FtpController* m_ftp_controller = nullptr;
  TagAddressMap m_map;
  DicomTinyDecoder m_decoder;
  int m_sop_class_index = -1;
  int m_transfer_syntax_code = kExplicitVrLittleEndian;
  bool m_busy = true;
  bool m_is_dicom_dir = false;
  bool m_big_endian = false;
  bool m_explicit_vr = true;
  bool m_encapsulated = false;
};
