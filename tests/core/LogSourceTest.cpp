// A file names its log source once; the lines carry that name whatever the
// file is called, so moving or splitting a file keeps the program's output.
#include <gtest/gtest.h>

#include <string>

#include "core/DebugLog.h"
#include "tests/support/LogCapture.h"
QUINTARA_LOG_SOURCE("PathController.cpp");
namespace {

TEST(LogSource, LinesNameTheFilesDeclaredSourceNotItsCompiledName) {
  LogCapture log;
  const int line = __LINE__ + 1;
  DEBUG_LOG("[ERROR]", "PathController::DeleteFolder", "x= %d", 1);
  EXPECT_EQ(log.Last(), std::string("\n") + LogCapture::kStamp +
                            " [ERROR] PathController::DeleteFolder : x= 1 : PathController.cpp(" +
                            std::to_string(line) + ")");
  LASTERROR_LOG("PathController::DeleteFolder", 5);
  EXPECT_NE(log.Last().find(" : PathController.cpp("), std::string::npos) << log.Last();
}

}  // namespace
