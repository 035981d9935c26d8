/*
 * Writes a store job's header and data set as a named file, builds its C-STORE-RSP, and runs jobs
 * on a pool of threads. Submit queues a job, a worker runs it through the function given at
 * construction, and Complete puts it on the done list and posts an event so that the queue's owner
 * can fetch it with TakeDone. One mutex guards both lists, the running count and the stop flag.
 */
#include "receiver/app/StoreWriter.h"

#include "platform/sys/codepage.h"
#include "platform/sys/last_error.h"
#include "platform/sys/unnamed_file.h"
#include "receiver/dicomnet/DimseCommand.h"
#include "receiver/app/StorageService.h"

namespace tidewell {

// Copies job.status into the response, so the outcome must be settled before the call.
void AnswerStore(const StoreJob& job) {
  if (job.connection == nullptr) return;
  dicomnet::ByteStream pdu(0, dicomnet::ByteStream::Kind::kNetwork);
  dicomnet::BuildDimseResponsePdu(pdu, job.contextId, dicomnet::kCStoreRsp, job.messageId, job.status,
                                  job.sopClassUid, job.sopInstanceUid);
  job.connection->SendFor(job.generation, pdu.Data(), pdu.Size());
}

void WriteStoreFile(StoreJob& job) {
  auto pathFor = [&job](int suffix) {
    return job.storeFolder + StorageService::ReceivedFileName(job.peerIndex, job.studyId, job.seriesNumber,
                                                              job.instanceNumber, job.utcMs, suffix);
  };
  std::u16string path = pathFor(0);
  // Reads the last error, so it must run straight after the failing call. Since path is captured
  // by reference, failedPath is the last name tried.
  auto fail = [&job, &path] {
    job.failed = true;
    job.failedPath = path;
    job.error = plat::GetLastError();
    job.status = job.error == plat::kErrorDiskFull ? kStatusOutOfResources : kStatusProcessingFailure;
  };
  // Written without a name and named only once whole: an import never sees
  // a cut file, and a failure leaves nothing behind.
  plat::UnnamedFile whole;
  plat::UnnamedFile* file = &whole;
  if (job.early.IsOpen()) {
    // What was written while the data set came: its rest, then the header
    // in the room left for it.
    const int32_t rest = job.data.Size() - job.earlyBytes;
    // The header must fill the gap exactly: with earlyOffset 400, a 398-byte header would leave
    // two stray bytes and a 402-byte one would overwrite data. The rest goes first, while the file
    // position still follows the early bytes.
    if (job.header.Size() == job.earlyOffset && rest >= 0 &&
        (rest == 0 || job.early.Write(job.data.Data() + job.earlyBytes, static_cast<size_t>(rest))) &&
        job.early.Seek(0) && job.early.Write(job.header.Data(), static_cast<size_t>(job.header.Size()))) {
      file = &job.early;
    } else {
      // job.data still holds the whole set, so the file is written again from the start below.
      job.early.Discard();
    }
  }
  if (file == &whole && (!whole.Create(plat::Utf16ToCp932(job.storeFolder)) ||
                         !whole.Write(job.header.Data(), static_cast<size_t>(job.header.Size())) ||
                         !whole.Write(job.data.Data(), static_cast<size_t>(job.data.Size())))) {
    fail();
    return;
  }
  for (int suffix = 0; suffix <= StorageService::kMaxNameSuffix; ++suffix) {
    if (suffix > 0) path = pathFor(suffix);
    if (file->Name(plat::Utf16ToCp932(path))) {
      job.status = kStatusSuccess;
      return;
    }
    // Only a taken name is worth another suffix; after "-999" the loop ends and the job fails.
    if (plat::GetLastError() != plat::kErrorAlreadyExists) break;
  }
  fail();
}

StoreWriter::StoreWriter(plat::EventQueue& queue, uintptr_t target, uint32_t message, int threads, RunFunction run)
    : m_queue(queue), m_run(run), m_target(target), m_message(message) {
  for (int i = 0; i < threads; ++i) m_threads.emplace_back(&StoreWriter::Run, this);
}

StoreWriter::~StoreWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_work.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void StoreWriter::Submit(std::shared_ptr<StoreJob> job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_todo.push_back(std::move(job));
  }
  m_work.notify_one();
}

// Listed before the event is posted, so the handler finds it. If three jobs finish before the
// first event is handled, TakeDone returns three, then none twice.
void StoreWriter::Complete(std::shared_ptr<StoreJob> job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done.push_back(std::move(job));
  }
  plat::Event e;
  e.target = m_target;
  e.message = m_message;
  e.code = 1;
  m_queue.Post(e);
}

std::vector<std::shared_ptr<StoreJob>> StoreWriter::TakeDone() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::shared_ptr<StoreJob>> out;
  out.swap(m_done);
  return out;
}

void StoreWriter::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_idle.wait(lock, [this] { return m_todo.empty() && m_running == 0; });
}

void StoreWriter::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // Jobs still waiting are done even when stopping: each is a data set
    // received whole, which must not be lost.
    m_work.wait(lock, [this] { return m_stopping || !m_todo.empty(); });
    if (m_todo.empty()) return;
    std::shared_ptr<StoreJob> job = std::move(m_todo.front());
    m_todo.pop_front();
    // Counted before unlocking, or WaitIdle could see an empty queue and return while this job
    // still runs.
    ++m_running;
    lock.unlock();
    m_run(*job);
    Complete(std::move(job));
    lock.lock();
    --m_running;
    if (m_todo.empty() && m_running == 0) m_idle.notify_all();
  }
}

}  // namespace tidewell
