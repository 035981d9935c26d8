/*
 * Passes bytes from a writer to a reader through a circular list of fixed-size blocks. The writer
 * fills m_write_block and the reader empties m_read_block, each stepping along next, while
 * m_queued counts the bytes between them. The writer can copy with Write or fill a block in place
 * between Reserve and Commit. One section guards the list and the counters, but it is not held
 * while reserved room is being filled.
 */
#include "receiver/dicomnet/BlockQueue.h"

#include <algorithm>
#include <cstring>

namespace dicomnet {

QueueBlock::QueueBlock() : m_data(new unsigned char[kBlockSize]) {}

// May take fewer bytes than offered; BlockQueue::Write carries the rest over to the next block.
int32_t QueueBlock::Write(const void* bytes, int32_t n) {
  int32_t count = std::min(n, m_capacity - m_write);
  if (count <= 0) return 0;
  std::memcpy(m_data.get() + m_write, bytes, static_cast<size_t>(count));
  m_write += count;
  return count;
}

int32_t QueueBlock::Read(void* out, int32_t n) {
  int32_t count = std::min(n, m_write - m_read);
  if (count <= 0) return 0;
  if (out != nullptr) std::memcpy(out, m_data.get() + m_read, static_cast<size_t>(count));
  m_read += count;
  // A reserved block keeps its positions because the writer is filling memory at the old m_write.
  // Going back to 0 would make Commit count bytes at the wrong place.
  if (m_read == m_write && !m_reserved) Reset();
  return count;
}

BlockQueue::BlockQueue() {
  m_first = new QueueBlock;
  // A lone block is its own neighbour, so following next needs no null test.
  m_first->next = m_first->prev = m_first;
  m_write_block = m_read_block = m_first;
  m_block_count = 1;
}

BlockQueue::~BlockQueue() {
  QueueBlock* b = m_first->next;
  while (b != m_first) {
    QueueBlock* next = b->next;
    delete b;
    b = next;
  }
  delete m_first;
}

// Write and Reserve call this with the section already held, so CriticalSection must let its owner
// enter again.
void BlockQueue::AddBlockAfter(QueueBlock* block) {
  SectionLock lock(&m_section);
  QueueBlock* added = new QueueBlock;
  added->prev = block;
  added->next = block->next;
  block->next->prev = added;
  block->next = added;
  ++m_block_count;
}

// In a fresh queue, 1,500,000 bytes put 1,048,576 into the only block. Its next is itself and not
// empty, so a second block is added and takes the other 451,424.
int32_t BlockQueue::Write(const void* bytes, int32_t n) {
  if (n < 0) return -1;
  SectionLock lock(&m_section);
  if (static_cast<int64_t>(m_queued) + n > INT32_MAX) return -1;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  int32_t left = n;
  while (true) {
    int32_t copied = m_write_block->Write(p, left);
    p += copied;
    left -= copied;
    m_queued += copied;
    if (left == 0) break;
    // The writer takes the next block only once the reader has emptied it;
    // otherwise the ring grows by one block in between.
    if (!m_write_block->next->IsEmpty()) AddBlockAfter(m_write_block);
    m_write_block = m_write_block->next;
  }
  return n;
}

unsigned char* BlockQueue::Reserve(int32_t max, int32_t* size) {
  *size = 0;
  SectionLock lock(&m_section);
  if (max <= 0 || static_cast<int64_t>(m_queued) + max > INT32_MAX) return nullptr;
  if (m_write_block->RoomSize() == 0) {
    // As in Write: the next block only once the reader has emptied it.
    if (!m_write_block->next->IsEmpty()) AddBlockAfter(m_write_block);
    m_write_block = m_write_block->next;
  }
  // Only the room up to the end of this block is offered: with 576 bytes left, a max of 4096 gives
  // 576, and the writer must reserve again for more.
  m_write_block->SetReserved(true);
  *size = std::min(max, m_write_block->RoomSize());
  return m_write_block->Room();
}

// n must not exceed the size Reserve gave. The 2 GiB limit needs no second test, as Reserve
// checked it for max bytes and readers only lower m_queued. After a failed fill, Commit(0) is what
// ends the reservation.
void BlockQueue::Commit(int32_t n) {
  SectionLock lock(&m_section);
  m_write_block->Commit(n > 0 ? n : 0);
  if (n > 0) m_queued += n;
}

const unsigned char* BlockQueue::Peek(int32_t* n) const {
  SectionLock lock(&m_section);
  *n = 0;
  if (m_queued == 0) return nullptr;
  // The read block can be empty when its room was being filled as the
  // reader emptied it; the bytes then start in the next one.
  const QueueBlock* b = m_read_block;
  while (b->Unread() == 0 && b != m_write_block) b = b->next;
  *n = b->Unread();
  return *n > 0 ? b->Data() : nullptr;
}

int32_t BlockQueue::Skip(int32_t n) { return Read(nullptr, n); }

bool BlockQueue::Copy(void* out, int32_t offset, int32_t n) const {
  SectionLock lock(&m_section);
  if (offset < 0 || n < 0 || static_cast<int64_t>(offset) + n > m_queued) return false;
  unsigned char* p = static_cast<unsigned char*>(out);
  const QueueBlock* b = m_read_block;
  // Past the blocks before the offset, then block by block.
  while (offset >= b->Unread()) {
    offset -= b->Unread();
    b = b->next;
  }
  while (n > 0) {
    // With 1,048,570 unread bytes in the first block, offset 1,048,560 and n 20 take 10 bytes here
    // and 10 from the start of the next block.
    const int32_t take = std::min(n, b->Unread() - offset);
    std::memcpy(p, b->Data() + offset, static_cast<size_t>(take));
    p += take;
    n -= take;
    offset = 0;
    b = b->next;
  }
  return true;
}

int32_t BlockQueue::Read(void* out, int32_t n) {
  if (n <= 0) return 0;
  SectionLock lock(&m_section);
  unsigned char* p = static_cast<unsigned char*>(out);
  int32_t wanted = std::min(n, m_queued);
  const int32_t count = wanted;
  while (wanted > 0) {
    int32_t copied = m_read_block->Read(p, wanted);
    // For Skip the pointer must stay null; once advanced, it would look like a real target to the
    // next block's Read.
    if (p != nullptr) p += copied;
    wanted -= copied;
    m_queued -= copied;
    // The reader leaves an emptied block so that the writer can reuse it, but it must not step
    // past the write block.
    if (m_read_block->IsEmpty()) {
      if (m_read_block == m_write_block) break;  // nothing more is queued
      m_read_block = m_read_block->next;
    }
  }
  return count - wanted;
}

int32_t BlockQueue::Size() const {
  SectionLock lock(&m_section);
  return m_queued;
}

int64_t BlockQueue::Capacity() const {
  SectionLock lock(&m_section);
  // 2,048 blocks already make 2^31 bytes, one more than int32_t can hold.
  return static_cast<int64_t>(m_block_count) * QueueBlock::kBlockSize;
}

int32_t BlockQueue::BlockCount() const {
  SectionLock lock(&m_section);
  return m_block_count;
}

void BlockQueue::Clear() {
  SectionLock lock(&m_section);
  QueueBlock* b = m_first->next;
  while (b != m_first) {
    QueueBlock* next = b->next;
    delete b;
    b = next;
  }
  m_first->next = m_first->prev = m_first;
  m_first->Reset();
  // Both pointers may still name blocks freed above, so they go back to the surviving one before
  // the section is left.
  m_write_block = m_read_block = m_first;
  m_block_count = 1;
  m_queued = 0;
}

}  // namespace dicomnet
