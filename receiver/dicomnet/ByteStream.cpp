#include "receiver/dicomnet/ByteStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "receiver/dicomnet/ByteOrder.h"

namespace dicomnet {
namespace {

// malloc and realloc, not new: a large buffer grows in place (its pages
// remapped, not copied), so a growing data set is never held twice over.
unsigned char* AllocateBytes(int64_t n) {
  if (n <= 0) return nullptr;
  return static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
}

}  // namespace

ByteStream::ByteStream(int32_t capacity, Kind kind) {
  switch (kind) {
    case Kind::kGeneral: break;
    case Kind::kFixed: growStep_ = 0; break;
    case Kind::kNetwork: growStep_ = 0; littleEndian_ = 0; break;
    case Kind::kConsuming: consume_ = 1; break;
  }
  Allocate(capacity);
}

ByteStream::ByteStream(std::FILE* file, int32_t n) : growStep_(0) {
  if (file == nullptr) {
    Allocate(n);
    return;
  }
  AppendFile(file, n);
}

ByteStream::ByteStream(const ByteStream& other) {
  SectionLock lock(&other.section_);
  CopyFrom(other);
}

ByteStream& ByteStream::operator=(const ByteStream& other) {
  Assign(other);
  return *this;
}

ByteStream::~ByteStream() { std::free(data_); }

void ByteStream::CopyFrom(const ByteStream& other) {
  std::free(data_);
  data_ = AllocateBytes(other.capacity_);
  capacity_ = data_ ? other.capacity_ : 0;
  if (data_) std::memcpy(data_, other.data_, static_cast<size_t>(capacity_));
  size_ = data_ ? other.size_ : 0;
  read_ = data_ ? other.read_ : 0;
  littleEndian_ = other.littleEndian_;
  growStep_ = other.growStep_;
  consume_ = other.consume_;
}

void ByteStream::Assign(const ByteStream& other) {
  if (&other == this) return;
  // Both sections, always in the same order, so two streams assigned to each
  // other from two threads cannot deadlock.
  const ByteStream* a = this < &other ? this : &other;
  const ByteStream* b = this < &other ? &other : this;
  SectionLock la(&a->section_);
  SectionLock lb(&b->section_);
  Clear();
  CopyFrom(other);
}

int32_t ByteStream::Write(const void* bytes, int32_t n) {
  if (n < 0) return -1;
  if (n == 0) return 0;
  SectionLock lock(&section_);
  if (!Grow(static_cast<int64_t>(size_) + n)) return -1;
  std::memcpy(data_ + size_, bytes, static_cast<size_t>(n));
  size_ += n;
  return n;
}

int32_t ByteStream::Reserve(int32_t n) {
  if (n < 0) return -1;
  SectionLock lock(&section_);
  return Grow(static_cast<int64_t>(size_) + n) ? 1 : -1;
}

bool ByteStream::Grow(int64_t needed) {
  if (needed > INT32_MAX) return false;
  if (data_ == nullptr || capacity_ < needed) {
    int64_t grown = std::max<int64_t>(needed, static_cast<int64_t>(size_) + growStep_);
    if (growStep_ == 0 && size_ > 0) grown = std::max<int64_t>(grown, 2 * static_cast<int64_t>(capacity_));
    grown = std::min<int64_t>(grown, INT32_MAX);
    unsigned char* fresh;
    if (consume_) {
      // Bytes before the read position are dead: only the unread ones move.
      fresh = AllocateBytes(grown);
      if (fresh == nullptr) return false;
      if (size_ > read_) std::memcpy(fresh, data_ + read_, static_cast<size_t>(size_ - read_));
      size_ -= read_;
      read_ = 0;
      std::free(data_);
    } else {
      fresh = static_cast<unsigned char*>(std::realloc(data_, static_cast<size_t>(grown)));
      if (fresh == nullptr) return false;
    }
    data_ = fresh;
    capacity_ = static_cast<int32_t>(grown);
  }
  return true;
}

int32_t ByteStream::Read(void* out, int32_t n) {
  if (n < 0) return -1;
  SectionLock lock(&section_);
  if (data_ == nullptr || size_ <= read_) return -1;
  int32_t count = std::min(n, size_ - read_);
  std::memcpy(out, data_ + read_, static_cast<size_t>(count));
  read_ += count;
  if (consume_ && read_ == size_) read_ = size_ = 0;
  return count;
}

bool ByteStream::Seek(int32_t offset, int origin) {
  SectionLock lock(&section_);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(read_) + offset; break;
    case 2: target = static_cast<int64_t>(size_) + offset; break;
    default: target = 0; break;
  }
  if (target < 0 || target > size_ || (consume_ && target < read_)) return false;
  read_ = static_cast<int32_t>(target);
  return true;
}

bool ByteStream::SetSize(int32_t offset, int origin) {
  SectionLock lock(&section_);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1:
    case 2: target = static_cast<int64_t>(size_) + offset; break;
    default: target = 0; break;
  }
  if (target < 0 || target > capacity_ || (consume_ && target < read_)) return false;
  size_ = static_cast<int32_t>(target);
  return true;
}

void ByteStream::Allocate(int32_t n) {
  SectionLock lock(&section_);
  std::free(data_);
  data_ = AllocateBytes(n);
  capacity_ = data_ ? n : 0;
  size_ = read_ = 0;
}

void ByteStream::Clear() {
  SectionLock lock(&section_);
  std::free(data_);
  data_ = nullptr;
  capacity_ = size_ = read_ = 0;
}

void ByteStream::Reset() {
  SectionLock lock(&section_);
  size_ = read_ = 0;
}

void ByteStream::Swap(ByteStream& other) {
  if (&other == this) return;
  // Always the lower address first: two swaps never wait for each other.
  const bool thisFirst = std::less<const void*>()(this, &other);
  SectionLock lock(thisFirst ? &section_ : &other.section_);
  SectionLock otherLock(thisFirst ? &other.section_ : &section_);
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(size_, other.size_);
  std::swap(read_, other.read_);
  std::swap(littleEndian_, other.littleEndian_);
  std::swap(growStep_, other.growStep_);
  std::swap(consume_, other.consume_);
}

unsigned char* ByteStream::Data() {
  SectionLock lock(&section_);
  return data_;
}

unsigned char* ByteStream::ReadPointer() {
  SectionLock lock(&section_);
  if (data_ == nullptr || size_ <= read_) return nullptr;
  return data_ + read_;
}

unsigned char* ByteStream::WritePointer() {
  SectionLock lock(&section_);
  if (data_ == nullptr || size_ >= capacity_) return nullptr;
  return data_ + size_;
}

int32_t ByteStream::Size() const {
  SectionLock lock(&section_);
  return size_;
}

int32_t ByteStream::Capacity() const {
  SectionLock lock(&section_);
  return capacity_;
}

int32_t ByteStream::Remaining() const {
  SectionLock lock(&section_);
  return size_ > read_ ? size_ - read_ : 0;
}

int32_t ByteStream::ReadPosition() const {
  SectionLock lock(&section_);
  return read_;
}

ByteStream& ByteStream::WriteUInt8(uint8_t v) {
  Write(&v, 1);
  return *this;
}

ByteStream& ByteStream::WriteUInt16(uint16_t v) {
  SectionLock lock(&section_);
  if (!littleEndian_) SwapBytes(&v, 2);
  Write(&v, 2);
  return *this;
}

ByteStream& ByteStream::WriteUInt32(uint32_t v) {
  SectionLock lock(&section_);
  if (!littleEndian_) SwapBytes(&v, 4);
  Write(&v, 4);
  return *this;
}

int32_t ByteStream::ReadTyped(void* v, int32_t n) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  SectionLock lock(&section_);
  int32_t got = Read(bytes, n);
  if (!littleEndian_) SwapBytes(bytes, static_cast<size_t>(n));
  std::memcpy(v, bytes, static_cast<size_t>(n));
  return got;
}

ByteStream& ByteStream::ReadUInt8(uint8_t& v) {
  ReadTyped(&v, 1);
  return *this;
}
ByteStream& ByteStream::ReadUInt16(uint16_t& v) {
  ReadTyped(&v, 2);
  return *this;
}
ByteStream& ByteStream::ReadUInt16(int16_t& v) {
  ReadTyped(&v, 2);
  return *this;
}
ByteStream& ByteStream::ReadUInt32(uint32_t& v) {
  ReadTyped(&v, 4);
  return *this;
}
ByteStream& ByteStream::ReadUInt32(int32_t& v) {
  ReadTyped(&v, 4);
  return *this;
}

int32_t ByteStream::AppendFile(std::FILE* file, int32_t n) {
  if (file == nullptr || n < 0) return 0;
  int64_t count = n;
  if (n == 0) {
    long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    count = end > here ? end - here : 0;
  }
  if (count == 0) return 0;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kFileChunk]);
  if (!buffer) return -1;
  int64_t requested = 0;
  int32_t appended = 0;
  while (requested < count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(kFileChunk, count - requested));
    const size_t got = std::fread(buffer.get(), 1, chunk, file);
    requested += static_cast<int64_t>(chunk);
    if (got > 0) {
      if (Write(buffer.get(), static_cast<int32_t>(got)) < 0) break;
      appended += static_cast<int32_t>(got);
    }
    if (got < chunk) break;  // the file ended (or failed): nothing more comes
  }
  return appended;
}

int32_t ByteStream::WriteToFile(std::FILE* file, int32_t n) {
  if (file == nullptr || n < 0) return 0;
  int32_t left = Remaining();
  if (n > 0) left = std::min(left, n);
  if (left <= 0) return 0;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kFileChunk]);
  if (!buffer) return 0;
  int32_t written = 0;
  while (left > 0) {
    int32_t chunk;
    {
      SectionLock lock(&section_);
      chunk = std::min({left, kFileChunk, size_ > read_ ? size_ - read_ : 0});
      if (chunk <= 0) break;
      std::memcpy(buffer.get(), data_ + read_, static_cast<size_t>(chunk));
    }
    const size_t accepted = std::fwrite(buffer.get(), 1, static_cast<size_t>(chunk), file);
    Seek(static_cast<int32_t>(accepted), 1);
    written += static_cast<int32_t>(accepted);
    left -= chunk;
    if (accepted < static_cast<size_t>(chunk)) break;
  }
  return written;
}

void ByteStream::SetLittleEndian(int littleEndian) {
  SectionLock lock(&section_);
  littleEndian_ = littleEndian;
}
int ByteStream::GetLittleEndian() const {
  SectionLock lock(&section_);
  return littleEndian_;
}
void ByteStream::SetGrowStep(int32_t step) {
  SectionLock lock(&section_);
  growStep_ = step < 0 ? 0 : step;
}
int32_t ByteStream::GetGrowStep() const {
  SectionLock lock(&section_);
  return growStep_;
}
void ByteStream::SetConsume(int consume) {
  SectionLock lock(&section_);
  consume_ = consume;
}
int ByteStream::GetConsume() const {
  SectionLock lock(&section_);
  return consume_;
}

}  // namespace dicomnet
