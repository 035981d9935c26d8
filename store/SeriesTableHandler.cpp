#include "store/SeriesTableHandler.h"

#include "store/RecordTable.h"

bool SeriesTableHandler::LoadSeriesTable(const std::string& path, std::vector<SeriesRecord>& list) {
  return record_file::LoadTable(path, record_file::kSeries, "SeriesTableHandler::LoadSeriesTable", list, true,
                                nullptr);
}

bool SeriesTableHandler::SaveSeriesTable(const std::string& path, const std::vector<SeriesRecord>& list) {
  // The time of the save goes into words 5 and 6; nothing reads it back.
  const PackedDateTime now = GetPackedLocalTime(nullptr);
  return record_file::SaveTable(path, record_file::kSeries, "SeriesTableHandler::SaveSeriesTable", list, now,
                                true);
}
