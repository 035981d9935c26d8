#include "receiver/dicomnet/BlockQueue.h"

#include <algorithm>
#include <cstring>

namespace dicomnet {

QueueBlock::QueueBlock() : data_(new unsigned char[kBlockSize]) {}

int32_t QueueBlock::Write(const void* bytes, int32_t n) {
  int32_t count = std::min(n, capacity_ - write_);
  if (count <= 0) return 0;
  std::memcpy(data_.get() + write_, bytes, static_cast<size_t>(count));
  write_ += count;
  return count;
}

int32_t QueueBlock::Read(void* out, int32_t n) {
  int32_t count = std::min(n, write_ - read_);
  if (count <= 0) return 0;
  if (out != nullptr) std::memcpy(out, data_.get() + read_, static_cast<size_t>(count));
  read_ += count;
  if (read_ == write_ && !reserved_) Reset();
  return count;
}

BlockQueue::BlockQueue() {
  first_ = new QueueBlock;
  first_->next = first_->prev = first_;
  writeBlock_ = readBlock_ = first_;
  blockCount_ = 1;
}

BlockQueue::~BlockQueue() {
  QueueBlock* b = first_->next;
  while (b != first_) {
    QueueBlock* next = b->next;
    delete b;
    b = next;
  }
  delete first_;
}

void BlockQueue::AddBlockAfter(QueueBlock* block) {
  SectionLock lock(&section_);
  QueueBlock* added = new QueueBlock;
  added->prev = block;
  added->next = block->next;
  block->next->prev = added;
  block->next = added;
  ++blockCount_;
}

int32_t BlockQueue::Write(const void* bytes, int32_t n) {
  if (n < 0) return -1;
  SectionLock lock(&section_);
  if (static_cast<int64_t>(queued_) + n > INT32_MAX) return -1;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  int32_t left = n;
  while (true) {
    int32_t copied = writeBlock_->Write(p, left);
    p += copied;
    left -= copied;
    queued_ += copied;
    if (left == 0) break;
    // The writer takes the next block only once the reader has emptied it;
    // otherwise the ring grows by one block in between.
    if (!writeBlock_->next->IsEmpty()) AddBlockAfter(writeBlock_);
    writeBlock_ = writeBlock_->next;
  }
  return n;
}

unsigned char* BlockQueue::Reserve(int32_t max, int32_t* size) {
  *size = 0;
  SectionLock lock(&section_);
  if (max <= 0 || static_cast<int64_t>(queued_) + max > INT32_MAX) return nullptr;
  if (writeBlock_->RoomSize() == 0) {
    // As in Write: the next block only once the reader has emptied it.
    if (!writeBlock_->next->IsEmpty()) AddBlockAfter(writeBlock_);
    writeBlock_ = writeBlock_->next;
  }
  writeBlock_->SetReserved(true);
  *size = std::min(max, writeBlock_->RoomSize());
  return writeBlock_->Room();
}

void BlockQueue::Commit(int32_t n) {
  SectionLock lock(&section_);
  writeBlock_->Commit(n > 0 ? n : 0);
  if (n > 0) queued_ += n;
}

const unsigned char* BlockQueue::Peek(int32_t* n) const {
  SectionLock lock(&section_);
  *n = 0;
  if (queued_ == 0) return nullptr;
  // The read block can be empty when its room was being filled as the
  // reader emptied it; the bytes then start in the next one.
  const QueueBlock* b = readBlock_;
  while (b->Unread() == 0 && b != writeBlock_) b = b->next;
  *n = b->Unread();
  return *n > 0 ? b->Data() : nullptr;
}

int32_t BlockQueue::Skip(int32_t n) { return Read(nullptr, n); }

bool BlockQueue::Copy(void* out, int32_t offset, int32_t n) const {
  SectionLock lock(&section_);
  if (offset < 0 || n < 0 || static_cast<int64_t>(offset) + n > queued_) return false;
  unsigned char* p = static_cast<unsigned char*>(out);
  const QueueBlock* b = readBlock_;
  // Past the blocks before the offset, then block by block.
  while (offset >= b->Unread()) {
    offset -= b->Unread();
    b = b->next;
  }
  while (n > 0) {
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
  SectionLock lock(&section_);
  unsigned char* p = static_cast<unsigned char*>(out);
  int32_t wanted = std::min(n, queued_);
  const int32_t count = wanted;
  while (wanted > 0) {
    int32_t copied = readBlock_->Read(p, wanted);
    if (p != nullptr) p += copied;
    wanted -= copied;
    queued_ -= copied;
    if (readBlock_->IsEmpty()) {
      if (readBlock_ == writeBlock_) break;  // nothing more is queued
      readBlock_ = readBlock_->next;
    }
  }
  return count - wanted;
}

int32_t BlockQueue::Size() const {
  SectionLock lock(&section_);
  return queued_;
}

int64_t BlockQueue::Capacity() const {
  SectionLock lock(&section_);
  return static_cast<int64_t>(blockCount_) * QueueBlock::kBlockSize;
}

int32_t BlockQueue::BlockCount() const {
  SectionLock lock(&section_);
  return blockCount_;
}

void BlockQueue::Clear() {
  SectionLock lock(&section_);
  QueueBlock* b = first_->next;
  while (b != first_) {
    QueueBlock* next = b->next;
    delete b;
    b = next;
  }
  first_->next = first_->prev = first_;
  first_->Reset();
  writeBlock_ = readBlock_ = first_;
  blockCount_ = 1;
  queued_ = 0;
}

}  // namespace dicomnet
