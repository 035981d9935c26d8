#include "receiver/app/StoreWriter.h"

#include "platform/sys/codepage.h"
#include "platform/sys/last_error.h"
#include "platform/sys/unnamed_file.h"
#include "receiver/dicomnet/DimseCommand.h"
#include "receiver/app/StorageService.h"

namespace tidewell {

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
    if (job.header.Size() == job.earlyOffset && rest >= 0 &&
        (rest == 0 || job.early.Write(job.data.Data() + job.earlyBytes, static_cast<size_t>(rest))) &&
        job.early.Seek(0) && job.early.Write(job.header.Data(), static_cast<size_t>(job.header.Size()))) {
      file = &job.early;
    } else {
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
    if (plat::GetLastError() != plat::kErrorAlreadyExists) break;
  }
  fail();
}

StoreWriter::StoreWriter(plat::EventQueue& queue, uintptr_t target, uint32_t message, int threads, RunFunction run)
    : queue_(queue), run_(run), target_(target), message_(message) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back(&StoreWriter::Run, this);
}

StoreWriter::~StoreWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void StoreWriter::Submit(std::shared_ptr<StoreJob> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    todo_.push_back(std::move(job));
  }
  work_.notify_one();
}

void StoreWriter::Complete(std::shared_ptr<StoreJob> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_.push_back(std::move(job));
  }
  plat::Event e;
  e.target = target_;
  e.message = message_;
  e.code = 1;
  queue_.Post(e);
}

std::vector<std::shared_ptr<StoreJob>> StoreWriter::TakeDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<StoreJob>> out;
  out.swap(done_);
  return out;
}

void StoreWriter::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return todo_.empty() && running_ == 0; });
}

void StoreWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Jobs still waiting are done even when stopping: each is a data set
    // received whole, which must not be lost.
    work_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
    if (todo_.empty()) return;
    std::shared_ptr<StoreJob> job = std::move(todo_.front());
    todo_.pop_front();
    ++running_;
    lock.unlock();
    run_(*job);
    Complete(std::move(job));
    lock.lock();
    --running_;
    if (todo_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace tidewell
