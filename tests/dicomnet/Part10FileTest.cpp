// The stored file's header byte for byte, and the reader's three data starts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "DicomBytes.h"
#include "platform/sys/path_boundary.h"
#include "receiver/dicomnet/Part10File.h"

using namespace dicomnet;
using fixture::Bytes;

namespace {

// WritePart10Header is checked on its own first: HeaderFor runs it over an in-memory data set and
// returns the header bytes, which the tests compare with ones put together from Preamble,
// GroupLength, kVersion and Uid. ReadPart10File is then given files written into a TempDir, with
// the data starting at byte 132, 256 or 0. The last test joins the two, putting a generated header
// in front of its data set and reading the result back. The group lengths are spelled out as sums
// so that each element's share can be followed.
std::string HeaderFor(const std::string& dataSet, const std::string& ts, int build = 1, int keep = 0,
                      ByteStream* keepStream = nullptr) {
  ByteStream in = fixture::StreamOf(dataSet);
  ByteStream out(0, ByteStream::Kind::kFixed);
  // Leaves the read position halfway, at 5 for a 10-byte set, so that both reading from the start
  // and rewinding afterwards are put to the test.
  in.Seek(static_cast<int32_t>(dataSet.size() / 2), 0);
  WritePart10Header(in, ts, out, build, keep);
  EXPECT_EQ(in.ReadPosition(), 0) << "the data set's read position is back at its start";
  EXPECT_EQ(out.ReadPosition(), 0);
  if (keepStream) *keepStream = in;
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Size()));
}

// A UID padded with a NUL to an even length.
std::string Padded(std::string uid) {
  if (uid.size() % 2 != 0) uid += '\0';
  return uid;
}

// 132 bytes, which is also the first data start that the reader has to find.
std::string Preamble() { return std::string(128, '\0') + "DICM"; }

std::string Uid(uint16_t element, const std::string& padded) {
  return Bytes().Ex(0x0002, element, "UI", padded).b;
}

// An element of 12 bytes that n does not include; n counts what follows it in group 0002.
std::string GroupLength(uint32_t n) { return Bytes().Ex(0x0002, 0x0000, "UL", Bytes().U32(n).b).b; }

// The length is given because the literal contains NULs. These 14 bytes are the first term in the
// group lengths below.
const std::string kVersion = std::string("\x02\x00\x01\x00OB\x00\x00\x02\x00\x00\x00\x00\x01", 14);

struct TempDir {
  TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable buffer and not a literal.
    std::string t = "/tmp/dicomnet-XXXXXX";
    root = ::mkdtemp(t.data());
  }
  ~TempDir() { std::system(("rm -rf '" + root + "'").c_str()); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Writing the same name again replaces the old contents.
    std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    return plat::FromSystemPath(root + "/" + name);
  }
  // Held as a system path. A caller that builds a path from it has to convert it, as Write does.
  std::string root;
};

}  // namespace

TEST(Part10Header, GoldenBytes) {
  // An odd length is needed here, to show the NUL that brings it to 28.
  const std::string sopClass27 = "1.2.840.10008.5.1.4.1.1.2.1";  // 27 characters
  ASSERT_EQ(sopClass27.size(), 27u);
  struct Row {
    const char* name;
    std::string dataSet;
    std::string ts;
    std::string header;
  };
  const std::string noUids = Bytes().Ex(0x0008, 0x0060, "CS", "CT").b;
  // In the second row 14 for the version, 8 + 28 and 8 + 6 for the SOP UIDs and 8 + 20 for the
  // transfer syntax make 92. Where the data set has no SOP UIDs, their elements are left out
  // instead of written empty. The last two rows get the bare preamble: one set brings its own
  // group 0002, the other has its tags in descending order.
  const Row rows[] = {
      {"no SOP UIDs: 14 + 8 + 18", noUids, "1.2.840.10008.1.2",
       Preamble() + GroupLength(40) + kVersion + Uid(0x0010, std::string("1.2.840.10008.1.2\0", 18))},
      {"odd UIDs padded with a NUL, received padding dropped and added again",
       Bytes().Ex(0x0008, 0x0016, "UI", sopClass27 + '\0').Ex(0x0008, 0x0018, "UI", "1.2.3").b,
       "1.2.840.10008.1.2.1",
       Preamble() + GroupLength(14 + 36 + 14 + 28) + kVersion + Uid(0x0002, sopClass27 + '\0') +
           Uid(0x0003, std::string("1.2.3\0", 6)) + Uid(0x0010, Padded("1.2.840.10008.1.2.1"))},
      {"the given UID cut at its first NUL", noUids, std::string("1.2\0junk", 8),
       Preamble() + GroupLength(26) + kVersion + Uid(0x0010, Padded("1.2"))},
      {"a data set with its own meta group", Bytes().Ex(0x0002, 0x0001, "OB", std::string("\x00\x01", 2)).Ex(0x0008, 0x0060, "CS", "CT").b,
       "1.2.840.10008.1.2.1", Preamble()},
      {"a data set that does not decode", Bytes().Ex(0x0010, 0x0010, "PN", "AB").Ex(0x0008, 0x0060, "CS", "CT").b,
       "1.2.840.10008.1.2.1", Preamble()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(HeaderFor(r.dataSet, r.ts), r.header) << r.name;
  }
  // With build 0 no meta group follows, although the same data set gets one in the first row.
  EXPECT_EQ(HeaderFor(noUids, "1.2.840.10008.1.2", 0, 0), Preamble()) << "build flag 0";
  // Taken by index, so the row with its own meta group must stay fourth in the table.
  const std::string own = rows[3].dataSet;
  // With keep 1 the meta group is written although the data set has one. Its length is 14 + 28 =
  // 42, as this set has no SOP UIDs.
  EXPECT_EQ(HeaderFor(own, "1.2.840.10008.1.2.1", 1, 1),
            Preamble() + GroupLength(14 + 28) + kVersion + Uid(0x0010, Padded("1.2.840.10008.1.2.1"))) << "keep flag 1";
}

TEST(Part10Header, BigEndianDataSetGetsItsUids) {
  Bytes be;
  be.big = true;
  be.Ex(0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.2\0", 26))
      .Ex(0x0008, 0x0018, "UI", "9.8")
      .Ex(0x0028, 0x0010, "US", std::string("\x02\x00", 2));
  // The transfer syntax UID tells the writer to read the data set as big endian.
  const std::string header = HeaderFor(be.b, "1.2.840.10008.1.2.2");
  // The header stays little endian whatever the data set uses. Its length is 14 + 34 + 12 + 28 =
  // 88.
  EXPECT_EQ(header, Preamble() + GroupLength(14 + 34 + 12 + 28) + kVersion +
                        Uid(0x0002, std::string("1.2.840.10008.5.1.4.1.1.2\0", 26)) +
                        Uid(0x0003, std::string("9.8\0", 4)) + Uid(0x0010, Padded("1.2.840.10008.1.2.2")));
  // Read as little endian (an unknown transfer syntax) its lengths are wrong and it fails.
  EXPECT_EQ(HeaderFor(be.b, "1.2.3.4"), Preamble());
}

TEST(Part10File, ReadsFromTheThreeDataStarts) {
  TempDir dir;
  const std::string meta = GroupLength(28) + kVersion + Uid(0x0010, Padded("1.2.840.10008.1.2.1"));
  // The first element has a VR and the second has none, so the reader must cope with a change of
  // form within one set.
  const std::string data = Bytes().Ex(0x0008, 0x0060, "CS", "CT").Im(0x0010, 0x0010, "AB").b;
  struct Row {
    const char* name;
    std::string bytes;
    size_t start;
  };
  // The starts are 128 + 4 = 132 and 4 + 252 = 256. Where there is no header before the elements,
  // the start is 0.
  const Row rows[] = {
      {"preamble and DICM", Preamble() + meta + data, 132},
      {"old 256-byte header", std::string("\x04\x01\x00\x02", 4) + std::string(252, 'h') + meta + data, 256},
      {"old header, other version", std::string("\x06\x01\x00\x02", 4) + std::string(252, 'h') + data, 256},
      {"no preamble", meta + data, 0},
      {"data set alone", data, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DicomDataSet set;
    ByteStream stream(nullptr, 0);
    ASSERT_TRUE(ReadPart10File(dir.Write("f.dcm", r.bytes), set, stream));
    EXPECT_EQ(stream.ReadPosition(), 0);
    // The stream begins at the data start: it includes the meta group where there is one, but not
    // the preamble or old header.
    ASSERT_EQ(stream.Size(), static_cast<int32_t>(r.bytes.size() - r.start));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Size())),
              r.bytes.substr(r.start));
    const DicomElement* modality = set.Get(0x0008, 0x0060);
    ASSERT_NE(modality, nullptr);
    // Offsets count from the start of the file, not of the stream. In the third row the value lies
    // at 256 + 8 = 264, but at 8 in the stream.
    EXPECT_EQ(r.bytes.substr(modality->ValueOffset(), 2), "CT") << "value offsets are file offsets";
    // "UI" followed by the length 20 (hex 14) occurs in the bytes exactly where the row includes
    // meta, so no separate flag is needed.
    EXPECT_EQ(set.Get(0x0002, 0x0010) != nullptr, r.bytes.find("UI\x14") != std::string::npos);
  }
  DicomDataSet kept;
  // A tag that is not in the file, so a partial merge would raise the count above 1.
  kept.Insert(DicomElement(0x0009, 0x0001, kVrNone, 0, nullptr));
  ByteStream stream(nullptr, 0);
  // One byte is cut off, which leaves the last value with one of its two bytes.
  EXPECT_FALSE(ReadPart10File(dir.Write("bad.dcm", Preamble() + data.substr(0, data.size() - 1)), kept, stream));
  EXPECT_EQ(kept.Count(), 1) << "the data set is left as it was";
  EXPECT_FALSE(ReadPart10File(plat::FromSystemPath(dir.root + "/missing.dcm"), kept, stream));
}

TEST(Part10File, StoredHeaderAndBytesReadBack) {
  TempDir dir;
  const std::string data = Bytes()
                               .Ex(0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.2\0", 26))
                               .Ex(0x0008, 0x0018, "UI", "1.2.3.4.5.6")
                               .Ex(0x0010, 0x0010, "PN", "Doe^J ")
                               .b;
  // The header ends where the data set begins, so plain joining gives a complete file.
  const std::string file = HeaderFor(data, "1.2.840.10008.1.2.1") + data;
  DicomDataSet set;
  ByteStream stream(nullptr, 0);
  ASSERT_TRUE(ReadPart10File(dir.Write("s.dcm", file), set, stream));
  EXPECT_EQ(set.Get(0x0002, 0x0002)->Text(), "1.2.840.10008.5.1.4.1.1.2");
  EXPECT_EQ(set.Get(0x0002, 0x0003)->Text(), "1.2.3.4.5.6");
  EXPECT_EQ(set.Get(0x0002, 0x0010)->Text(), "1.2.840.10008.1.2.1");
  // The header writes no such element, and the reader does not invent one.
  EXPECT_EQ(set.Get(0x0002, 0x0012), nullptr);
  // The trailing blank stays part of the text, unlike the NUL padding removed from the UIDs above.
  EXPECT_EQ(set.Get(0x0010, 0x0010)->Text(), "Doe^J ");
}
