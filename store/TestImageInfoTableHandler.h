// Reads and writes "TestImageInfo.tbl", the images used by saved results.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/TestResult.h"

class TestImageInfoTableHandler {
 public:
  TestImageInfoTableHandler() = default;
  virtual ~TestImageInfoTableHandler() = default;

  bool LoadTestImageInfoTable(const std::string& path, std::vector<TestImageRecord>& list);
  bool SaveTestImageInfoTable(const std::string& path, const std::vector<TestImageRecord>& list);
};
