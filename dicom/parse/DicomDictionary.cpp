#include "dicom/parse/DicomDictionary.h"

#include <map>
#include <mutex>

namespace {

// Built once; read without a lock afterwards. The once-guard makes
// concurrent first callers wait until the map is complete.
std::map<uint32_t, const DicomDictionaryEntry*>& DictionaryMap() {
  static std::map<uint32_t, const DicomDictionaryEntry*> map;
  return map;
}
std::once_flag g_built;

}  // namespace

void BuildDicomDictionary() {
  std::call_once(g_built, [] {
    auto& map = DictionaryMap();
    for (const DicomDictionaryEntry* row = kDicomDictionaryTable; row->tag != 0xFFFFFFFFu; ++row) {
      map.emplace(row->tag, row);  // a tag already present is kept
    }
  });
}

const DicomDictionaryEntry* FindDicomDictionaryEntry(uint32_t tag) {
  BuildDicomDictionary();
  const auto& map = DictionaryMap();
  auto it = map.find(tag);
  return it == map.end() ? nullptr : it->second;
}
