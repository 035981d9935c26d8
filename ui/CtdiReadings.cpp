/*
 * Turns the texts typed for a dose measurement into numbers, or into the message of the first
 * check that fails. Both checks fetch cells through one bounds-checked accessor and convert them
 * with ReadDoseNumber, whose 0 for unreadable text meets the same refusal as a typed 0 or a
 * negative number. A refusal is built afresh, so it carries its message but no readings gathered
 * before the failure.
 */
#include "ui/CtdiReadings.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

constexpr char kMonitorMissing[] = "モニタ表示値を入力してください。";
constexpr char kPitchMissing[] = "CTピッチ係数を入力してください。";
constexpr char kInvalid[] = "無効な値が入力されています。";
constexpr char kTooFew[] = "3回分以上の測定値を入力してください。";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

DoseCheck Refuse(const char* message) {
  DoseCheck c;
  c.message = message;
  return c;
}

// A row or column beyond the grid reads as an empty cell, so a short grid counts as not filled in.
// The static string gives that case something lasting to refer to.
const std::string& Cell(const DoseGrid& grid, size_t row, size_t column) {
  static const std::string kEmpty;
  if (row >= grid.size() || column >= grid[row].size()) return kEmpty;
  return grid[row][column];
}

}  // namespace

double ReadDoseNumber(const std::string& text) {
  // Leading blanks are passed over, as the C reader does; then an optional
  // sign, digits with an optional point, and an exponent only when digits
  // follow its letter. Everything after that is ignored.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Texts such as "", "-" or "." end here, so text[start] exists for the code below.
  if (digits == 0) return 0.0;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is tried with a second index: "2.5e" finds no digit after the letter and keeps
    // end at 3, giving 2.5, while "1e-3" is taken whole.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      end = j;
    }
  }
  // from_chars takes no "+" and never looks at the locale.
  size_t from = start;
  if (text[from] == '+') ++from;
  double value = 0.0;
  const auto r = std::from_chars(text.data() + from, text.data() + end, value, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

DoseCheck CheckCtdiwEntries(const std::string& monitorText, const std::string& pitchText, const DoseGrid& grid) {
  if (monitorText.empty()) return Refuse(kMonitorMissing);
  const double monitor = ReadDoseNumber(monitorText);
  if (!(monitor > 0.0)) return Refuse(kInvalid);
  if (pitchText.empty()) return Refuse(kPitchMissing);
  const double pitch = ReadDoseNumber(pitchText);
  if (!(pitch > 0.0)) return Refuse(kInvalid);

  DoseCheck c;
  c.readings.assign(5, {});
  size_t runs = 0;
  for (size_t row = 0; row < 5; ++row) {
    bool complete = true;
    // Columns 1 to 5 must all hold text before any of it is read, so an unreadable text in a
    // half-filled run is skipped with the run, not refused.
    for (size_t p = 1; p <= 5; ++p) complete = complete && !Cell(grid, row, p).empty();
    if (!complete) continue;  // a run left incomplete is passed over
    double values[5];
    for (size_t p = 1; p <= 5; ++p) {
      values[p - 1] = ReadDoseNumber(Cell(grid, row, p));
      if (!(values[p - 1] > 0.0)) return Refuse(kInvalid);
    }
    // Turns rows into positions: three complete runs give five lists of three values, and one
    // index means the same run in each list.
    for (size_t p = 0; p < 5; ++p) c.readings[p].push_back(values[p]);
    ++runs;
  }
  if (runs < 3) return Refuse(kTooFew);
  c.ok = true;
  c.monitor = monitor;
  c.pitch = pitch;
  return c;
}

DoseCheck CheckFreeAirEntries(const DoseGrid& grid) {
  std::vector<double> values;
  // Gaps close up: texts in rows 0 and 2 of column 1 and row 1 of column 3 become one list of
  // three readings in that order.
  for (size_t column : {size_t{1}, size_t{3}}) {
    for (size_t row = 0; row < 5; ++row) {
      const std::string& text = Cell(grid, row, column);
      if (text.empty()) continue;
      const double v = ReadDoseNumber(text);
      if (!(v > 0.0)) return Refuse(kInvalid);
      values.push_back(v);
    }
  }
  if (values.size() < 3) return Refuse(kTooFew);
  DoseCheck c;
  c.ok = true;
  c.readings.push_back(std::move(values));
  return c;
}
