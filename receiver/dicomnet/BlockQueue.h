// A thread-safe first-in first-out byte queue made of a ring of 1 MB blocks:
// the send and the receive queue of every connection. Data is copied once
// into a block; blocks are recycled in place and the ring grows by one block
// when the writer would otherwise overtake the reader, so nothing queued is
// ever moved.
#pragma once
#include <cstdint>
#include <memory>

#include "receiver/dicomnet/SectionLock.h"

namespace dicomnet {

class QueueBlock {
 public:
  static constexpr int32_t kBlockSize = 1048576;

  QueueBlock();
  QueueBlock(const QueueBlock&) = delete;
  QueueBlock& operator=(const QueueBlock&) = delete;

  // Copies at most the free room (capacity - write position); returns the count.
  int32_t Write(const void* bytes, int32_t n);
  // Copies at most the unread bytes; a read that empties the block sets both
  // positions back to 0, so the next writer starts at its beginning.
  int32_t Read(void* out, int32_t n);
  bool IsEmpty() const { return read_ == write_; }
  void Reset() { read_ = write_ = 0; }
  int32_t Unread() const { return write_ - read_; }
  int32_t Capacity() const { return capacity_; }
  int32_t WritePosition() const { return write_; }
  int32_t ReadPosition() const { return read_; }

  QueueBlock* next = nullptr;
  QueueBlock* prev = nullptr;

 private:
  std::unique_ptr<unsigned char[]> data_;
  int32_t capacity_ = kBlockSize;
  int32_t write_ = 0;
  int32_t read_ = 0;
};

class BlockQueue {
 public:
  BlockQueue();
  ~BlockQueue();
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;

  // Appends n bytes and returns n, growing the ring as needed. A write that
  // would make the queue hold 2 GiB or more, or a negative n, fails with -1
  // and changes nothing.
  int32_t Write(const void* bytes, int32_t n);
  // Takes min(n, queued) bytes; 0 when the queue is empty.
  int32_t Read(void* out, int32_t n);
  int32_t Size() const;
  // Bytes of all blocks of the ring (64 bits: the ring may pass 2 GiB by a
  // block while the queued bytes stay below it).
  int64_t Capacity() const;
  int32_t BlockCount() const;
  // Empties the queue and frees every block but the first: a connection lives
  // as long as the program, so one burst must not keep its memory for good.
  // Called only while neither the writer nor the reader runs.
  void Clear();
  // Inserts a new empty block after the given one.
  void AddBlockAfter(QueueBlock* block);

 private:
  QueueBlock* first_ = nullptr;
  QueueBlock* writeBlock_ = nullptr;
  QueueBlock* readBlock_ = nullptr;
  int32_t blockCount_ = 0;
  int32_t queued_ = 0;
  mutable CriticalSection section_;
};

}  // namespace dicomnet
