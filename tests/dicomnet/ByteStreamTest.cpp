// Byte streams: the constructor variants, growth, the read position and the
// write end, consume mode, typed values, copies and file transfer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <set>
#include <vector>

#include "receiver/dicomnet/ByteOrder.h"
#include "receiver/dicomnet/ByteStream.h"

using dicomnet::ByteStream;
using Kind = ByteStream::Kind;

namespace {

// Copies from the start of the buffer to the write end, whatever the read position is. A stream
// without a buffer gives an empty vector.
std::vector<unsigned char> Bytes(ByteStream& s) {
  unsigned char* p = s.Data();
  return p ? std::vector<unsigned char>(p, p + s.Size()) : std::vector<unsigned char>{};
}

// Multiples of 7 alone would repeat every 256 bytes. The i / 251 term shifts later rounds, so byte
// 256 is 1 where byte 0 is 0, and data copied from a wrong offset is noticed.
std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return v;
}

// A temporary file holding the given bytes, positioned at its start.
struct TempFile {
  // The rewind is also what C requires between writing and reading the same stream.
  explicit TempFile(const std::vector<unsigned char>& content = {}) : f(std::tmpfile()) {
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
  }
  ~TempFile() { std::fclose(f); }
  // Flushes first so that buffered writes are included, then reads from the start whatever the
  // position was. The position is left at the end of the file.
  std::vector<unsigned char> All() {
    std::fflush(f);
    std::rewind(f);
    std::vector<unsigned char> v;
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) v.push_back(static_cast<unsigned char>(c));
    return v;
  }
  std::FILE* f;
};

}  // namespace

TEST(ByteStream, VariantsDifferInByteOrderGrowthAndConsumption) {
  struct Row {
    Kind kind;
    int littleEndian;
    int32_t growStep;
    int consume;
    unsigned char first;  // first byte of WriteUInt16(0x1234)
  };
  // The network kind is the only one to store the high byte first, and the consuming kind the only
  // one to drop what was read. A grow step of 0 means that growth follows the need.
  const Row rows[] = {
      {Kind::kGeneral, 1, 1048576, 0, 0x34},
      {Kind::kFixed, 1, 0, 0, 0x34},
      {Kind::kNetwork, 0, 0, 0, 0x12},
      {Kind::kConsuming, 1, 1048576, 1, 0x34},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    ByteStream s(16, r.kind);
    EXPECT_EQ(s.Capacity(), 16);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.GetLittleEndian(), r.littleEndian);
    EXPECT_EQ(s.GetGrowStep(), r.growStep);
    EXPECT_EQ(s.GetConsume(), r.consume);
    // Two and four bytes fit the 16 allocated, so no row depends on growth here.
    s.WriteUInt16(0x1234).WriteUInt32(0x0A0B0C0D);
    ASSERT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Data()[0], r.first);
    uint16_t a = 0;
    uint32_t b = 0;
    // Reading converts as writing did, so the values come back the same in both byte orders.
    s.ReadUInt16(a).ReadUInt32(b);
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, 0x0A0B0C0Du);
  }
  ByteStream none;
  EXPECT_EQ(none.Capacity(), 0);
  EXPECT_EQ(none.Data(), nullptr);
}

TEST(ByteStream, GrowthAllocatesByStepOrByNeedAndDoublesWhenCollecting) {
  const std::vector<unsigned char> ten = Pattern(10);
  ByteStream general;
  // A write of nothing must not allocate.
  EXPECT_EQ(general.Write(ten.data(), 0), 0);
  EXPECT_EQ(general.Data(), nullptr);
  EXPECT_EQ(general.Write(ten.data(), 10), 10);
  // The general kind allocates a whole step, even for 10 bytes.
  EXPECT_EQ(general.Capacity(), 1048576);

  for (Kind k : {Kind::kNetwork, Kind::kFixed}) {
    ByteStream s(0, k);
    EXPECT_EQ(s.Write(ten.data(), 10), 10);
    EXPECT_EQ(s.Capacity(), 10) << "the first write allocates exactly the need";
    // 10 + 3 = 13 bytes no longer fit in 10, so the capacity goes to 20 and the old bytes must
    // survive the move.
    EXPECT_EQ(s.Write(ten.data(), 3), 3);
    EXPECT_EQ(s.Capacity(), 20) << "a stream holding data doubles";
    EXPECT_EQ(Bytes(s), std::vector<unsigned char>({0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 0, 7, 14}));
  }

  // A data set collected in 16 KiB chunks is moved a few times, not once per chunk.
  ByteStream collected(0, Kind::kNetwork);
  const std::vector<unsigned char> chunk = Pattern(16384);
  std::set<int32_t> capacities;
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(collected.Write(chunk.data(), 16384), 16384);
    capacities.insert(collected.Capacity());
  }
  EXPECT_EQ(collected.Size(), 4194304);
  // Doubling from 16384 to 4194304 passes through nine capacities, 2^14 to 2^22.
  EXPECT_LE(capacities.size(), 9u);
  EXPECT_EQ(std::memcmp(collected.Data() + 16384 * 255, chunk.data(), chunk.size()), 0);
}

TEST(ByteStream, ReserveGrowsAsWriteWouldAndSwapExchangesWithoutCopying) {
  const std::vector<unsigned char> ten = Pattern(10);
  ByteStream s(0, Kind::kNetwork);
  ASSERT_EQ(s.Write(ten.data(), 10), 10);
  // Returns 1 on success. Only the capacity changes; the size stays at 10 until SetSize moves it.
  ASSERT_EQ(s.Reserve(3), 1);
  EXPECT_EQ(s.Capacity(), 20) << "the growth of a write of 3";
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Reserve(-1), -1);
  // The 10 bytes held plus INT32_MAX would pass the int32_t limit, so the request is refused and
  // the buffer kept.
  EXPECT_EQ(s.Reserve(INT32_MAX), -1);
  EXPECT_EQ(s.Capacity(), 20);
  // Filled through the reserved room.
  ASSERT_TRUE(s.SetSize(13, 0));
  // Data is fetched after Reserve, since growing may have moved the buffer.
  std::memcpy(s.Data() + 10, ten.data(), 3);

  ByteStream other(4, Kind::kFixed);
  other.WriteUInt16(0x0102);
  unsigned char* const mine = s.Data();
  unsigned char* const theirs = other.Data();
  s.Swap(other);
  // The buffers trade owners at the same addresses, so nothing was copied.
  EXPECT_EQ(s.Data(), theirs);
  EXPECT_EQ(other.Data(), mine);
  EXPECT_EQ(Bytes(other), std::vector<unsigned char>({0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 0, 7, 14}));
  EXPECT_EQ(Bytes(s), std::vector<unsigned char>({0x02, 0x01})) << "little endian came along";
  EXPECT_EQ(other.GetLittleEndian(), 0) << "so did the network byte order";
  // Swapping with itself must not lose the buffer.
  s.Swap(s);
  EXPECT_EQ(s.Size(), 2);
}

TEST(ByteStream, WritesThatWouldReachTwoGibibytesFailAndChangeNothing) {
  unsigned char one = 0x5A;
  ByteStream s(0, Kind::kNetwork);
  // The exact first allocation leaves the stream full, so an accepted write would have to grow it;
  // the unchanged capacity below shows that none did.
  ASSERT_EQ(s.Write(&one, 1), 1);
  // The count alone is refused; the source bytes are never touched.
  EXPECT_EQ(s.Write(&one, INT32_MAX), -1);
  EXPECT_EQ(s.Write(&one, -5), -1);
  EXPECT_EQ(s.Size(), 1);
  EXPECT_EQ(s.Capacity(), 1);
  EXPECT_EQ(s.Data()[0], 0x5A);
}

TEST(ByteStream, ReadReportsNothingUnreadAsFailure) {
  ByteStream s;
  unsigned char out[8] = {};
  EXPECT_EQ(s.Read(out, 4), -1) << "no buffer";
  const unsigned char in[3] = {1, 2, 3};
  s.Write(in, 3);
  // A short read is no failure: 3 of the 8 bytes asked for are returned. Only a read that finds
  // nothing gives -1.
  EXPECT_EQ(s.Read(out, 8), 3);
  EXPECT_EQ(s.Read(out, 1), -1) << "nothing unread";
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(s.ReadPointer(), nullptr);
}

TEST(ByteStream, SeekAndSetSizeOriginsAndRefusals) {
  ByteStream s(32, Kind::kFixed);
  const std::vector<unsigned char> p = Pattern(20);
  s.Write(p.data(), 20);
  // Both loops first set start from origin 0, then apply offset from origin. A refused call must
  // leave the value alone, so after equals start in those rows.
  struct Row {
    int32_t start, offset;
    int origin;
    bool ok;
    int32_t after;
  };
  // Origin 0 counts from the beginning, 1 from the current position and 2 from the write end: -4
  // from 20 gives 16. Position 20, just behind the last byte, is allowed and 21 is not. An unknown
  // origin goes to 0 and succeeds.
  const Row seeks[] = {
      {5, 20, 0, true, 20},  {5, 21, 0, false, 5}, {5, -1, 0, false, 5}, {5, 3, 1, true, 8},
      {5, -6, 1, false, 5},  {5, -4, 2, true, 16}, {5, 1, 2, false, 5},  {5, 9, 3, true, 0},
  };
  for (const Row& r : seeks) {
    SCOPED_TRACE(testing::Message() << r.offset << " from " << r.origin);
    ASSERT_TRUE(s.Seek(r.start, 0));
    EXPECT_EQ(s.Seek(r.offset, r.origin), r.ok);
    EXPECT_EQ(s.ReadPosition(), r.after);
  }
  // The limit here is the capacity of 32, not the bytes written. Origins 1 and 2 both count from
  // the current size: 20 - 4 = 16 and 20 + 4 = 24. An unknown origin empties the stream whatever
  // the offset.
  const Row sizes[] = {
      {20, 32, 0, true, 32}, {20, 33, 0, false, 20}, {20, -1, 0, false, 20},
      {20, -4, 1, true, 16}, {20, 4, 2, true, 24},   {20, 7, 9, true, 0},
  };
  for (const Row& r : sizes) {
    SCOPED_TRACE(testing::Message() << r.offset << " size origin " << r.origin);
    ASSERT_TRUE(s.SetSize(r.start, 0));
    EXPECT_EQ(s.SetSize(r.offset, r.origin), r.ok);
    EXPECT_EQ(s.Size(), r.after);
  }
}

TEST(ByteStream, LengthFieldRewrittenBehindTheWriteEnd) {
  // A PDU builder writes a placeholder length, the body, then steps back.
  ByteStream s(64, Kind::kNetwork);
  s.WriteUInt8(0x04).WriteUInt32(0);
  const unsigned char body[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  s.Write(body, 6);
  const int32_t end = s.Size();
  // Moves the write end back to just behind the type byte. The next write covers bytes 1 to 4 and
  // leaves the body where it is.
  ASSERT_TRUE(s.SetSize(1, 0));
  // The size was 1 + 4 + 6 = 11, and the length does not count the 5 header bytes, so 6 is stored.
  s.WriteUInt32(static_cast<uint32_t>(end - 5));
  // Without this the stream would end at byte 5 and the body would be cut off.
  ASSERT_TRUE(s.SetSize(end, 0));
  EXPECT_EQ(Bytes(s), std::vector<unsigned char>({0x04, 0, 0, 0, 6, 'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST(ByteStream, ConsumingStreamReusesItsBufferAndDropsReadBytes) {
  ByteStream s(8, Kind::kConsuming);
  const std::vector<unsigned char> p = Pattern(8);
  s.Write(p.data(), 8);
  unsigned char out[8];
  ASSERT_EQ(s.Read(out, 3), 3);
  // Three bytes have been read, and in consume mode they are gone: neither the read position nor
  // the size may go back below 3.
  EXPECT_FALSE(s.Seek(2, 0)) << "before the read position";
  EXPECT_FALSE(s.SetSize(2, 0));
  EXPECT_TRUE(s.Seek(4, 0));
  ASSERT_EQ(s.Read(out, 8), 4);
  EXPECT_EQ(s.Size(), 0) << "read to its end, the stream starts again at 0";
  EXPECT_EQ(s.ReadPosition(), 0);
  EXPECT_EQ(s.Capacity(), 8);
  const unsigned char more[3] = {0xA1, 0xA2, 0xA3};
  s.Write(more, 3);
  EXPECT_EQ(s.Data()[0], 0xA1);

  // Growing keeps only the unread bytes.
  ByteStream c(8, Kind::kConsuming);
  c.Write(p.data(), 8);
  // Two bytes stay unread. Adding 3 to the 8 in the buffer does not fit, so the stream must make
  // room; it moves the two to the front and ends with 5 bytes.
  ASSERT_EQ(c.Read(out, 6), 6);
  c.Write(more, 3);
  EXPECT_EQ(c.ReadPosition(), 0);
  EXPECT_EQ(Bytes(c), std::vector<unsigned char>({p[6], p[7], 0xA1, 0xA2, 0xA3}));
}

TEST(ByteStream, TypedReadsFollowTheByteOrderAndZeroFillShortReads) {
  const unsigned char bytes[4] = {0x00, 0x00, 0x40, 0x00};
  ByteStream net(0, Kind::kNetwork);
  net.Write(bytes, 4);
  uint32_t v = 0;
  net.ReadUInt32(v);
  EXPECT_EQ(v, 16384u);

  const unsigned char two[2] = {0x12, 0x34};
  ByteStream shortNet(0, Kind::kNetwork);
  shortNet.Write(two, 2);
  // Preset to all ones, so a byte the short read failed to clear would show in the result.
  v = 0xFFFFFFFF;
  shortNet.ReadUInt32(v);
  // The missing bytes count as zeros behind the two present, which are the high ones in network
  // order. In little endian the same two are the low ones, giving 0x3412.
  EXPECT_EQ(v, 0x12340000u);
  uint16_t w = 0xFFFF;
  shortNet.ReadUInt16(w);
  EXPECT_EQ(w, 0) << "nothing left";

  ByteStream shortLe(0, Kind::kFixed);
  shortLe.Write(two, 2);
  v = 0xFFFFFFFF;
  shortLe.ReadUInt32(v);
  EXPECT_EQ(v, 0x3412u);

  const unsigned char neg[6] = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD};
  ByteStream signedNet(0, Kind::kNetwork);
  signedNet.Write(neg, 6);
  int16_t a = 0;
  int32_t b = 0;
  // The same calls also take signed variables: FF FE reads as -2 and FF FF FF FD as -3.
  signedNet.ReadUInt16(a).ReadUInt32(b);
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, -3);
}

TEST(ByteStream, CopiesTakeTheWholeBufferAndEveryField) {
  ByteStream s(16, Kind::kNetwork);
  const std::vector<unsigned char> p = Pattern(12);
  s.Write(p.data(), 12);
  s.SetSize(4, 0);  // bytes 4..11 lie beyond the size but stay in the buffer
  s.Seek(2, 0);

  ByteStream copy(s);
  // Starts with another kind, capacity and content, so a field that Assign left out would keep a
  // wrong value.
  ByteStream assigned(100, Kind::kConsuming);
  assigned.Write(p.data(), 5);
  assigned.Assign(s);
  ByteStream byOperator;
  byOperator = s;
  for (ByteStream* c : {&copy, &assigned, &byOperator}) {
    EXPECT_NE(c->Data(), s.Data());
    EXPECT_EQ(c->Capacity(), 16);
    EXPECT_EQ(c->Size(), 4);
    EXPECT_EQ(c->ReadPosition(), 2);
    EXPECT_EQ(c->GetLittleEndian(), 0);
    EXPECT_EQ(c->GetGrowStep(), 0);
    EXPECT_EQ(c->GetConsume(), 0);
    // Raising the size again uncovers bytes 4 to 11, which match only if the copy took the whole
    // buffer and not just the 4 bytes in use.
    ASSERT_TRUE(c->SetSize(12, 0));
    EXPECT_EQ(Bytes(*c), p);
  }
  // A change in the source must not reach the copy, which has its own buffer.
  s.Data()[0] = 0xEE;
  EXPECT_EQ(copy.Data()[0], p[0]);

  // Assigning a stream to itself must keep its content; the size is still 12 from the loop.
  assigned.Assign(assigned);
  EXPECT_EQ(Bytes(assigned), p);
}

TEST(ByteStream, FileTransferInChunks) {
  const std::vector<unsigned char> content = Pattern(200000);
  {
    TempFile file(content);
    std::fseek(file.f, 1000, SEEK_SET);
    // A count of 0 takes everything from the file's current position: 200000 - 1000 bytes.
    ByteStream rest(file.f, 0);
    EXPECT_EQ(rest.Size(), 199000) << "all remaining bytes";
    EXPECT_EQ(rest.GetGrowStep(), 0);
    EXPECT_EQ(std::memcmp(rest.Data(), content.data() + 1000, 199000), 0);
    EXPECT_EQ(std::ftell(file.f), 200000);
  }
  {
    TempFile file(content);
    ByteStream s(0, Kind::kFixed);
    const unsigned char head[2] = {9, 9};
    s.Write(head, 2);
    EXPECT_EQ(s.AppendFile(file.f, 70000), 70000);
    // Only 130000 of the 200000 bytes asked for are left, and the return value reports what was
    // appended.
    EXPECT_EQ(s.AppendFile(file.f, 200000), 130000) << "the file ends first";
    ASSERT_EQ(s.Size(), 200002);
    EXPECT_EQ(std::memcmp(s.Data() + 2, content.data(), content.size()), 0);

    TempFile out;
    // Skips the two head bytes, so the output should equal the file's content. Writing starts at
    // the read position and moves it on, to 2 + 100000 after the first call.
    s.Seek(2, 0);
    EXPECT_EQ(s.WriteToFile(out.f, 100000), 100000);
    EXPECT_EQ(s.ReadPosition(), 100002);
    EXPECT_EQ(s.WriteToFile(out.f, 0), 100000) << "all unread bytes";
    EXPECT_EQ(s.WriteToFile(out.f, 0), 0) << "nothing unread";
    EXPECT_EQ(out.All(), content);
  }
  // Without a file, the number is the capacity to allocate and nothing is read.
  ByteStream noFile(nullptr, 12);
  EXPECT_EQ(noFile.Capacity(), 12);
  EXPECT_EQ(noFile.Size(), 0);
}

TEST(ByteOrder, SwapsAndUnalignedLoads) {
  // The leading byte puts the values at odd addresses, where a plain pointer cast would be an
  // unaligned access. Eleven bytes just hold the 8-byte double stored at offset 3.
  unsigned char raw[11] = {0xAA, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0};
  // The loads take the bytes in little-endian order: 01 02 becomes 0x0201.
  EXPECT_EQ(dicomnet::LoadUInt16(raw + 1), 0x0201);
  EXPECT_EQ(dicomnet::LoadUInt32(raw + 1), 0x04030201u);
  const double d = -1.5;
  const float f = 0.25f;
  std::memcpy(raw + 3, &d, 8);
  EXPECT_EQ(dicomnet::LoadFloat64(raw + 3), -1.5);
  std::memcpy(raw + 1, &f, 4);
  EXPECT_EQ(dicomnet::LoadFloat32(raw + 1), 0.25f);
  const int32_t m = -7;
  std::memcpy(raw + 5, &m, 4);
  EXPECT_EQ(dicomnet::LoadInt32(raw + 5), -7);

  uint16_t a = 0x1234;
  // Reverses the bytes in place; the second argument is the width of the value in bytes.
  dicomnet::SwapBytes(&a, 2);
  EXPECT_EQ(a, 0x3412);
  uint32_t b = 0x01020304;
  dicomnet::SwapBytes(&b, 4);
  EXPECT_EQ(b, 0x04030201u);
  uint64_t c = 0x0102030405060708ull;
  dicomnet::SwapBytes(&c, 8);
  EXPECT_EQ(c, 0x0807060504030201ull);
}
