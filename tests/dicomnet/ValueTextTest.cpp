// Value texts by VR, and the UID and tag dictionaries read from files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/sys/path_boundary.h"
#include "receiver/dicomnet/DicomDataSet.h"
#include "receiver/dicomnet/ValueText.h"

using namespace dicomnet;

namespace {

// The default length stands for the size of the string. A test that passes its own must keep it
// within the bytes it supplies.
std::string Format(const std::string& bytes, const char* vr, uint32_t length = 0xFFFFFFFF) {
  return FormatElementValue(reinterpret_cast<const unsigned char*>(bytes.data()),
                            length == 0xFFFFFFFF ? static_cast<uint32_t>(bytes.size()) : length, 0, vr);
}

}  // namespace

TEST(ValueText, Table) {
  struct Row {
    std::string bytes;
    const char* vr;
    std::string text;
  };
  // Raw number bytes are copied in the byte order of the machine, while the integer rows are
  // written low byte first: 34 12 is 0x1234, or 4660. The table as a whole therefore expects a
  // little-endian machine.
  std::string fl(4, '\0'), fd(8, '\0');
  const float f = 0.5f;
  const double d = -2.25;
  std::memcpy(fl.data(), &f, 4);
  std::memcpy(fd.data(), &d, 8);
  const Row rows[] = {
      {std::string("Yamada^T \0", 10), "PN", "Yamada^T"},
      {"  1.5 \t\r\n", "DS", "  1.5"},
      {std::string("AB\0CD", 5), "LO", "AB"},
      {"", "IS", ""},
      {"\x34\x12", "US", "4660"},
      {"\x34\x12\x78\x56", "US", "4660"},  // only the first number
      {"\x34", "US", ""},                  // shorter than one number
      {"\xFF\xFF\xFF\xFF", "UL", "4294967295"},
      {fl, "FL", "0.500000"},
      {fd, "FD", "-2.250000"},
      {fd.substr(0, 7), "FD", ""},
      {"\x01\xAB", "OB", "01ab"},
      {"\x01\xAB", "OW", "01ab"},
      {"\x01\x02", "SS", ""},
      {"\x01\x02", "U", ""},
      {"\x01\x02", "USX", ""},
      {"abc", "SQ", ""},
  };
  // The VR and size are printed because the bytes themselves may not be readable text.
  for (const Row& r : rows) EXPECT_EQ(Format(r.bytes, r.vr), r.text) << r.vr << " " << r.bytes.size();
  // By code as well as by letters.
  EXPECT_EQ(FormatElementValue(reinterpret_cast<const unsigned char*>("\x34\x12"), 2, kVrUS), "4660");
  // A text over the limit gives an empty result and is not cut to fit; 4,095 bytes still pass
  // whole.
  EXPECT_EQ(Format(std::string(4096, 'a'), "LO"), "") << "longer than 4,095 bytes";
  EXPECT_EQ(Format(std::string(4095, 'a'), "LO"), std::string(4095, 'a'));
  // Hex output stops after 2,040 bytes, or 4,080 characters. The mark depends on the length
  // passed: 4040 gets none, 4041 gets "...".
  const std::string ob(4095, '\x5A');
  std::string hex2040;
  for (int i = 0; i < 2040; ++i) hex2040 += "5a";
  EXPECT_EQ(Format(ob, "OB", 3000), hex2040) << "cut without a mark";
  EXPECT_EQ(Format(ob, "OB", 4040), hex2040);
  EXPECT_EQ(Format(ob, "OW", 4041), hex2040 + "...");
  char* copy = FormatElementValueCopy(reinterpret_cast<const unsigned char*>("CT  "), 4, 0, "CS");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "CT");
  // The copy belongs to the caller and is released with free, not delete.
  std::free(copy);
}

namespace {

// Keeps a temporary file for as long as the object lives, so the object must outlive the Load call
// that reads it.
struct DictionaryFile {
  explicit DictionaryFile(const std::string& content) {
    std::string t = "/tmp/dicomnet-dict-XXXXXX";
    // mkstemp replaces the X characters inside t, so the path is taken from t afterwards.
    const int fd = ::mkstemp(t.data());
    ::close(fd);
    path = t;
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // Load opens the file. Binary mode keeps the line feeds as given.
    std::ofstream(path, std::ios::binary) << content;
  }
  ~DictionaryFile() { std::remove(path.c_str()); }
  std::string Win() const { return plat::FromSystemPath(path); }
  std::string path;
};

}  // namespace

TEST(Dictionaries, UidLinesOfThreeColumnsFirstLineWins) {
  DictionaryFile file(
      "1.2.840.10008.1.2\tImplicit VR Little Endian\tTransfer Syntax\n"
      "1.2.840.10008.1.2\tsecond line\tignored\n"
      "1.2.3\ttwo columns only\n"
      "1.2.840.10008.5.1.4.1.1.2\tCT Image Storage\tSOP Class\ta\tb\tc\td\n");
  UidDictionary dict;
  ASSERT_EQ(dict.Load(file.Win()), 1);
  UidDictionaryEntry e;
  // The texts are the columns after the UID, so texts[0] is the second column and texts[4] the
  // sixth.
  ASSERT_EQ(dict.Lookup(e, "1.2.840.10008.1.2"), 1);
  EXPECT_EQ(e.texts[0], "Implicit VR Little Endian");
  EXPECT_EQ(e.texts[1], "Transfer Syntax\n") << "the line feed stays in the last column";
  EXPECT_EQ(dict.Lookup(e, "1.2.3"), 0);
  ASSERT_EQ(dict.Lookup(e, "1.2.840.10008.5.1.4.1.1.2"), 1);
  EXPECT_EQ(e.texts[4], "c") << "six columns are kept";
  // Of four lines two remain: the repeated UID and the line with two columns add nothing.
  EXPECT_EQ(dict.Size(), 2u);
  UidDictionary none;
  EXPECT_EQ(none.Load(plat::FromSystemPath("/nonexistent/uids.txt")), 0);
}

TEST(Dictionaries, TagsAndRepeatingGroupPatterns) {
  DictionaryFile file(
      "(0008,0016)\tUI\tSOPClassUID\t1\n"
      "(0008,0016)\tXX\tsecond\t1\n"
      "(0010,0010)\tPN\tshort line\n"
      "(60xx,3000)\tOB\tOverlayData\t1\n"
      "(50xx,0a00)\tUS\tlower-case key\t1\n"
      "(xxxx,0000)\tUL\tGroupLength\t1\n"
      "(0028,0010)\tUS\tRows\t" + std::string(1100, 'r') + "\n");
  TagDictionary dict;
  ASSERT_EQ(dict.Load(file.Win()), 1);
  TagDictionaryEntry e;
  ASSERT_EQ(dict.Lookup(e, 0x0008, 0x0016), 1);
  EXPECT_EQ(e.texts[1], "SOPClassUID");
  EXPECT_EQ(e.texts[2], "1\n");
  EXPECT_EQ(dict.Lookup(e, 0x0010, 0x0010), 0) << "fewer than four columns";
  // Group 6002 has no line of its own and is found through "60xx". The entry then carries 0x60,
  // the digits before the pattern, not the group asked for.
  ASSERT_EQ(dict.Lookup(e, 0x6002, 0x3000), 1);
  EXPECT_EQ(e.texts[1], "OverlayData");
  EXPECT_EQ(e.group, 0x60u);
  EXPECT_EQ(dict.Lookup(e, 0x5002, 0x0A00), 0) << "a lower-case digit in the key never matches";
  // The file has (0028,0010) but not (0028,0000), so the lookup falls back to the pattern for all
  // groups.
  ASSERT_EQ(dict.Lookup(e, 0x0028, 0x0000), 1);
  EXPECT_EQ(e.texts[1], "GroupLength");
  // A line longer than 1,023 bytes is cut into chunks: its first chunk holds no line feed.
  ASSERT_EQ(dict.Lookup(e, 0x0028, 0x0010), 1);
  // The key, VR and name with their tabs take 11+1+2+1+4+1 = 20 bytes, which leaves 1,003 of the
  // 1,100 letters in the first chunk.
  EXPECT_EQ(e.texts[2].size(), 1023u - 20u);
}
