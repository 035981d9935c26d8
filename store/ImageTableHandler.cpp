#include "store/ImageTableHandler.h"

#include "store/RecordTable.h"

bool ImageTableHandler::LoadImageTable(const std::string& path, std::vector<ImageRecord>& list) {
  return record_file::LoadTable(path, record_file::kImage, "ImageTableHandler::LoadImageTable", list, true,
                                nullptr);
}

bool ImageTableHandler::SaveImageTable(const std::string& path, const std::vector<ImageRecord>& list) {
  // The time of the save goes into words 5 and 6; nothing reads it back.
  const PackedDateTime now = GetPackedLocalTime(nullptr);
  return record_file::SaveTable(path, record_file::kImage, "ImageTableHandler::SaveImageTable", list, now,
                                true);
}
