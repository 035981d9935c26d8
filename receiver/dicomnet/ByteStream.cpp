/*
 * Keeps a growable byte buffer in which writes append at m_size and reads advance m_read, with
 * typed access in either byte order and transfer to and from C files. Write, and through it the
 * typed writers and AppendFile, gets its room from Grow, which may move the buffer. In consuming
 * mode, bytes already read may be dropped, which limits how far Seek and SetSize can go back.
 * Public methods lock the stream's section and call each other while holding it, so the section
 * must be re-enterable by its owner.
 */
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
  // malloc(0) may return null or a pointer; returning null here lets m_data == nullptr stand for
  // "no buffer" throughout.
  if (n <= 0) return nullptr;
  return static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
}

}  // namespace

// A grow step of 0 does not forbid growth, not even for kFixed: Grow then doubles the capacity
// instead of adding a step.
ByteStream::ByteStream(int32_t capacity, Kind kind) {
  switch (kind) {
    case Kind::kGeneral: break;
    case Kind::kFixed: m_grow_step = 0; break;
    case Kind::kNetwork: m_grow_step = 0; m_little_endian = 0; break;
    case Kind::kConsuming: m_consume = 1; break;
  }
  Allocate(capacity);
}

// With a file, n goes to AppendFile, where 0 means the rest of the file; without one, n is just
// the capacity to allocate.
ByteStream::ByteStream(std::FILE* file, int32_t n) : m_grow_step(0) {
  if (file == nullptr) {
    Allocate(n);
    return;
  }
  AppendFile(file, n);
}

ByteStream::ByteStream(const ByteStream& other) {
  SectionLock lock(&other.m_section);
  CopyFrom(other);
}

ByteStream& ByteStream::operator=(const ByteStream& other) {
  Assign(other);
  return *this;
}

ByteStream::~ByteStream() { std::free(m_data); }

// The caller holds the section of other, which must not be this stream, as the own buffer is freed
// first. The whole capacity is copied, not just m_size bytes, so data placed through WritePointer
// but not yet counted by SetSize comes along. If the allocation fails, the stream ends up empty
// but still takes over the modes.
void ByteStream::CopyFrom(const ByteStream& other) {
  std::free(m_data);
  m_data = AllocateBytes(other.m_capacity);
  m_capacity = m_data ? other.m_capacity : 0;
  if (m_data) std::memcpy(m_data, other.m_data, static_cast<size_t>(m_capacity));
  m_size = m_data ? other.m_size : 0;
  m_read = m_data ? other.m_read : 0;
  m_little_endian = other.m_little_endian;
  m_grow_step = other.m_grow_step;
  m_consume = other.m_consume;
}

void ByteStream::Assign(const ByteStream& other) {
  // Without this test, Clear would free the very bytes that are to be copied.
  if (&other == this) return;
  // Both sections, always in the same order, so two streams assigned to each
  // other from two threads cannot deadlock.
  const ByteStream* a = this < &other ? this : &other;
  const ByteStream* b = this < &other ? &other : this;
  SectionLock la(&a->m_section);
  SectionLock lb(&b->m_section);
  Clear();
  CopyFrom(other);
}

// bytes must not point into this stream's own buffer, since Grow may free or move it before the
// copy.
int32_t ByteStream::Write(const void* bytes, int32_t n) {
  if (n < 0) return -1;
  if (n == 0) return 0;
  SectionLock lock(&m_section);
  if (!Grow(static_cast<int64_t>(m_size) + n)) return -1;
  // The target is worked out only after Grow, which can change m_data and, in consuming mode,
  // lower m_size.
  std::memcpy(m_data + m_size, bytes, static_cast<size_t>(n));
  m_size += n;
  return n;
}

int32_t ByteStream::Reserve(int32_t n) {
  if (n < 0) return -1;
  SectionLock lock(&m_section);
  return Grow(static_cast<int64_t>(m_size) + n) ? 1 : -1;
}

// Ensures a capacity of at least needed bytes; on failure the old buffer and positions stay as
// they were. With 100 bytes in a capacity of 100 and 101 needed, a step of 4096 gives 4196 and a
// step of 0 gives 200. While the stream is empty, a step of 0 allocates just what is needed.
bool ByteStream::Grow(int64_t needed) {
  if (needed > INT32_MAX) return false;
  if (m_data == nullptr || m_capacity < needed) {
    int64_t grown = std::max<int64_t>(needed, static_cast<int64_t>(m_size) + m_grow_step);
    if (m_grow_step == 0 && m_size > 0) grown = std::max<int64_t>(grown, 2 * static_cast<int64_t>(m_capacity));
    grown = std::min<int64_t>(grown, INT32_MAX);
    unsigned char* fresh;
    if (m_consume) {
      // Bytes before the read position are dead: only the unread ones move.
      fresh = AllocateBytes(grown);
      if (fresh == nullptr) return false;
      if (m_size > m_read) std::memcpy(fresh, m_data + m_read, static_cast<size_t>(m_size - m_read));
      // The unread bytes now start at 0: size 1000 with read position 900 becomes size 100 with
      // read position 0.
      m_size -= m_read;
      m_read = 0;
      std::free(m_data);
    } else {
      fresh = static_cast<unsigned char*>(std::realloc(m_data, static_cast<size_t>(grown)));
      // A failed realloc leaves the old block valid, so m_data must not be overwritten before this
      // test.
      if (fresh == nullptr) return false;
    }
    m_data = fresh;
    m_capacity = static_cast<int32_t>(grown);
  }
  return true;
}

// Returns -1 both for a negative n and when nothing is left to read; a short count means the end
// was reached.
int32_t ByteStream::Read(void* out, int32_t n) {
  if (n < 0) return -1;
  SectionLock lock(&m_section);
  if (m_data == nullptr || m_size <= m_read) return -1;
  int32_t count = std::min(n, m_size - m_read);
  std::memcpy(out, m_data + m_read, static_cast<size_t>(count));
  m_read += count;
  // Once everything is read, the next write can start at the front again without Grow.
  if (m_consume && m_read == m_size) m_read = m_size = 0;
  return count;
}

// Origin 0 counts from the start, 1 from the read position, 2 from the end of the data; another
// value goes to 0. A target outside the data is refused and moves nothing. A consuming stream
// cannot go back, because Grow may have dropped those bytes.
bool ByteStream::Seek(int32_t offset, int origin) {
  SectionLock lock(&m_section);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(m_read) + offset; break;
    case 2: target = static_cast<int64_t>(m_size) + offset; break;
    default: target = 0; break;
  }
  if (target < 0 || target > m_size || (m_consume && target < m_read)) return false;
  m_read = static_cast<int32_t>(target);
  return true;
}

// Counts bytes that were filled in through WritePointer: at size 100, SetSize(50, 1) makes it 150.
// Origins 1 and 2 both start from the current size. The limit is the capacity, as this never grows
// the buffer. Outside consuming mode the size may fall below the read position, which the readers
// treat as nothing left.
bool ByteStream::SetSize(int32_t offset, int origin) {
  SectionLock lock(&m_section);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1:
    case 2: target = static_cast<int64_t>(m_size) + offset; break;
    default: target = 0; break;
  }
  if (target < 0 || target > m_capacity || (m_consume && target < m_read)) return false;
  m_size = static_cast<int32_t>(target);
  return true;
}

// Drops the old content. A size of 0 or less, or a failed malloc, leaves no buffer and a capacity
// of 0.
void ByteStream::Allocate(int32_t n) {
  SectionLock lock(&m_section);
  std::free(m_data);
  m_data = AllocateBytes(n);
  m_capacity = m_data ? n : 0;
  m_size = m_read = 0;
}

void ByteStream::Clear() {
  SectionLock lock(&m_section);
  std::free(m_data);
  m_data = nullptr;
  m_capacity = m_size = m_read = 0;
}

// Unlike Clear, this keeps the buffer, so refilling up to the same capacity needs no allocation.
void ByteStream::Reset() {
  SectionLock lock(&m_section);
  m_size = m_read = 0;
}

// Exchanges the buffers by pointer, copying no data; the modes move with them, while each section
// stays with its own object.
void ByteStream::Swap(ByteStream& other) {
  if (&other == this) return;
  // Always the lower address first: two swaps never wait for each other.
  const bool thisFirst = std::less<const void*>()(this, &other);
  SectionLock lock(thisFirst ? &m_section : &other.m_section);
  SectionLock otherLock(thisFirst ? &other.m_section : &m_section);
  std::swap(m_data, other.m_data);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_size, other.m_size);
  std::swap(m_read, other.m_read);
  std::swap(m_little_endian, other.m_little_endian);
  std::swap(m_grow_step, other.m_grow_step);
  std::swap(m_consume, other.m_consume);
}

// The section covers only the fetch. This pointer, like those of ReadPointer and WritePointer, is
// void once the buffer is grown, cleared, reallocated or swapped.
unsigned char* ByteStream::Data() {
  SectionLock lock(&m_section);
  return m_data;
}

unsigned char* ByteStream::ReadPointer() {
  SectionLock lock(&m_section);
  if (m_data == nullptr || m_size <= m_read) return nullptr;
  return m_data + m_read;
}

// Null when the buffer is full or absent, so Reserve has to come first. The room behind the
// pointer is Capacity() minus Size().
unsigned char* ByteStream::WritePointer() {
  SectionLock lock(&m_section);
  if (m_data == nullptr || m_size >= m_capacity) return nullptr;
  return m_data + m_size;
}

int32_t ByteStream::Size() const {
  SectionLock lock(&m_section);
  return m_size;
}

int32_t ByteStream::Capacity() const {
  SectionLock lock(&m_section);
  return m_capacity;
}

int32_t ByteStream::Remaining() const {
  SectionLock lock(&m_section);
  return m_size > m_read ? m_size - m_read : 0;
}

int32_t ByteStream::ReadPosition() const {
  SectionLock lock(&m_section);
  return m_read;
}

ByteStream& ByteStream::WriteUInt8(uint8_t v) {
  Write(&v, 1);
  return *this;
}

ByteStream& ByteStream::WriteUInt16(uint16_t v) {
  // Held across both steps so that the byte order cannot change, nor another write slip in,
  // between the swap and the append.
  SectionLock lock(&m_section);
  // In big-endian mode 0x0102, stored as 02 01 in memory, goes out as 01 02.
  if (!m_little_endian) SwapBytes(&v, 2);
  Write(&v, 2);
  return *this;
}

ByteStream& ByteStream::WriteUInt32(uint32_t v) {
  SectionLock lock(&m_section);
  if (!m_little_endian) SwapBytes(&v, 4);
  Write(&v, 4);
  return *this;
}

// n may be at most 4, the size of the local buffer. v is always written: missing bytes count as
// zeros, so with nothing left it becomes 0 and the result is -1. When 01 02 03 are the last bytes
// of a 4-byte read, little-endian gives 0x00030201 and big-endian 0x01020300.
int32_t ByteStream::ReadTyped(void* v, int32_t n) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  SectionLock lock(&m_section);
  int32_t got = Read(bytes, n);
  if (!m_little_endian) SwapBytes(bytes, static_cast<size_t>(n));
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

// Reads n bytes from the file's current position, or for n = 0 all that remains. Returns the count
// appended, which is short when the file ends or Write fails, and -1 when the chunk buffer cannot
// be allocated.
int32_t ByteStream::AppendFile(std::FILE* file, int32_t n) {
  if (file == nullptr || n < 0) return 0;
  int64_t count = n;
  if (n == 0) {
    long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(file);
    // Measuring moved the file position to the end; reading has to start where the caller left it.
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
  // Taken once at the start, so bytes appended while the file is being written wait for the next
  // call.
  int32_t left = Remaining();
  if (n > 0) left = std::min(left, n);
  if (left <= 0) return 0;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kFileChunk]);
  if (!buffer) return 0;
  int32_t written = 0;
  while (left > 0) {
    int32_t chunk;
    {
      // Held only for the copy, so a slow fwrite does not block a thread that appends. The room is
      // measured again for each chunk because the positions may have changed meanwhile.
      SectionLock lock(&m_section);
      chunk = std::min({left, kFileChunk, m_size > m_read ? m_size - m_read : 0});
      if (chunk <= 0) break;
      std::memcpy(buffer.get(), m_data + m_read, static_cast<size_t>(chunk));
    }
    const size_t accepted = std::fwrite(buffer.get(), 1, static_cast<size_t>(chunk), file);
    // Advances only by what the file accepted, so bytes it refused stay unread in the stream.
    Seek(static_cast<int32_t>(accepted), 1);
    written += static_cast<int32_t>(accepted);
    left -= chunk;
    if (accepted < static_cast<size_t>(chunk)) break;
  }
  return written;
}

// Affects later typed reads and writes only; bytes already stored are not swapped.
void ByteStream::SetLittleEndian(int littleEndian) {
  SectionLock lock(&m_section);
  m_little_endian = littleEndian;
}
int ByteStream::GetLittleEndian() const {
  SectionLock lock(&m_section);
  return m_little_endian;
}
void ByteStream::SetGrowStep(int32_t step) {
  SectionLock lock(&m_section);
  // A negative step counts as 0, which selects doubling in Grow.
  m_grow_step = step < 0 ? 0 : step;
}
int32_t ByteStream::GetGrowStep() const {
  SectionLock lock(&m_section);
  return m_grow_step;
}
// Moves nothing by itself; the mode shows at the next Read, Grow, Seek or SetSize.
void ByteStream::SetConsume(int consume) {
  SectionLock lock(&m_section);
  m_consume = consume;
}
int ByteStream::GetConsume() const {
  SectionLock lock(&m_section);
  return m_consume;
}

}  // namespace dicomnet
