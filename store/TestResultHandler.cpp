/*
 * Moves one test result between memory and a record file: the block carries the result's own
 * fields, the slots its rows. Loading decodes into a local result and moves it out at the end;
 * saving encodes straight from the caller's result.
 */
#include "store/TestResultHandler.h"

#include "core/DebugLog.h"
#include "store/RecordFile.h"
#include "store/RecordLayouts.h"

bool TestResultHandler::LoadTestResult(const std::string& path, TestResult& result) {
  static const char* const kName = "TestResultHandler::LoadTestResult";
  DEBUG_LOG("called", kName, "file_path= %s", path.c_str());
  FileController file;
  record_file::Layout layout;
  if (!record_file::Load(path, record_file::kTestResult, kName, &file, &layout)) return false;
  // Built aside and handed over whole: a refused file changes nothing.
  TestResult loaded;
  record_layout::DecodeBlock(layout.Block(), &loaded);
  for (uint32_t i = 0; i < layout.count; ++i) {
    TestItemResult row;
    record_layout::Decode(layout.Slot(i), &row);
    // Slots may come in any order, since each row is put in its sorted place. Repeated keys merge,
    // so the count logged below can be smaller than layout.count.
    loaded.rows.SetTestItemResult(row);
  }
  result = std::move(loaded);
  DEBUG_LOG("return", kName, "count= %zu", result.rows.GetCount());
  return true;
}

bool TestResultHandler::SaveTestResult(const std::string& path, const TestResult& result) {
  static const char* const kName = "TestResultHandler::SaveTestResult";
  DEBUG_LOG("called", kName, "file_path= %s, count= %zu", path.c_str(), result.rows.GetCount());
  const auto& rows = result.rows.Items();
  record_file::Builder builder(record_file::kTestResult, static_cast<uint32_t>(rows.size()), 0, false);
  // A builder that is not Ok gets no data, yet Save is still called and decides the result.
  if (builder.Ok()) {
    record_layout::EncodeBlock(result, builder.Block());
    for (size_t i = 0; i < rows.size(); ++i)
      record_layout::Encode(rows[i], builder.Slot(static_cast<uint32_t>(i)));
  }
  const bool ok = builder.Save(path, kName);
  DEBUG_LOG("return", kName, "result= %d", ok ? 1 : 0);
  return ok;
}
