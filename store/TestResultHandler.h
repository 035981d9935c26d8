// Reads and writes "TestResult.dat", one test result with its rows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/TestResult.h"

class TestResultHandler {
 public:
  TestResultHandler() = default;
  virtual ~TestResultHandler() = default;

  // Fills result from the file: the block, and the rows through
  // TestItemResultList::SetTestItemResult (a later slot with the key of an
  // earlier one replaces its texts). On failure result is left as it was.
  bool LoadTestResult(const std::string& path, TestResult& result);
  // The block from result, one slot per row in list order.
  bool SaveTestResult(const std::string& path, const TestResult& result);
};
