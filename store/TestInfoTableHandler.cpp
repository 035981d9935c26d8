/*
 * Passes the test table to the shared reader and writer, together with the last test number, which
 * travels beside the rows.
 */
#include "store/TestInfoTableHandler.h"

#include "store/RecordTable.h"

bool TestInfoTableHandler::LoadTestInfoTable(const std::string& path, std::vector<TestInfo>& list,
                                             int32_t* lastTestNo) {
  return record_file::LoadTable(path, record_file::kTestInfo, "TestInfoTableHandler::LoadTestInfoTable",
                                list, false, lastTestNo);
}

bool TestInfoTableHandler::SaveTestInfoTable(const std::string& path, const std::vector<TestInfo>& list,
                                             int32_t lastTestNo) {
  // The counter is stored as an unsigned word; a negative one would wrap, -1 becoming 4294967295.
  return record_file::SaveTable(path, record_file::kTestInfo, "TestInfoTableHandler::SaveTestInfoTable",
                                list, static_cast<uint32_t>(lastTestNo), false);
}
