/*
 * Checks the text the debug log writes, by calling the log functions and comparing what LogCapture
 * caught last with the expected text. Each log test sets up its LogCapture before it logs, and the
 * expected lines start with kHead, which relies on the fixed stamp LogCapture supplies. The cases
 * go from how the pieces are joined, through the limit on a line's length, to system error texts
 * and plain strings. The last test puts in a message box handler instead, so that the assert text
 * and the returned answer can be checked without a window.
 */
#include "core/DebugLog.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sys/last_error.h"
#include "platform/sys/message_box.h"
#include "tests/support/LogCapture.h"

namespace {

const std::string kHead = std::string("\n") + LogCapture::kStamp;

struct LineCase {
  const char* tag;
  const char* name;
  const char* message;  // passed as a format with no conversions
  const char* rest;
};

class DebugLogLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(DebugLogLineTest, BuildsTheLineForEachCombination) {
  LogCapture log;
  const LineCase& c = GetParam();
  WriteDebugLog(c.tag, c.name, "File.cpp", 90, c.message);
  EXPECT_EQ(log.Last(), kHead + c.rest);
}

// A " :" parts the message from a name, but not from a tag alone. The file piece gets its " :" as
// soon as there is a tag or a name, so a line with only a message reads " msg File.cpp(90)".
INSTANTIATE_TEST_SUITE_P(
    AllPieces, DebugLogLineTest,
    ::testing::Values(LineCase{"called", "C::M", "row= 1", " called C::M : row= 1 : File.cpp(90)"},
                      LineCase{"called", "C::M", nullptr, " called C::M : File.cpp(90)"},
                      LineCase{"[ERROR]", nullptr, "msg", " [ERROR] msg : File.cpp(90)"},
                      LineCase{"[ERROR]", nullptr, nullptr, " [ERROR] : File.cpp(90)"},
                      LineCase{nullptr, "C::M", "msg", " C::M : msg : File.cpp(90)"},
                      LineCase{nullptr, "C::M", nullptr, " C::M : File.cpp(90)"},
                      LineCase{nullptr, nullptr, "msg", " msg File.cpp(90)"},
                      LineCase{nullptr, nullptr, nullptr, " File.cpp(90)"},
                      // An empty text counts as none.
                      LineCase{"", "C::M", "", " C::M : File.cpp(90)"}));

TEST(DebugLog, FormatsTheMessageArguments) {
  LogCapture log;
  WriteDebugLog("return", "A::B", "A.cpp", 7, "ret= %d, s= %s", 3, "x");
  EXPECT_EQ(log.Last(), kHead + " return A::B : ret= 3, s= x : A.cpp(7)");
}

TEST(DebugLog, MacroPassesTheSourceFileBaseName) {
  LogCapture log;
  DEBUG_LOG("[DEBUG]", "T::U", "v= %d", 5);
  // The match ends at the bracket because the line number moves with every edit. The blanks and
  // colon before DebugLogTest.cpp make it fail if a folder is left in front of the name.
  EXPECT_NE(log.Last().find(" [DEBUG] T::U : v= 5 : DebugLogTest.cpp("), std::string::npos) << log.Last();
}

TEST(DebugLog, OverlongMessageIsDroppedAndTheEndStillWritten) {
  LogCapture log;
  // No other piece of this line holds an x, so even one character of a message cut short would be
  // found. The " :" after the name stays when the message is dropped, hence two colons in a row.
  std::string big(5000, 'x');
  WriteDebugLog("[ERROR]", "C::M", "F.cpp", 12, "%s", big.c_str());
  std::string line = log.Last();
  EXPECT_EQ(line.find('x'), std::string::npos);
  EXPECT_EQ(line, kHead + " [ERROR] C::M : : F.cpp(12)");
}

// The line has 4095 bytes of room with its terminating zero: " :" needs 3
// left, the message and the file piece their length and 1. Before the
// message the line is the head (24), " T N" and " :" (30 bytes); the message
// piece is a blank and m characters.
TEST(DebugLog, LineNeverExceedsTheRoom) {
  // With m = 4052 the line has 30 + 1 + 4052 = 4083 bytes, and the 11 of " : F.cpp(1)" bring it to
  // 4094. With 4053 the separator makes it 4086, leaving 9 where the file piece needs 9 + 1. With
  // 4064 the message piece needs 4065 + 1, but only 4065 are left after the first 30.
  struct {
    size_t m;
    bool messageKept;
    const char* tail;
  } cases[] = {
      {4052, true, " : F.cpp(1)"},  // the line is 4094 bytes long
      {4053, true, " :"},           // the file piece no longer fits
      {4061, true, " :"},           // exactly 3 left for the separator
      {4062, true, ""},             // 2 left: no separator
      {4063, true, ""},             // the message fills the room
      {4064, false, " : F.cpp(1)"}, // dropped with its blank; the end follows
  };
  for (const auto& c : cases) {
    LogCapture log;
    const std::string message(c.m, 'y');
    WriteDebugLog("T", "N", "F.cpp", 1, "%s", message.c_str());
    const std::string want = kHead + " T N :" + (c.messageKept ? " " + message : "") + c.tail;
    EXPECT_EQ(log.Last(), want) << c.m;
    EXPECT_LE(log.Last().size(), 4094u) << c.m;
  }
}

TEST(WriteLastErrorLog, CodeZeroHasNoText) {
  LogCapture log;
  WriteLastErrorLog("[LASTERROR]", "PathController::DeleteFileA", "PathController.cpp", 40, 0);
  EXPECT_EQ(log.Last(), kHead + " [LASTERROR] PathController::DeleteFileA GetLastError= 0x00000000 : PathController.cpp(40)");
}

TEST(WriteLastErrorLog, SystemTextWithoutLineBreaksAndLastErrorRestored) {
  LogCapture log;
  // Cleared first, so that the code found after the call can only have been set by the call
  // itself.
  plat::SetLastError(0);
  WriteLastErrorLog("[LASTERROR]", "X::Y", "X.cpp", 3, plat::kErrorAccessDenied, "path= %s", "C:\\a");
  EXPECT_EQ(log.Last(), kHead + " [LASTERROR] X::Y : path= C:\\a GetLastError= 0x00000005 Access is denied. : X.cpp(3)");
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
}

TEST(WriteLastErrorLog, UnknownCodeWithoutText) {
  LogCapture log;
  WriteLastErrorLog("[LASTERROR]", nullptr, "X.cpp", 3, 0xDEADBEEF);
  EXPECT_EQ(log.Last(), kHead + " [LASTERROR] GetLastError= 0xdeadbeef : X.cpp(3)");
}

TEST(WriteDebugString, StampAndMessage) {
  LogCapture log;
  WriteDebugString("ResizeBuffer %d", 10);
  EXPECT_EQ(log.Last(), kHead + " ResizeBuffer 10");
  // A null format is allowed and gives the stamp alone.
  WriteDebugString(nullptr);
  EXPECT_EQ(log.Last(), kHead);
}

TEST(ShowAssertMessage, BuildsTheBoxTextAndReturnsTheAnswer) {
  std::string shown;
  unsigned shownType = 0;
  plat::SetMessageBoxHandler([&](const std::string& text, const std::string&, unsigned type) {
    shown = text;
    shownType = type;
    return plat::kIdNo;
  });
  // The first text holds a bare percent sign and must come out unchanged; only the detail is a
  // format.
  int r = ShowAssertMessage("[ASSERT] 100%", "Dlg.cpp", 55, "detail %d", 1);
  // The handler refers to shown and shownType, so it must be taken out before they go out of
  // scope.
  plat::SetMessageBoxHandler({});
  EXPECT_EQ(r, plat::kIdNo);
  EXPECT_EQ(shown, "[ASSERT] 100%\ndetail 1\nFile=Dlg.cpp, Line= 55\n\nDo you debug it?");
  EXPECT_EQ(shownType, plat::kMbYesNo | plat::kMbIconError);
}

}  // namespace
