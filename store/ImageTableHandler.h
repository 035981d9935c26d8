// Reads and writes "Image.tbl", the images of one series.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/DbRecords.h"

class ImageTableHandler {
 public:
  ImageTableHandler() = default;
  virtual ~ImageTableHandler() = default;

  bool LoadImageTable(const std::string& path, std::vector<ImageRecord>& list);
  bool SaveImageTable(const std::string& path, const std::vector<ImageRecord>& list);
};
