// Reference values of an equipment: the values of its accompanying
// documents and the basic values fixed at approval, keyed like the rows of
// the worksheet.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ReferenceValue {
  int32_t test_item = -1;    // TestItemType
  int32_t sub_item = 0;      // 1 only for the second value of the wire item ("10%MTF")
  int32_t thickness_um = 0;  // nominal slice thickness in micrometres
  std::string value_text;

  // All four fields equal, the text compared exactly.
  bool operator==(const ReferenceValue&) const = default;
};

// Values in worksheet order (test item ascending, thickness descending,
// sub-item ascending), at most one per key, as long as they are added with
// SetReferenceValue. A file's values are appended in its own order.
class ReferenceValueList {
 public:
  ReferenceValueList() = default;
  ReferenceValueList(const ReferenceValueList&) = default;
  ReferenceValueList& operator=(const ReferenceValueList&) = default;
  virtual ~ReferenceValueList() = default;

  // Replaces the text of the value with the same key, or inserts the value
  // at its place in the order.
  void SetReferenceValue(const ReferenceValue& value);
  // Removes the value with the same item, sub-item and thickness (the text
  // is not compared); false when there is none.
  bool DeleteReferenceValue(const ReferenceValue& value);
  void Append(const ReferenceValue& value) { m_values.push_back(value); }
  void Clear() { m_values.clear(); }

  const std::vector<ReferenceValue>& Values() const { return m_values; }
  size_t GetCount() const { return m_values.size(); }

 private:
  std::vector<ReferenceValue> m_values;
};

// True when the two ranges of equal length hold pairwise equal values in
// order; callers compare the lengths first.
bool EqualReferenceValues(std::vector<ReferenceValue>::const_iterator first,
                          std::vector<ReferenceValue>::const_iterator last,
                          std::vector<ReferenceValue>::const_iterator other);
