/*
 * Lists the tag-ordered map by file position; the stable sort leaves entries with equal offsets in
 * tag order.
 */
#include "dicom/parse/TagAddress.h"

#include <algorithm>

std::vector<TagAddress> TagAddressMap::InFileOrder() const {
  std::vector<TagAddress> result;
  result.reserve(m_map.size());
  for (const auto& [tag, address] : m_map) result.push_back(address);
  std::stable_sort(result.begin(), result.end(),
                   [](const TagAddress& a, const TagAddress& b) { return a.offset < b.offset; });
  return result;
}
