/*
 * Keeps result rows sorted and unique with one scan, the comparison serving for both order and
 * equality.
 */
#include "store/TestResult.h"

bool TestItemResultList::SortsBefore(const TestItemResult& a, const TestItemResult& b) {
  if (a.test_item != b.test_item) return a.test_item < b.test_item;
  if (a.thickness_um != b.thickness_um) return a.thickness_um > b.thickness_um;
  return a.sub_item < b.sub_item;
}

void TestItemResultList::SetTestItemResult(const TestItemResult& row) {
  auto it = m_items.begin();
  while (it != m_items.end() && SortsBefore(*it, row)) ++it;
  // The scan stopped at a row not before the new one; if the new one is not before it either, the
  // keys are equal.
  if (it != m_items.end() && !SortsBefore(row, *it)) {
    it->value_text = row.value_text;
    it->image_path = row.image_path;
    return;
  }
  m_items.insert(it, row);
}
