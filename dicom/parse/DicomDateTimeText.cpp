#include "dicom/parse/DicomDateTimeText.h"

#include <cstdlib>

namespace {

// The decimal number in characters [first, first + count) read like atoi:
// leading blanks and one sign accepted, stops at the first non-digit.
int NumberAt(const std::string& text, size_t first, size_t count) {
  std::string part = text.substr(first, count);
  return static_cast<int>(std::strtol(part.c_str(), nullptr, 10));
}

}  // namespace

void SetPackedDateFromDicom(PackedDateTime& target, const std::string& text) {
  const size_t n = text.size();
  DateTimeFields f = UnpackDateTime(target);
  f.year = n >= 4 ? NumberAt(text, 0, 4) : 0;
  f.month = n >= 6 ? NumberAt(text, 4, 2) : 0;
  f.day = n >= 8 ? NumberAt(text, 6, 2) : 0;
  target = PackDateTime(f);
}

void SetPackedTimeFromDicom(PackedDateTime& target, const std::string& text) {
  const size_t n = text.size();
  DateTimeFields f = UnpackDateTime(target);
  f.hour = n >= 2 ? NumberAt(text, 0, 2) : 0;
  f.minute = n >= 4 ? NumberAt(text, 2, 2) : 0;
  f.second = n >= 6 ? NumberAt(text, 4, 2) : 0;
  target = PackDateTime(f);
}
