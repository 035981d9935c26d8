// Stores received data sets on threads of its own. Decoding, logging and
// creating, filling and naming a file of half a megabyte cost more than
// receiving it; done on the service's thread they hold up every other
// association meanwhile. A job is one complete data set; each is done
// whole by the run function given (decode, log, disk check, dummy file,
// name, create, write, C-STORE-RSP) and goes back through the owner's queue
// for its screen lines.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/event_queue.h"
#include "platform/sys/unnamed_file.h"
#include "receiver/app/LogWriter.h"
#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/SocketConnection.h"

namespace tidewell {

struct StoreJob {
  // Where the answer goes: the slot, the attachment of its connection then,
  // the presentation context and the request's fields for the response.
  int slot = 0;
  uint64_t generation = 0;
  uint8_t contextId = 0;
  uint16_t messageId = 0;
  std::string sopClassUid;
  std::string sopInstanceUid;
  // The answer goes out on it once the file is named (or failed), from the
  // thread that wrote: only while it still serves `generation`.
  dicomnet::SocketConnection* connection = nullptr;

  // The data set as received, its syntax, and what the steps before the
  // file need: the disk guard, whether maintenance lines show, the log.
  dicomnet::ByteStream data{0, dicomnet::ByteStream::Kind::kFixed};
  // Its bytes still counted against the process's budget until it is back.
  int64_t heldBytes = 0;
  std::string transferSyntax;
  int diskLimitGib = 0;
  bool maintenance = false;
  LogWriter* log = nullptr;

  // The file: folder (Windows form, trailing backslash), name parts (the
  // values decoded from the data set).
  std::u16string storeFolder;
  int peerIndex = 0;
  std::string studyId, seriesNumber, instanceNumber;
  int64_t utcMs = 0;
  dicomnet::ByteStream header{0, dicomnet::ByteStream::Kind::kFixed};
  // The data set as it came, written while the rest was still on its way:
  // without a name, from earlyOffset on (the size of the header the
  // request's UIDs give). It is used only when the header from the data set
  // has that size; otherwise, or after any failure, the file is written
  // whole at the end as ever. earlyOffset 0: nothing is written early.
  plat::UnnamedFile early;
  int32_t earlyOffset = 0;
  int32_t earlyBytes = 0;

  // Lines for the service's screen, in order, shown when the job is back.
  std::vector<std::u16string> screen;

  // The outcome: the C-STORE-RSP status, and on failure the path tried
  // last and the system's error.
  uint16_t status = 0;
  bool failed = false;
  std::u16string failedPath;
  uint32_t error = 0;
};

// The file of a job whose header and name parts are set: created without
// a name, filled, then named; status, failed, failedPath and error tell
// how it went.
void WriteStoreFile(StoreJob& job);
// The C-STORE-RSP with the job's status, on its connection while that
// still serves the job's attachment.
void AnswerStore(const StoreJob& job);

class StoreWriter {
 public:
  using RunFunction = void (*)(StoreJob& job);
  // Each finished job posts {target, message, code 1} to the queue.
  StoreWriter(plat::EventQueue& queue, uintptr_t target, uint32_t message, int threads, RunFunction run);
  // Finishes every job it was given, then stops its threads.
  ~StoreWriter();
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  void Submit(std::shared_ptr<StoreJob> job);
  // A job done on another thread (the connection's own), handed back the
  // same way.
  void Complete(std::shared_ptr<StoreJob> job);
  // The finished jobs, in the order they finished.
  std::vector<std::shared_ptr<StoreJob>> TakeDone();
  // Waits until every job given has finished.
  void WaitIdle();

 private:
  void Run();

  plat::EventQueue& m_queue;
  RunFunction m_run;
  uintptr_t m_target;
  uint32_t m_message;
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_idle;
  std::deque<std::shared_ptr<StoreJob>> m_todo;
  std::vector<std::shared_ptr<StoreJob>> m_done;
  int m_running = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace tidewell
