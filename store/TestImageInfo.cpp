/*
 * Keeps the image records of each key as one contiguous run, which holds as long as a whole run is
 * added at once under one key.
 */
#include "store/TestImageInfo.h"

#include <algorithm>

namespace {
bool SameKey(const TestImageRecord& r, int32_t testNo, int32_t item, int32_t thicknessUm) {
  return r.test_no == testNo && r.test_item == item && r.thickness_um == thicknessUm;
}
}  // namespace

bool TestImageInfo::AddTestImageInfoTableData(const std::vector<TestImageRecord>& records) {
  if (records.empty()) return false;
  // Only the first record's key is looked up; the others are expected to share it and are not
  // checked.
  const TestImageRecord& k = records.front();
  DeleteTestImageInfo(k.test_no, k.test_item, k.thickness_um);
  m_records.insert(m_records.end(), records.begin(), records.end());
  return true;
}

bool TestImageInfo::DeleteTestImageInfo(int32_t testNo, int32_t item, int32_t thicknessUm) {
  auto first = std::find_if(m_records.begin(), m_records.end(),
                            [&](const TestImageRecord& r) { return SameKey(r, testNo, item, thicknessUm); });
  // The run ends at the first other key: from A A B A, deleting A leaves B A. Without a match both
  // iterators are end() and nothing is erased.
  auto last = first;
  while (last != m_records.end() && SameKey(*last, testNo, item, thicknessUm)) ++last;
  m_records.erase(first, last);
  return true;
}

bool TestImageInfo::DeleteTestImageFile(const std::string& path) {
  std::erase_if(m_records, [&](const TestImageRecord& r) { return r.path == path; });
  return true;
}
