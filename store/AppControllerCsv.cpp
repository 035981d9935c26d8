// CSV files of the measurement data of the current test item and of the
// worksheet: CP932, CR LF, labels and texts quoted (texts guarded against
// formulas, CsvText.h), numbers bare and in the C locale whatever the
// process's LC_NUMERIC says. An existing file is
// replaced only once the new one is whole; on any failure it is back under
// its name.
#include <clocale>
#include <locale.h>

#include "core/DebugLog.h"
#include "core/PathController.h"
#include "core/StringHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "platform/sys/file.h"
#include "platform/sys/last_error.h"
#include "store/AppController.h"
#include "store/CsvText.h"

namespace {

// Numbers of this thread formatted in the C locale while it lives.
class CNumericScope {
 public:
  // uselocale changes only the calling thread, so other threads keep their number format. If the
  // locale can't be created, nothing is switched and the destructor has nothing to undo.
  CNumericScope() {
    m_c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (m_c != static_cast<locale_t>(0)) m_previous = uselocale(m_c);
  }
  ~CNumericScope() {
    if (m_c != static_cast<locale_t>(0)) {
      // The previous locale goes back first, because a locale still in use by the thread must not
      // be freed. Nested scopes, such as a save method calling MakeCsvHeaderBuffer, unwind in
      // reverse order and so restore correctly.
      uselocale(m_previous);
      freelocale(m_c);
    }
  }
  CNumericScope(const CNumericScope&) = delete;
  CNumericScope& operator=(const CNumericScope&) = delete;

 private:
  locale_t m_c = static_cast<locale_t>(0);
  locale_t m_previous = static_cast<locale_t>(0);
};

// Writes the content as a text-mode file does: a "\n" alone becomes CR LF.
bool WriteTextFile(const std::string& path, const std::string& content, const char* name) {
  plat::File file;
  if (!file.OpenWrite(path)) {
    LASTERROR_LOG(name, plat::GetLastError(), "open failed. [ %s ]", path.c_str());
    return false;
  }
  const std::string bytes = CsvLineEnds(content);
  // Close counts as part of the write, as an error may show up only when the file is closed. The
  // size is that of the converted bytes, which can be longer than the content.
  if (!file.Write(bytes.data(), bytes.size()) || !file.Close()) {
    // The code is fetched before anything else runs, since later calls could overwrite it.
    const uint32_t code = plat::GetLastError();
    const std::string text = plat::FormatErrorMessage(code);
    if (!text.empty()) DEBUG_LOG("[ERROR]", name, "File write error. %s [ %s ]", text.c_str(), path.c_str());
    else DEBUG_LOG("[ERROR]", name, "File write error. [ %s ]", path.c_str());
    return false;
  }
  return true;
}

// Moves the target aside, writes the new file through the temporary name,
// moves it in, and deletes the backup or puts it back.
template <typename Writer>
bool ReplaceCsv(const std::string& target, const char* name, Writer write) {
  const std::string backup = target + ".$bak";
  const std::string temporary = target + ".$tmp";
  bool backedUp = false;
  if (PathController::ExistFile(target)) {
    if (!PathController::MoveFileA(target, backup)) {
      LASTERROR_LOG(name, plat::GetLastError());
      DEBUG_LOG("[ERROR]", name, "MoveFile failed. [%s]", target.c_str());
      return false;
    }
    backedUp = true;
  }
  bool ok = write(temporary);
  // Reached with the target name free, as any old file was moved away above. A failure here clears
  // ok, which makes the block below restore the backup.
  if (ok && !PathController::MoveFileA(temporary, target)) {
    DEBUG_LOG("[ERROR]", name, "MoveFile failed. [%s]", target.c_str());
    ok = false;
  }
  if (backedUp) {
    if (ok) {
      // A backup that can't be deleted is only logged: the new file is already in place, so the
      // save still counts as done.
      if (!PathController::DeleteFileA(backup, 1)) DEBUG_LOG("[ERROR]", name, "DeleteFile failed. [%s]", backup.c_str());
    } else if (!PathController::MoveFileA(backup, target)) {
      DEBUG_LOG("[ERROR]", name, "MoveFile failed. [%s]", backup.c_str());
    }
  }
  return ok;
}

}  // namespace

// Appends the heading rows to out. The worksheet gets just the three identifying rows; measurement
// files go on with the item and the scan conditions, converted from the stored units, so 750 ms is
// written as 0.750 and 250000 um as 250.000.
void AppController::MakeCsvHeaderBuffer(std::string& out, bool worksheet) const {
  CNumericScope c;
  out += "\"装置名\"," + CsvTextCell(m_equipment_name) + "\n";
  out += "\"ステーション名\"," + CsvTextCell(m_station_name) + "\n";
  out += "\"試験分類\"," + CsvTextCell(GetTestCategoryName()) + "\n";
  if (worksheet) return;
  out += "\"試験項目\"," + CsvTextCell(GetTestItemName(m_test_item, false)) + "\n";
  out += "\n";
  out += FormatString("\"管電圧[kV]\",%d\n", m_scan_kv);
  out += FormatString("\"管電流[mA]\",%d\n", m_scan_ma);
  out += "\"スキャンタイム[sec]\", " + FormatFixed(m_scan_exposure_ms / 1000.0, 3) + "\n";
  out += "\"関数\"," + CsvTextCell(m_scan_kernel) + "\n";
  out += "\"FOV[mm]\"," + FormatFixed(m_scan_fov_um / 1000.0, 3) + "\n";
  out += "\"設定スライス厚[mm]\"," + FormatFixed(m_scan_thickness_um / 1000.0, 3) + "\n";
}

// Writes one row per point with three decimals. When numbered, the first column is a count from 1
// in place of x: the point (0.5, 12) as first row gives "1, 12.000", otherwise "0.500, 12.000".
std::string AppController::AppendCsvPairRows(PointProfile pairs, bool numbered) {
  CNumericScope c;
  std::string out;
  int line = 0;
  for (const ProfilePoint& p : pairs) {
    ++line;
    out += (numbered ? FormatString("%d", line) : FormatFixed(p.x, 3)) + ", " + FormatFixed(p.y, 3) + "\n";
  }
  return out;
}

// Writes curves side by side, one row per point. The first curve sets the number of rows and
// supplies the x column for all of them, so the curves are expected to share their positions. The
// curves are taken by value, so clearing them at the end doesn't touch the caller's data.
std::string AppController::AppendCsvColumnRows(std::vector<PointProfile> curves, bool numbered) {
  CNumericScope c;
  std::string out;
  if (curves.empty()) return out;
  const size_t points = curves.front().size();
  for (size_t i = 0; i < points; ++i) {
    out += numbered ? FormatString("%zu", i + 1) : FormatFixed(curves.front()[i].x, 3);
    for (const PointProfile& curve : curves) {
      // A curve shorter than the first leaves its cells empty.
      if (i < curve.size()) out += ", " + FormatFixed(curve[i].y, 3);
      else out += ", ";
    }
    out += "\n";
  }
  curves.clear();
  return out;
}

// Puts the widths of each image in one row, then the normalised profiles and the raw CT profiles
// as columns. It relies on the results of the last analysis still being in m_analysis.
bool AppController::SaveThicknessAxialCsv(const std::string& path) {
  CNumericScope c;
  std::string out;
  MakeCsvHeaderBuffer(out, false);
  const double location = m_axial_select_images.empty() || m_axial_select_images.front()->image == nullptr
                              ? 0.0
                              : m_axial_select_images.front()->image->SliceLocation;
  out += "\n\"スライス位置\"," + FormatFixed(location, 3) + "\n";
  out += "\"計測値\",\"Image#1\",\"Image#2\",\"Image#3\",\"Image#4\"\n";
  out += "\"FWHM\"";
  for (size_t i = 0; i < m_test_images.size(); ++i) {
    // A width that is absent or invalid still fills its cell with "error", which keeps the
    // following images in their own columns.
    const double v = i < m_analysis.fwhms.size() ? m_analysis.fwhms[i] : ImageAnalysis::kInvalidValue;
    out += v == ImageAnalysis::kInvalidValue ? std::string(",error") : "," + FormatFixed(v, 3);
  }
  out += "\n\"FWTM\"";
  for (size_t i = 0; i < m_test_images.size(); ++i) {
    const double v = i < m_analysis.fwtms.size() ? m_analysis.fwtms[i] : ImageAnalysis::kInvalidValue;
    out += v == ImageAnalysis::kInvalidValue ? std::string(",error") : "," + FormatFixed(v, 3);
  }
  out += "\n";
  out += "\n\"SSP（正規化）\"\n\"Position[mm]\"";
  for (size_t k = 1; k <= m_test_images.size(); ++k) out += FormatString(",\"#%zu\"", k);
  out += "\n";
  out += AppendCsvColumnRows(m_analysis.normalizedProfiles, false);
  out += "\n\"SSP（CT値）\"\n\"Index\"";
  for (size_t k = 1; k <= m_test_images.size(); ++k) out += FormatString(",\"#%zu\"", k);
  out += "\n";
  std::vector<PointProfile> inputs;
  for (const std::vector<double>& profile : m_analysis.roiValues) {
    PointProfile points;
    points.reserve(profile.size());
    // The x set here is never printed, because the rows are written as numbered; it only gives the
    // profile the form AppendCsvColumnRows takes.
    for (size_t j = 0; j < profile.size(); ++j) points.push_back({static_cast<double>(j), profile[j]});
    inputs.push_back(std::move(points));
  }
  out += AppendCsvColumnRows(std::move(inputs), true);
  return WriteTextFile(path, out, "AppController::SaveThicknessAxialCsv");
}

bool AppController::SaveThicknessHelicalCsv(const std::string& path) {
  CNumericScope c;
  std::string out;
  MakeCsvHeaderBuffer(out, false);
  out += "\n\"Position[mm]\",\"相対値\"\n";
  // Without graph points the section keeps its heading and has no rows, and the file is still
  // written.
  if (const PointProfile* curve = GetGraphPoints(0)) out += AppendCsvPairRows(*curve, false);
  out += "\n\"Position[mm]\",\"CT値\"\n";
  out += AppendCsvPairRows(m_analysis.valueProfile, false);
  return WriteTextFile(path, out, "AppController::SaveThicknessHelicalCsv");
}

bool AppController::SaveSpatialResolutionCsv(const std::string& path) {
  CNumericScope c;
  std::string out;
  MakeCsvHeaderBuffer(out, false);
  out += "\n\"空間周波数[LP/mm]\",\"MTF値\"\n";
  out += AppendCsvPairRows(m_analysis.mtfCurve, false);
  out += "\n\"Index\",\"CT値\"\n";
  // Numbered rows, since this section is headed by an index and not by a position.
  out += AppendCsvPairRows(m_analysis.valueProfile, true);
  return WriteTextFile(path, out, "AppController::SaveSpatialResolutionCsv");
}

bool AppController::SaveTestItemCsv(const std::string& path) {
  static const char* const kName = "AppController::SaveTestItemCsv";
  DEBUG_LOG("called", kName, "item= %d, path= %s", m_test_item, path.c_str());
  const int32_t item = m_test_item;
  // Other items are turned away before ReplaceCsv is entered, so an existing file at the path
  // isn't moved at all.
  if (item != 3 && item != 4 && item != 5 && item != 6) {
    DEBUG_LOG("[ERROR]", kName, "no measurement data for item %d", item);
    DEBUG_LOG("return", kName, "ret= %d", 0);
    return false;
  }
  const bool ok = ReplaceCsv(path, kName, [&](const std::string& temporary) {
    if (item == 3) return SaveThicknessAxialCsv(temporary);
    if (item == 6) return SaveSpatialResolutionCsv(temporary);
    return SaveThicknessHelicalCsv(temporary);
  });
  DEBUG_LOG("return", kName, "ret= %d", ok ? 1 : 0);
  return ok;
}

// Writes the short heading, a blank line and the worksheet text through the same replacement steps
// as the measurement files. The text is appended as it stands, so the caller must pass finished
// CSV rows with their cells already quoted; only the line ends are converted.
bool AppController::SaveWorksheetCsv(const std::string& path, const std::string& worksheetText) {
  static const char* const kName = "AppController::SaveWorksheetCsv";
  DEBUG_LOG("called", kName, "path= %s", path.c_str());
  return ReplaceCsv(path, kName, [&](const std::string& temporary) {
    std::string out;
    MakeCsvHeaderBuffer(out, true);
    out += "\n";
    out += worksheetText;
    return WriteTextFile(temporary, out, kName);
  });
}
