#include "dicom/parse/TagAddress.h"

#include <algorithm>

std::vector<TagAddress> TagAddressMap::InFileOrder() const {
  std::vector<TagAddress> result;
  result.reserve(map_.size());
  for (const auto& [tag, address] : map_) result.push_back(address);
  std::stable_sort(result.begin(), result.end(),
                   [](const TagAddress& a, const TagAddress& b) { return a.offset < b.offset; });
  return result;
}
