// Reads and writes "Series.tbl", the series of one study.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/DbRecords.h"

class SeriesTableHandler {
 public:
  SeriesTableHandler() = default;
  virtual ~SeriesTableHandler() = default;

  bool LoadSeriesTable(const std::string& path, std::vector<SeriesRecord>& list);
  bool SaveSeriesTable(const std::string& path, const std::vector<SeriesRecord>& list);
};
