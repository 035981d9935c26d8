/*
 * Reads a DICOM file through a controller and walks its bytes into a tag map plus a few decoded
 * settings. Synchronous and asynchronous loads meet in DecodeDicomBuffer; the asynchronous one
 * gets there through a controller notification and LoadDone, which then calls the listener. The
 * map refers to the controller's buffer, so the ownership flag decides who must keep that buffer
 * alive.
 */
#include "dicom/parse/DicomFile.h"

#include <new>

#include "core/DebugLog.h"
#include "dicom/parse/DicomDictionary.h"
#include "dicom/parse/DicomValueHelper.h"
QUINTARA_LOG_SOURCE("DicomFile.cpp");
DicomFile::~DicomFile() {
  // The flag is false by default, so a controller set by a caller survives this object.
  if (m_owns_controllers) DeleteControllers();
  m_map.Clear();
}

void DicomFile::DeleteControllers() {
  delete m_file_controller;
  m_file_controller = nullptr;
  delete m_ftp_controller;
  m_ftp_controller = nullptr;
}

int DicomFile::DecodeDicomBuffer(const uint8_t* buffer, size_t size) {
  BuildDicomDictionary();
  DicomTinyDecoder decoder;
  int count = decoder.DecodeDataSet(buffer, size, m_map);
  // Nothing recorded means failure: the decoder settings, SOP class index and busy flag keep their
  // former values.
  if (count == 0) return 0;
  m_decoder = decoder;
  const TagAddress* media = m_map.Find(kTagMediaStorageSopClassUid);
  if (media != nullptr && MatchDicomUid(media->value, media->length, kMediaStorageDirectoryUid)) {
    m_is_dicom_dir = true;
  }
  // Reset first, so that a data set without a SOP class does not keep the index of the file loaded
  // before.
  m_sop_class_index = -1;
  const TagAddress* sop = m_map.Find(kTagSopClassUid);
  if (sop != nullptr) m_sop_class_index = ::GetSopClassIndex(sop->value, sop->length);
  m_transfer_syntax_code = decoder.transferSyntaxCode;
  m_big_endian = decoder.bigEndian;
  m_explicit_vr = decoder.explicitVR;
  m_encapsulated = decoder.encapsulated;
  m_busy = false;
  return count;
}

bool DicomFile::LoadDicomFile(const std::string& path, FileController* controller) {
  m_busy = true;
  m_is_dicom_dir = false;
  // The controller is used but not stored, so GetPathInfo knows it only if the caller also passed
  // it to SetFileController.
  if (controller == nullptr || !controller->LoadFile(path)) return false;
  if (DecodeDicomBuffer(controller->GetData(), static_cast<size_t>(controller->GetByteCount())) == 0) {
    DEBUG_LOG("[ERROR]", "DicomFile::LoadDicomFile", "DICOM tag does not exist. [ %s ]", path.c_str());
    return false;
  }
  return true;
}

bool DicomFile::AsyncLoadDicomFile(int32_t key, const PathInfo& path) {
  static const char* const kName = "DicomFile::AsyncLoadDicomFile";
  m_busy = true;
  // Controllers held from an earlier load go; one that the caller owns is
  // only let go of, never deleted here.
  if (m_owns_controllers) {
    DeleteControllers();
  } else {
    m_file_controller = nullptr;
    m_ftp_controller = nullptr;
  }
  // The old entries point into the buffer of the controller just let go, so they must be gone
  // before the next read.
  m_map.Clear();

  if (path.GetKind() == PathInfo::kFtp) {
    // Without a connected session an FTP controller cannot start a read.
    m_ftp_controller = new (std::nothrow) FtpController();
    m_owns_controllers = true;
    if (m_ftp_controller == nullptr) {
      DEBUG_LOG("[ERROR]", kName);
      return false;
    }
    // The notification target is set before the read starts, since a worker could finish before
    // AsyncLoadFile returns.
    m_ftp_controller->SetNotify(this);
    PathInfo location(path.GetFullPath());
    if (!m_ftp_controller->AsyncLoadFile(key, location)) {
      DEBUG_LOG("[ERROR]", kName);
      return false;
    }
    return true;
  }

  m_file_controller = new (std::nothrow) FileController();
  // Set even if the allocation failed, which is harmless because deleting a null pointer does
  // nothing.
  m_owns_controllers = true;  // made here, so deleted here
  if (m_file_controller == nullptr) {
    DEBUG_LOG("[ERROR]", kName);
    return false;
  }
  m_file_controller->SetNotify(this);
  if (!m_file_controller->AsyncLoadFile(key, path)) {
    DEBUG_LOG("[ERROR]", kName);
    return false;
  }
  return true;
}

// Both controllers keep the same load states (2 read completed, 3 finished);
// the name is that of the completion operation in the log lines.
void DicomFile::LoadDone(const char* name, int32_t key, int32_t state, const BufferAllocator& buffer,
                         const PathInfo& location, void* user) {
  if (state != FileController::kStateComplete && state != FileController::kStateSucceeded) {
    DEBUG_LOG("[ERROR]", name);
  } else if (DecodeDicomBuffer(buffer.GetData(), static_cast<size_t>(buffer.GetByteCount())) == 0) {
    // The full path of an FTP location is folder and file name: no password.
    DEBUG_LOG("[ERROR]", name, "DICOM tag does not exist. [ %s ]", location.GetFullPath().c_str());
  }
  // The listener is called after a failed read or walk too, and receives no status argument, so it
  // must not take the call as proof of success.
  if (m_listener != nullptr) m_listener->DicomFileNotifyLoadDone(key, this, user);
}

void DicomFile::FileControllerNotifyLoadDone(int32_t key, FileController* controller, void* user) {
  LoadDone("DicomFile::FileControllerNotifyLoadDone", key, controller->GetLoadState(), *controller,
           *controller, user);
}

void DicomFile::FtpControllerNotifyLoadDone(int32_t key, FtpController* controller, void* user) {
  // LoadDone compares states with FileController's constants only, so the build must stop if the
  // FTP values ever differ.
  static_assert(int32_t{FtpController::kStateComplete} == int32_t{FileController::kStateComplete} &&
                int32_t{FtpController::kStateSucceeded} == int32_t{FileController::kStateSucceeded});
  LoadDone("DicomFile::FtpControllerNotifyLoadDone", key, controller->GetLoadState(), *controller,
           *controller, user);
}

PathInfo DicomFile::GetPathInfo() const {
  // The controller is itself a PathInfo; the cast picks that part, and the caller gets a copy that
  // outlives the controller.
  if (m_file_controller != nullptr) return static_cast<const PathInfo&>(*m_file_controller);
  if (m_ftp_controller != nullptr) return static_cast<const PathInfo&>(*m_ftp_controller);
  return PathInfo();
}
