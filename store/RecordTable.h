// The load and save steps shared by the handlers of the table files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/DebugLog.h"
#include "store/RecordFile.h"
#include "store/RecordLayouts.h"

namespace record_file {

// Empties list, checks the file and, when it passes, decodes its slots in
// file order; with skipUnused, slots whose in-use flag is 0 are passed over.
// *extra gets word 5 on success only.
template <class Record>
bool LoadTable(const std::string& path, const Kind& kind, const char* name, std::vector<Record>& list,
               bool skipUnused, int32_t* extra) {
  DEBUG_LOG("called", name, "file_path= %s", path.c_str());
  list.clear();
  FileController file;
  Layout layout;
  if (!Load(path, kind, name, &file, &layout)) return false;
  std::vector<Record> records;
  records.reserve(layout.count);
  for (uint32_t i = 0; i < layout.count; ++i) {
    Record r;
    record_layout::Decode(layout.Slot(i), &r);
    if constexpr (requires { r.in_use; }) {
      if (skipUnused && r.in_use == 0) continue;
    }
    records.push_back(std::move(r));
  }
  list = std::move(records);
  if (extra != nullptr) *extra = record_codec::GetWord(layout.data, kWord5);
  DEBUG_LOG("return", name, "count= %zu", list.size());
  return true;
}

// One slot per record in list order, then the save of the kind.
template <class Record>
bool SaveTable(const std::string& path, const Kind& kind, const char* name,
               const std::vector<Record>& list, uint64_t extra, bool wideExtra) {
  DEBUG_LOG("called", name, "file_path= %s, count= %zu", path.c_str(), list.size());
  if (list.size() > static_cast<size_t>(INT32_MAX)) {
    DEBUG_LOG("[ERROR]", name, "too many records: %zu", list.size());
    return false;
  }
  Builder builder(kind, static_cast<uint32_t>(list.size()), extra, wideExtra);
  if (builder.Ok()) {
    for (size_t i = 0; i < list.size(); ++i)
      record_layout::Encode(list[i], builder.Slot(static_cast<uint32_t>(i)));
  }
  const bool result = builder.Save(path, name);
  DEBUG_LOG("return", name, "result= %d", result ? 1 : 0);
  return result;
}

}  // namespace record_file
