// Settings and negotiation rules read from a "Saltmere.ini" the test writes:
// numbers with their base, rule lines and their order, and the result codes
// of the negotiation for the cases that tell the rules apart.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "receiver/dicomnet/AssociationSettings.h"

namespace {

using dicomnet::AssociationSettings;

// Gives each test a directory of its own, so tests running side by side never write the same ini
// file.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X characters in place, so this has to be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/saltmere-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    m_dir = templ;
    m_path = m_dir + "/Saltmere.ini";
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory.
    unlink(m_path.c_str());
    rmdir(m_dir.c_str());
  }
  // Binary mode keeps the \r\n line ends exactly as the test wrote them, and "w" truncates, so a
  // second call replaces the earlier text.
  AssociationSettings Load(const std::string& text) {
    std::FILE* f = std::fopen(m_path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    AssociationSettings s;
    EXPECT_TRUE(s.Load(m_path));
    return s;
  }
  std::string m_dir, m_path;
};

// The prefix picks the base: "040" is octal, 4 * 8 = 32, and "089" stops at the 8, which is no
// octal digit, leaving 0. Parsing ends at the first character that does not fit, so "12abc" is 12.
// Values that do not fit 32 bits clamp to all ones, read back as -1, instead of wrapping.
TEST(AssociationSettingsNumbers, AutomaticBaseAndDefaults) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"16384", 16384}, {"0x4000", 16384}, {"0X10", 16}, {"040", 32}, {"0", 0}, {"089", 0},
               {"12abc", 12},    {"abc", 0},        {"0x", 0},     {"4294967295", -1}, {"99999999999", -1}};
  for (const Case& c : cases) EXPECT_EQ(AssociationSettings::ParseNumber(c.text), c.value) << c.text;

  AssociationSettings s;
  s.PduMaximumLength = -1;
  EXPECT_EQ(s.AnnouncedPduLength(), 16384u) << "2^31 and above announce the default";
  s.PduMaximumLength = 0;
  EXPECT_EQ(s.AnnouncedPduLength(), 0u) << "0 announces no limit";
  // Above the longest PDU the receive queue holds whole: that length.
  for (int32_t asked : {2147483647, 67108864, 10485755}) {
    s.PduMaximumLength = asked;
    EXPECT_EQ(s.AnnouncedPduLength(), 10485754u) << asked;
  }
  s.PduMaximumLength = 10485754;
  EXPECT_EQ(s.AnnouncedPduLength(), 10485754u);
  // Unlike the PDU length, a chunk out of range is not cut down to the maximum but replaced by
  // 4096; 1048577 is one past the largest accepted value.
  for (int32_t chunk : {0, -5, 1048577}) {
    s.RecvMaximumLength = chunk;
    EXPECT_EQ(s.ReceiveChunk(), 4096) << chunk;
  }
  s.RecvMaximumLength = 1048576;
  EXPECT_EQ(s.ReceiveChunk(), 1048576);
}

TEST_F(SettingsFile, UserInfoKeysAnyCaseEmptyKeepsDefault) {
  // Section and key names are written in another case on purpose. The empty RecvMaximumLength must
  // leave 4096 in place rather than parse as 0.
  AssociationSettings s = Load(
      "[userinfo]\r\npdumaximumlength=0x8000\r\nRecvMaximumLength=\r\nImplementationVersion=MINE_1\r\n"
      "[Converter]\r\nColumnHeader=cols\r\n");
  EXPECT_EQ(s.PduMaximumLength, 32768);
  EXPECT_EQ(s.RecvMaximumLength, 4096);
  EXPECT_EQ(s.ImplementationVersion, "MINE_1");
  EXPECT_EQ(s.ColumnHeader, "cols");
  EXPECT_EQ(s.PortNo, 7890);
  EXPECT_FALSE(s.ImplementationClass.empty());

  // A file that cannot be opened makes Load return false and leaves the defaults usable.
  AssociationSettings missing;
  EXPECT_FALSE(missing.Load(m_dir + "/none.ini"));
  EXPECT_EQ(missing.PduMaximumLength, 16384);
}

TEST_F(SettingsFile, RuleLinesSectionsOrderAndFirstKeyWins) {
  AssociationSettings s = Load(
      "top/line/ignored\r\n"
      "[Implementation]\r\n"
      "; a comment\r\n"
      "\t 1.2.840.*  /  CT_IMP \r\n"
      "*/ECHO\r\n"
      "1.2.840.*/LATER\r\n"
      "[implementation]\r\n"
      "9.9.9/LOWER\r\n"
      "[Presentation]\r\n"
      "CT_IMP/1.2.840.10008.5.1.4.1.1.2/1.2.840.10008.1.2/conv\r\n"
      "[Other]\r\n"
      "X/1/2/3\r\n"
      "[Implementation]\r\n"
      "5.5/AGAIN\r\n");
  // The three are "1.2.840.*", "*" and "5.5". Blanks around tokens are trimmed, the first token is
  // both map key and element 0, and the LATER line is dropped because its key is already there.
  ASSERT_EQ(s.implementationRules.size(), 3u);
  EXPECT_EQ(s.implementationRules["1.2.840.*"], (std::vector<std::string>{"1.2.840.*", "CT_IMP"}));
  EXPECT_EQ(s.implementationRules.count("9.9.9"), 0u) << "headers are case-sensitive";
  EXPECT_EQ(s.implementationRules.count("5.5"), 1u) << "a section may come again";
  EXPECT_EQ(s.presentationRules.size(), 1u);
  // "*" sorts before digits: the catch-all hides the specific rule.
  std::vector<std::string> tokens;
  // Rules are tried in key order and the first match wins; '*' (0x2A) comes before '1' (0x31), so
  // CT_IMP is never reached.
  ASSERT_TRUE(s.MatchImplementation("1.2.840.113619", &tokens));
  EXPECT_EQ(tokens, (std::vector<std::string>{"*", "ECHO"}));
}

// After 1023 characters the rest of the line is parsed as a line of its own, so one long line
// gives two rules in the same section: the 1023 k's, and "X" with NAME.
TEST_F(SettingsFile, LongLinesComeInChunksOf1023) {
  std::string key(1023, 'k');
  AssociationSettings s = Load("[Implementation]\r\n" + key + "X/NAME\r\n");
  EXPECT_EQ(s.implementationRules.count(key), 1u);
  EXPECT_EQ(s.implementationRules.count("X"), 1u);
}

// A caller rule lists patterns separated by ';' and then names; each name is looked up among the
// presentation rules, which hold abstract syntax, transfer syntax and converter. The result tells
// how far the best attempt got: 2 no caller rule, 3 no abstract syntax matched, 4 the abstract
// syntax matched but not the transfer syntax, 0 accepted.
TEST_F(SettingsFile, NegotiationResults) {
  AssociationSettings s = Load(
      "[Implementation]\r\n"
      "1.2.3.*;7.7.*/A/B/C\r\n"
      "4.4/A/B\r\n"
      "5.5\r\n"
      "6.6/NOSUCH/SHORT\r\n"
      "[Presentation]\r\n"
      "A/1.2.840.10008.1.1/1.2.840.10008.1.2.2/convA\r\n"
      "B/9.9/1.2.840.10008.1.2/convB\r\n"
      "C*/1.2.840.10008.1.1/1.2.840.10008.1.2/convC\r\n"
      "SHORT/1.2.840.10008.1.1\r\n");
  struct Case {
    const char* caller;
    const char* abstract;
    const char* transfer;
    int result;
    const char* name;
  } cases[] = {
      {"1.2.3.4", "1.2.840.10008.1.1", "1.2.840.10008.1.2", 0, "C*"},  // A and B lose to C; the name is its key
      {"7.7.1", "1.2.840.10008.1.1", "1.2.840.10008.1.2", 0, "C*"},   // the second alternative
      {"1.2.3.4", "1.2.840.10008.1.1", "1.2.840.10008.1.2.2", 0, "A"},
      {"4.4", "1.2.840.10008.1.1", "1.2.840.10008.1.2", 4, ""},  // A admits the abstract syntax only
      {"4.4", "1.2.840.10008.5.1", "1.2.840.10008.1.2", 3, ""},
      {"5.5", "1.2.840.10008.1.1", "1.2.840.10008.1.2", 3, ""},  // a rule without names
      {"6.6", "1.2.840.10008.1.1", "1.2.840.10008.1.2", 4, ""},  // a short rule: missing tokens empty
      {"8.8", "1.2.840.10008.1.1", "1.2.840.10008.1.2", 2, ""},  // no rule for the caller
  };
  for (const Case& c : cases) {
    // Preset values show what a refusal touches: the name is emptied, while the converter keeps
    // what the caller put there.
    std::string name = "stale", converter = "dicom_tempfile";
    EXPECT_EQ(s.Negotiate(c.caller, c.abstract, c.transfer, &name, &converter), c.result) << c.caller;
    EXPECT_EQ(name, c.name) << c.caller;
    if (c.result != 0) EXPECT_EQ(converter, "dicom_tempfile");
  }
  std::string name, converter;
  ASSERT_EQ(s.Negotiate("1.2.3.4", "1.2.840.10008.1.1", "1.2.840.10008.1.2", &name, &converter), 0);
  EXPECT_EQ(converter, "convC");
  EXPECT_NE(s.Negotiate("1.2.3.4", "1.2.840.10008.1.1 ", "1.2.840.10008.1.2", &name, &converter), 0)
      << "syntaxes compare exactly";
}

// The presentation rule would fit both syntaxes, but without a caller rule it is never consulted.
TEST_F(SettingsFile, NoImplementationSectionRejectsEverything) {
  AssociationSettings s = Load("[Presentation]\r\nA/1.2/1.2.840.10008.1.2/c\r\n");
  std::string name, converter;
  EXPECT_EQ(s.Negotiate("1.2.3", "1.2", "1.2.840.10008.1.2", &name, &converter), 2);
}

}  // namespace
