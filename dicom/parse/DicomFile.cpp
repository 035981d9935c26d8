#include "dicom/parse/DicomFile.h"

#include <new>

#include "core/DebugLog.h"
#include "dicom/parse/DicomDictionary.h"
#include "dicom/parse/DicomValueHelper.h"
QUINTARA_LOG_SOURCE("DicomFile.cpp");
DicomFile::~DicomFile() {
  if (m_ownsControllers) DeleteControllers();
  m_map.Clear();
}

void DicomFile::DeleteControllers() {
  delete m_fileController;
  m_fileController = nullptr;
  delete m_ftpController;
  m_ftpController = nullptr;
}

int DicomFile::DecodeDicomBuffer(const uint8_t* buffer, size_t size) {
  BuildDicomDictionary();
  DicomTinyDecoder decoder;
  int count = decoder.DecodeDataSet(buffer, size, m_map);
  if (count == 0) return 0;
  m_decoder = decoder;
  const TagAddress* media = m_map.Find(kTagMediaStorageSopClassUid);
  if (media != nullptr && MatchDicomUid(media->value, media->length, kMediaStorageDirectoryUid)) {
    m_isDicomDir = true;
  }
  m_sopClassIndex = -1;
  const TagAddress* sop = m_map.Find(kTagSopClassUid);
  if (sop != nullptr) m_sopClassIndex = ::GetSopClassIndex(sop->value, sop->length);
  m_transferSyntaxCode = decoder.transferSyntaxCode;
  m_bigEndian = decoder.bigEndian;
  m_explicitVR = decoder.explicitVR;
  m_encapsulated = decoder.encapsulated;
  m_busy = false;
  return count;
}

bool DicomFile::LoadDicomFile(const std::string& path, FileController* controller) {
  m_busy = true;
  m_isDicomDir = false;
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
  if (m_ownsControllers) {
    DeleteControllers();
  } else {
    m_fileController = nullptr;
    m_ftpController = nullptr;
  }
  m_map.Clear();

  if (path.GetKind() == PathInfo::kFtp) {
    // Without a connected session an FTP controller cannot start a read.
    m_ftpController = new (std::nothrow) FtpController();
    m_ownsControllers = true;
    if (m_ftpController == nullptr) {
      DEBUG_LOG("[ERROR]", kName);
      return false;
    }
    m_ftpController->SetNotify(this);
    PathInfo location(path.GetFullPath());
    if (!m_ftpController->AsyncLoadFile(key, location)) {
      DEBUG_LOG("[ERROR]", kName);
      return false;
    }
    return true;
  }

  m_fileController = new (std::nothrow) FileController();
  m_ownsControllers = true;  // made here, so deleted here
  if (m_fileController == nullptr) {
    DEBUG_LOG("[ERROR]", kName);
    return false;
  }
  m_fileController->SetNotify(this);
  if (!m_fileController->AsyncLoadFile(key, path)) {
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
  if (m_listener != nullptr) m_listener->DicomFileNotifyLoadDone(key, this, user);
}

void DicomFile::FileControllerNotifyLoadDone(int32_t key, FileController* controller, void* user) {
  LoadDone("DicomFile::FileControllerNotifyLoadDone", key, controller->GetLoadState(), *controller,
           *controller, user);
}

void DicomFile::FtpControllerNotifyLoadDone(int32_t key, FtpController* controller, void* user) {
  static_assert(int32_t{FtpController::kStateComplete} == int32_t{FileController::kStateComplete} &&
                int32_t{FtpController::kStateSucceeded} == int32_t{FileController::kStateSucceeded});
  LoadDone("DicomFile::FtpControllerNotifyLoadDone", key, controller->GetLoadState(), *controller,
           *controller, user);
}

PathInfo DicomFile::GetPathInfo() const {
  if (m_fileController != nullptr) return static_cast<const PathInfo&>(*m_fileController);
  if (m_ftpController != nullptr) return static_cast<const PathInfo&>(*m_ftpController);
  return PathInfo();
}
