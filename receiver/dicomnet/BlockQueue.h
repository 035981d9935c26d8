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
  // Copies at most the unread bytes (passes over them for a null out); a
  // read that empties the block sets both positions back to 0, so the next
  // writer starts at its beginning.
  int32_t Read(void* out, int32_t n);
  // The first unread byte.
  const unsigned char* Data() const { return m_data.get() + m_read; }
  // The free room after the write position. While it is reserved (being
  // filled outside the queue's lock) a read that empties the block leaves
  // both positions where they are.
  unsigned char* Room() { return m_data.get() + m_write; }
  int32_t RoomSize() const { return m_capacity - m_write; }
  void SetReserved(bool on) { m_reserved = on; }
  // Takes n bytes of the room as written and ends the reservation.
  void Commit(int32_t n) {
    m_write += n;
    m_reserved = false;
    if (m_read == m_write) Reset();
  }
  bool IsEmpty() const { return m_read == m_write; }
  void Reset() { m_read = m_write = 0; }
  int32_t Unread() const { return m_write - m_read; }
  int32_t Capacity() const { return m_capacity; }
  int32_t WritePosition() const { return m_write; }
  int32_t ReadPosition() const { return m_read; }

  QueueBlock* next = nullptr;
  QueueBlock* prev = nullptr;

 private:
  std::unique_ptr<unsigned char[]> m_data;
  int32_t m_capacity = kBlockSize;
  int32_t m_write = 0;
  int32_t m_read = 0;
  bool m_reserved = false;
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
  // Filling the queue in place, for one writer: Reserve gives the free room
  // of the write block (at most max bytes; null when the queue would reach
  // 2 GiB), which the writer fills without holding the queue's lock, then
  // Commit(n) queues the first n bytes of it (0 for none). Readers go on
  // meanwhile; nothing else may write between the two.
  unsigned char* Reserve(int32_t max, int32_t* size);
  void Commit(int32_t n);
  // Takes min(n, queued) bytes; 0 when the queue is empty.
  int32_t Read(void* out, int32_t n);
  // The oldest queued bytes where they lie: those of the first block (n of
  // them, which may be fewer than are queued; null for none). They stay
  // put until taken by Read or Skip, which is the only way the reader may
  // let the writer reuse their room.
  const unsigned char* Peek(int32_t* n) const;
  // Takes min(n, queued) bytes without copying them; the count.
  int32_t Skip(int32_t n);
  // Copies n queued bytes from `offset` bytes after the oldest one, across
  // blocks, taking nothing; false (nothing copied) when fewer are queued.
  bool Copy(void* out, int32_t offset, int32_t n) const;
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
  QueueBlock* m_first = nullptr;
  QueueBlock* m_write_block = nullptr;
  QueueBlock* m_read_block = nullptr;
  int32_t m_block_count = 0;
  int32_t m_queued = 0;
  mutable CriticalSection m_section;
};

}  // namespace dicomnet
