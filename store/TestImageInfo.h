// The images used by saved results: one ordered list of records, the records
// of one key (test number, item, thickness) lying together in the order of
// the measurement's images. Paths are absolute in memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/TestResult.h"

class TestImageInfo {
 public:
  TestImageInfo() = default;
  virtual ~TestImageInfo() = default;

  // Replaces the run of stored records with the key of the first new record
  // and appends the new records; false for an empty list.
  bool AddTestImageInfoTableData(const std::vector<TestImageRecord>& records);
  // Removes the first run of records with the key; true also when none has it.
  bool DeleteTestImageInfo(int32_t testNo, int32_t item, int32_t thicknessUm);
  // Removes every record whose path equals the text exactly.
  bool DeleteTestImageFile(const std::string& path);

  void Clear() { m_records.clear(); }
  const std::vector<TestImageRecord>& Records() const { return m_records; }

 private:
  std::vector<TestImageRecord> m_records;
};
