// Reads and writes "Study.tbl", the table of the registered studies.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/DbRecords.h"

class StudyTableHandler {
 public:
  StudyTableHandler() = default;
  virtual ~StudyTableHandler() = default;

  // Records in use, in file order.
  bool LoadStudyTable(const std::string& path, std::vector<StudyRecord>& list);
  // Words 5 and 6 get the time of the save.
  bool SaveStudyTable(const std::string& path, const std::vector<StudyRecord>& list);
};
