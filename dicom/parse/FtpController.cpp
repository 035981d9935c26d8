/*
 * Fetches a remote file whole into the controller's own buffer, through the connection an
 * FtpSession holds, which must be connected first. The blocking read and the worker thread's read
 * take the same path: open the file, give the buffer a first width, then let Receive fill it and
 * call Grow when it is full. The load state carries the outcome: Receive sets kStateComplete at
 * the end of the file, and its callers turn that into kStateSucceeded and any other state into
 * kStateFailed.
 */
#include "dicom/parse/FtpController.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "core/DebugLog.h"
#include "core/MemberThread.h"
#include "platform/ftp/ftp_client.h"
QUINTARA_LOG_SOURCE("FtpController.cpp");
// --- FtpSession ---------------------------------------------------------------

FtpSession::FtpSession() = default;

FtpSession::~FtpSession() {
  Disconnect();
  std::fill(m_password.begin(), m_password.end(), '\0');  // no copy lingers in freed memory
}

bool FtpSession::Connect(const std::string& server, const std::string& user,
                         const std::string& password) {
  if (IsConnected()) return false;
  m_server = server;
  m_user = user;
  m_password = password;
  m_error.clear();
  try {
    m_session = std::make_unique<plat::InternetSession>("Quintara");
    if (!m_session->IsOpen()) {
      m_error = "the network library could not be started";
      Disconnect();
      return false;
    }
    m_connection = m_session->ConnectFtp(server, user, password, 0, &m_error);
  } catch (const std::exception&) {
    // No return here: the null connection leads into the failure branch below, which also closes
    // the session. Disconnect leaves m_error alone, so the reason survives.
    m_error = "out of memory";
    m_connection.reset();
  }
  if (m_connection == nullptr) {
    Disconnect();
    return false;
  }
  return true;
}

void FtpSession::Disconnect() {
  // The connection goes before the session that opened it.
  m_connection.reset();
  m_session.reset();
}

// --- FtpController ------------------------------------------------------------

FtpController::FtpController() = default;

FtpController::FtpController(FtpSession* session) : m_session(session) {}

FtpController::~FtpController() = default;

uint8_t* FtpController::ResizeBuffer(int n) {
  if (n < 1) n = 1;
  if (!IsOwner()) return nullptr;
  return Reuse(1, n, 1);
}

// With a step of 1 MiB, a full 1 MiB block becomes 2 MiB, then 4 MiB when 3 MiB are needed; the
// request for 4 MiB then fits and just widens the buffer.
bool FtpController::Grow(int64_t n, int64_t keep) {
  if (!IsOwner() || n > INT32_MAX) return false;
  if (GetCapacity() >= n) return Reuse(1, static_cast<int>(n), 1) != nullptr;
  // The block is replaced by a larger one; its capacity at least doubles, so
  // that a large file is not copied once per step.
  int64_t capacity = GetCapacity() * int64_t{2};
  if (capacity < n) capacity = n;
  // The cap still leaves room for n, which was checked against INT32_MAX above.
  if (capacity > INT32_MAX) capacity = INT32_MAX;
  // The received bytes wait here while Allocate replaces the block, and are copied back
  // afterwards.
  std::unique_ptr<uint8_t[]> saved(new (std::nothrow) uint8_t[keep > 0 ? keep : 1]);
  if (saved == nullptr) return false;
  if (keep > 0) std::memcpy(saved.get(), GetData(), static_cast<size_t>(keep));
  if (Allocate(1, static_cast<int>(capacity), 1, 1) == nullptr) return false;
  if (keep > 0) std::memcpy(GetData(), saved.get(), static_cast<size_t>(keep));
  return Reuse(1, static_cast<int>(n), 1) != nullptr;
}

void FtpController::Receive(void* handle, int32_t step) {
  auto* file = static_cast<plat::FtpFile*>(handle);
  int64_t received = 0;
  // The width set by the caller is the first free space; from here on received + room equals the
  // buffer's width.
  int64_t room = GetByteCount();
  for (;;) {
    // Only a read of 0 bytes proves the end, so a file of exactly 1 MiB grows the buffer to 2 MiB
    // once before it completes.
    if (room == 0) {
      WriteDebugString("ResizeBuffer");
      if (!IsOwner()) break;
      if (!Grow(received + step, received)) break;
      room = step;
    }
    int64_t n = file->Read(GetData() + received, static_cast<size_t>(room));
    if (n < 0) {
      if (m_session != nullptr) m_session->SetErrorText(file->Error());
      break;  // a transfer error: what arrived stays, the read fails
    }
    if (n == 0) {
      m_load_state = kStateComplete;
      break;
    }
    received += n;
    room -= n;
  }
  // Cuts the width back to what arrived, also after an error; an empty file leaves a width of 1.
  ResizeBuffer(static_cast<int>(received));
}

bool FtpController::LoadFile(const std::string& remotePath) {
  if (!Connected()) return false;
  m_load_state = kStateStarted;
  SetFtpFilePath(remotePath);
  m_load_state = kStateWorking;

  std::string error;
  std::unique_ptr<plat::FtpFile> file = m_session->GetConnection()->OpenFile(remotePath, &error);
  if (file != nullptr) {
    if (GetCapacity() == 0) Allocate(1, kBufferStep, 1, 1);
    if (ResizeBuffer(kBufferStep) != nullptr) Receive(file.get(), kBufferStep);
    file->Close();
  } else {
    m_session->SetErrorText(error);
  }
  // A failed open, buffer or transfer leaves kStateWorking, which counts as failure.
  bool ok = m_load_state == kStateComplete;
  m_load_state = ok ? kStateSucceeded : kStateFailed;
  return ok;
}

bool FtpController::AsyncLoadFile(int32_t key, const PathInfo& location) {
  if (!Connected()) return false;
  m_load_state = kStateStarted;
  // Replaces the location part alone; buffer, session and notification stay.
  static_cast<PathInfo&>(*this) = location;
  Release();

  MemberThread<FtpController, void, int32_t, PathInfo, void*, int32_t, int32_t> record(
      this, &FtpController::AsyncLoadFileBody);
  // The zero sizes make the worker use kBufferStep for both.
  if (record.Start(key, location, nullptr, 0, 0) != 0) {
    m_load_state = kStateFailed;
    return false;
  }
  record.CloseHandle();  // never joined: the worker ends on its own
  return true;
}

void FtpController::AsyncLoadFileBody(int32_t key, PathInfo location, void* user,
                                      int32_t initialSize, int32_t step) {
  if (!Connected()) return;
  Release();
  std::string error;
  std::unique_ptr<plat::FtpFile> file =
      m_session->GetConnection()->OpenFile(location.GetFullPath(), &error);
  if (file != nullptr) {
    m_load_state = kStateWorking;
    if (initialSize < 1) initialSize = kBufferStep;
    if (step < 1) step = kBufferStep;
    if (GetCapacity() == 0) Allocate(1, initialSize, 1, 1);
    if (ResizeBuffer(initialSize) != nullptr) Receive(file.get(), step);
    file->Close();
    // The remote file is gone before the notification runs.
    file.reset();
  } else {
    m_session->SetErrorText(error);
  }
  // Called after failures too, while the state is not yet final, so an owner waiting for a final
  // state cannot destroy the controller during the callback.
  if (m_notify != nullptr) m_notify->FtpControllerNotifyLoadDone(key, this, user);
  const bool ok = m_load_state == kStateComplete;
  if (!ok) DEBUG_LOG("[ERROR]", "FtpController::AsyncLoadFileBody");
  // The worker's last access to the controller.
  m_load_state = ok ? kStateSucceeded : kStateFailed;
}
