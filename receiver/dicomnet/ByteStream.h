// The growable, lock-protected byte buffer in which every PDU is built and
// cut, every data set encoded and decoded and every received data set
// collected and written to its file. It has a read position, a write end
// (the size) and a byte-order flag for its typed reads and writes.
//
// Sizes, positions and counts are signed 32-bit: a stream holds less than
// 2 GiB, and a write that would reach 2 GiB fails with -1 and changes nothing.
// Every operation holds the stream's own section while it runs; a sequence of
// operations is not atomic as a whole.
#pragma once
#include <cstdint>
#include <cstdio>

#include "receiver/dicomnet/SectionLock.h"

namespace dicomnet {

class ByteStream {
 public:
  static constexpr int32_t kDefaultGrowStep = 1048576;
  static constexpr int32_t kFileChunk = 65536;

  // The constructor variants. All start empty (size 0, read position 0);
  // a capacity n allocates exactly n bytes (none for 0).
  enum class Kind {
    kGeneral,    // little endian, grows by at least 1 MB: temporary streams
    kFixed,      // little endian, grows to the need: the data-set codec
    kNetwork,    // big endian, grows to the need: every PDU
    kConsuming,  // little endian, grows by 1 MB, read bytes are dead
  };

  explicit ByteStream(int32_t capacity = 0, Kind kind = Kind::kGeneral);
  // From a file: the next n bytes of an open file from its current position
  // (all remaining bytes when n is 0), little endian, grow step 0. Without a
  // file: empty with capacity n.
  ByteStream(std::FILE* file, int32_t n);
  // Copies every field and the whole allocated buffer (capacity bytes).
  ByteStream(const ByteStream& other);
  ByteStream& operator=(const ByteStream& other);
  ~ByteStream();

  // Appends n bytes at the write end: n, 0 for n = 0 (nothing allocated),
  // -1 when the buffer cannot grow (stream unchanged). A stream without a
  // grow step that already holds data grows to at least twice its capacity,
  // so data collected chunk by chunk is not copied again for every chunk.
  int32_t Write(const void* bytes, int32_t n);
  // Makes room for n more bytes at the write end as Write would (1), so the
  // caller can fill them through WritePointer and SetSize; -1 when the
  // buffer cannot grow.
  int32_t Reserve(int32_t n);
  // Copies min(n, unread) bytes from the read position and advances it;
  // -1 when there is no buffer or nothing unread.
  int32_t Read(void* out, int32_t n);
  // Origin 0 from the start, 1 from the read position, 2 from the size; any
  // other origin means position 0. Refused (false, nothing changed) when the
  // target is negative, beyond the size, or, consuming, before the read position.
  bool Seek(int32_t offset, int origin);
  // Sets the write end: origin 0 absolute, 1 and 2 relative to the size, any
  // other origin 0. Refused when negative, above the capacity or, consuming,
  // before the read position. Bytes beyond a lowered size stay in the buffer.
  bool SetSize(int32_t offset, int origin);
  // Frees the buffer and allocates n bytes (none for n <= 0); size and read
  // position 0.
  void Allocate(int32_t n);
  // Frees the buffer; capacity, size and read position 0.
  void Clear();
  // Size and read position 0; the buffer is kept.
  void Reset();
  // Becomes a copy of other (whole buffer, every field).
  void Assign(const ByteStream& other);
  // Exchanges buffers and every field with other, copying nothing; both
  // sections are held, the one at the lower address first.
  void Swap(ByteStream& other);

  unsigned char* Data();
  // The read position's address; null without a buffer or with nothing unread.
  unsigned char* ReadPointer();
  // The write end's address; null without a buffer or without free room.
  unsigned char* WritePointer();
  int32_t Size() const;
  int32_t Capacity() const;
  int32_t Remaining() const;
  bool AtEnd() const { return Remaining() == 0; }
  int32_t ReadPosition() const;

  // Typed values in the stream's byte order. A read that finds fewer bytes
  // than the value needs zero-fills the missing ones.
  ByteStream& WriteUInt8(uint8_t v);
  ByteStream& WriteUInt16(uint16_t v);
  ByteStream& WriteUInt32(uint32_t v);
  ByteStream& ReadUInt8(uint8_t& v);
  ByteStream& ReadUInt16(uint16_t& v);
  ByteStream& ReadUInt16(int16_t& v);
  ByteStream& ReadUInt32(uint32_t& v);
  ByteStream& ReadUInt32(int32_t& v);

  // Appends the next n bytes of the file (all remaining bytes when n is 0),
  // in chunks of 64 KiB; returns the bytes appended, -1 when the transfer
  // buffer cannot be allocated. The file is read outside the section.
  int32_t AppendFile(std::FILE* file, int32_t n);
  // Writes n unread bytes (all when n is 0) from the read position to the
  // file in chunks of 64 KiB and advances the read position by what the file
  // accepted; returns that count, 0 when nothing is unread.
  int32_t WriteToFile(std::FILE* file, int32_t n);

  void SetLittleEndian(int littleEndian);
  int GetLittleEndian() const;
  void SetGrowStep(int32_t step);
  int32_t GetGrowStep() const;
  void SetConsume(int consume);
  int GetConsume() const;

 private:
  void CopyFrom(const ByteStream& other);
  // Capacity for `needed` bytes (the growth rules of Write); section held.
  bool Grow(int64_t needed);
  int32_t ReadTyped(void* v, int32_t n);

  unsigned char* m_data = nullptr;
  int32_t m_capacity = 0;
  int32_t m_size = 0;
  int32_t m_read = 0;
  int m_little_endian = 1;
  int32_t m_grow_step = kDefaultGrowStep;
  int m_consume = 0;
  mutable CriticalSection m_section;
};

}  // namespace dicomnet
