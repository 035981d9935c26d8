/*
 * Passes the image records of saved results to the shared table reader and writer, adding only the
 * table kind, the name for the log and the options.
 */
#include "store/TestImageInfoTableHandler.h"

#include "store/RecordTable.h"

bool TestImageInfoTableHandler::LoadTestImageInfoTable(const std::string& path,
                                                       std::vector<TestImageRecord>& list) {
  return record_file::LoadTable(path, record_file::kTestImageInfo,
                                "TestImageInfoTableHandler::LoadTestImageInfoTable", list, false, nullptr);
}

bool TestImageInfoTableHandler::SaveTestImageInfoTable(const std::string& path,
                                                       const std::vector<TestImageRecord>& list) {
  // This table has no counter to keep, so 0 goes where the test table passes its last test number.
  return record_file::SaveTable(path, record_file::kTestImageInfo,
                                "TestImageInfoTableHandler::SaveTestImageInfoTable", list, 0, false);
}
