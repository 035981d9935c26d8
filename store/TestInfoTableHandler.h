// Reads and writes "TestInfo.tbl", the table of saved tests and the counter
// of test numbers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/TestResult.h"

class TestInfoTableHandler {
 public:
  TestInfoTableHandler() = default;
  virtual ~TestInfoTableHandler() = default;

  // Every slot in file order; *lastTestNo gets the highest test number issued
  // (word 5) on success only.
  bool LoadTestInfoTable(const std::string& path, std::vector<TestInfo>& list, int32_t* lastTestNo);
  bool SaveTestInfoTable(const std::string& path, const std::vector<TestInfo>& list, int32_t lastTestNo);
};
