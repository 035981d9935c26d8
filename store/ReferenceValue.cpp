/*
 * Keeps a vector in worksheet order by linear scans: a set looks for the key first and changes
 * only the text, else it walks to the new value's place.
 */
#include "store/ReferenceValue.h"

namespace {
bool SortsBefore(const ReferenceValue& a, const ReferenceValue& b) {
  if (a.test_item != b.test_item) return a.test_item < b.test_item;
  if (a.thickness_um != b.thickness_um) return a.thickness_um > b.thickness_um;
  return a.sub_item < b.sub_item;
}
bool SameKey(const ReferenceValue& a, const ReferenceValue& b) {
  return a.test_item == b.test_item && a.sub_item == b.sub_item && a.thickness_um == b.thickness_um;
}
}  // namespace

void ReferenceValueList::SetReferenceValue(const ReferenceValue& value) {
  for (ReferenceValue& v : m_values) {
    if (SameKey(v, value)) {
      v.value_text = value.value_text;
      return;
    }
  }
  // Stops at the first value that does not sort before the new one: within one item, 5000 um goes
  // in ahead of 2000 um.
  auto it = m_values.begin();
  while (it != m_values.end() && SortsBefore(*it, value)) ++it;
  m_values.insert(it, value);
}

bool ReferenceValueList::DeleteReferenceValue(const ReferenceValue& value) {
  // Only the first match goes, so a duplicate brought in by Append stays.
  for (auto it = m_values.begin(); it != m_values.end(); ++it) {
    if (SameKey(*it, value)) {
      m_values.erase(it);
      return true;
    }
  }
  return false;
}

bool EqualReferenceValues(std::vector<ReferenceValue>::const_iterator first,
                          std::vector<ReferenceValue>::const_iterator last,
                          std::vector<ReferenceValue>::const_iterator other) {
  // other is not checked against an end, so its range must be at least as long.
  for (; first != last; ++first, ++other) {
    if (!(*first == *other)) return false;
  }
  return true;
}
