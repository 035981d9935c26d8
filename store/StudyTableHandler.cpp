#include "store/StudyTableHandler.h"

#include "store/RecordTable.h"

bool StudyTableHandler::LoadStudyTable(const std::string& path, std::vector<StudyRecord>& list) {
  return record_file::LoadTable(path, record_file::kStudy, "StudyTableHandler::LoadStudyTable", list, true,
                                nullptr);
}

bool StudyTableHandler::SaveStudyTable(const std::string& path, const std::vector<StudyRecord>& list) {
  // The time of the save goes into words 5 and 6; nothing reads it back.
  const PackedDateTime now = GetPackedLocalTime(nullptr);
  return record_file::SaveTable(path, record_file::kStudy, "StudyTableHandler::SaveStudyTable", list, now,
                                true);
}
