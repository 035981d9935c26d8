/*
 * Moves one equipment block and its reference values between memory and a record file. Loading
 * goes through a layout, from which the block and then the slots are decoded; saving goes through
 * a builder sized for the list, into which they are encoded in the same order.
 */
#include "store/ReferenceValueHandler.h"

#include "core/DebugLog.h"
#include "store/RecordFile.h"
#include "store/RecordLayouts.h"

bool ReferenceValueHandler::LoadReferenceValue(const std::string& path, EquipmentInfo& equipment,
                                               ReferenceValueList& list) {
  static const char* const kName = "ReferenceValueHandler::LoadReferenceValue";
  DEBUG_LOG("called", kName, "file_path= %s", path.c_str());
  list.Clear();
  FileController file;
  record_file::Layout layout;
  if (!record_file::Load(path, record_file::kReference, kName, &file, &layout)) return false;
  record_layout::DecodeBlock(layout.Block(), &equipment);
  for (uint32_t i = 0; i < layout.count; ++i) {
    ReferenceValue value;
    record_layout::Decode(layout.Slot(i), &value);
    // Append keeps the slot order and repeated keys, where SetReferenceValue would sort and merge
    // them.
    list.Append(value);
  }
  DEBUG_LOG("return", kName, "count= %zu", list.GetCount());
  return true;
}

bool ReferenceValueHandler::SaveReferenceValue(const std::string& path, const EquipmentInfo& equipment,
                                               const ReferenceValueList& list) {
  static const char* const kName = "ReferenceValueHandler::SaveReferenceValue";
  DEBUG_LOG("called", kName, "file_path= %s, count= %zu", path.c_str(), list.GetCount());
  const auto& values = list.Values();
  record_file::Builder builder(record_file::kReference, static_cast<uint32_t>(values.size()), 0, false);
  // Only the encoding depends on Ok(); Save runs either way, and its result is what the caller
  // gets.
  if (builder.Ok()) {
    record_layout::EncodeBlock(equipment, builder.Block());
    for (size_t i = 0; i < values.size(); ++i)
      record_layout::Encode(values[i], builder.Slot(static_cast<uint32_t>(i)));
  }
  const bool ok = builder.Save(path, kName);
  DEBUG_LOG("return", kName, "result= %d", ok ? 1 : 0);
  return ok;
}
