/*
 * Turns raw DICOM element values, given as a pointer and a byte length with no terminator, into
 * table codes, numbers, strings and 16-bit words. Most entry points first pass the length through
 * one guard that reduces null and undefined-length values to zero bytes, so each needs a single
 * test for "no value". UID lookups then share one byte comparison, code strings another, and the
 * number parsers first convert the text into a small local buffer with the same JIS conversion
 * that the text copies use. Functions that fill vectors append and leave earlier entries in place.
 * Nothing is kept between calls, so they can be called in any order.
 */
#include "dicom/parse/DicomValueHelper.h"
#include "platform/sys/codepage.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// The codes are the ones DicomTinyDecoder::SetTransferSyntax switches on. Code 1, implicit big
// endian there, has no row, so a UID lookup never yields it.
struct TransferSyntaxRow {
  int code;
  const char* uid;
};

// Tried in this order.
constexpr TransferSyntaxRow kTransferSyntaxes[] = {
    {0, "1.2.840.10008.1.2"},        {2, "1.2.840.10008.1.2.1"},
    {3, "1.2.840.10008.1.2.2"},      {4, "1.2.840.10008.1.2.4.50"},
    {5, "1.2.840.10008.1.2.4.51"},   {21, "1.2.840.10008.1.2.4.70"},
    {27, "1.2.840.10008.1.2.4.91"},  {26, "1.2.840.10008.1.2.4.90"},
    {22, "1.2.840.10008.1.2.5"},     {23, "1.2.840.10008.1.2.4.80"},
    {24, "1.2.840.10008.1.2.4.81"},
};

// The position in this table is the code handed to callers, so inserting or moving a row changes
// the meaning of every later index. Each UID also stands before the longer ones that begin with
// it, which UidMatches needs to give an unpadded short UID its own row.
constexpr const char* kSopClasses[kSopClassCount] = {
    "1.2.840.10008.5.1.1.27",         "1.2.840.10008.5.1.1.29",
    "1.2.840.10008.5.1.1.30",         "1.2.840.10008.5.1.4.1.1.1",
    "1.2.840.10008.5.1.4.1.1.1.1",    "1.2.840.10008.5.1.4.1.1.1.1.1",
    "1.2.840.10008.5.1.4.1.1.1.2",    "1.2.840.10008.5.1.4.1.1.1.2.1",
    "1.2.840.10008.5.1.4.1.1.1.3",    "1.2.840.10008.5.1.4.1.1.1.3.1",
    "1.2.840.10008.5.1.4.1.1.2",      "1.2.840.10008.5.1.4.1.1.2.1",
    "1.2.840.10008.5.1.4.1.1.3",      "1.2.840.10008.5.1.4.1.1.3.1",
    "1.2.840.10008.5.1.4.1.1.4",      "1.2.840.10008.5.1.4.1.1.4.1",
    "1.2.840.10008.5.1.4.1.1.4.2",    "1.2.840.10008.5.1.4.1.1.4.3",
    "1.2.840.10008.5.1.4.1.1.5",      "1.2.840.10008.5.1.4.1.1.6",
    "1.2.840.10008.5.1.4.1.1.6.1",    "1.2.840.10008.5.1.4.1.1.6.2",
    "1.2.840.10008.5.1.4.1.1.7",      "1.2.840.10008.5.1.4.1.1.7.1",
    "1.2.840.10008.5.1.4.1.1.7.2",    "1.2.840.10008.5.1.4.1.1.7.3",
    "1.2.840.10008.5.1.4.1.1.7.4",    "1.2.840.10008.5.1.4.1.1.8",
    "1.2.840.10008.5.1.4.1.1.9",      "1.2.840.10008.5.1.4.1.1.9.1.1",
    "1.2.840.10008.5.1.4.1.1.9.1.2",  "1.2.840.10008.5.1.4.1.1.9.1.3",
    "1.2.840.10008.5.1.4.1.1.9.2.1",  "1.2.840.10008.5.1.4.1.1.9.3.1",
    "1.2.840.10008.5.1.4.1.1.9.4.1",  "1.2.840.10008.5.1.4.1.1.9.4.2",
    "1.2.840.10008.5.1.4.1.1.9.5.1",  "1.2.840.10008.5.1.4.1.1.9.6.1",
    "1.2.840.10008.5.1.4.1.1.10",     "1.2.840.10008.5.1.4.1.1.11",
    "1.2.840.10008.5.1.4.1.1.11.1",   "1.2.840.10008.5.1.4.1.1.11.2",
    "1.2.840.10008.5.1.4.1.1.11.3",   "1.2.840.10008.5.1.4.1.1.11.4",
    "1.2.840.10008.5.1.4.1.1.11.5",   "1.2.840.10008.5.1.4.1.1.12.1",
    "1.2.840.10008.5.1.4.1.1.12.1.1", "1.2.840.10008.5.1.4.1.1.12.2",
    "1.2.840.10008.5.1.4.1.1.12.2.1", "1.2.840.10008.5.1.4.1.1.13.1.1",
    "1.2.840.10008.5.1.4.1.1.13.1.2", "1.2.840.10008.5.1.4.1.1.13.1.3",
    "1.2.840.10008.5.1.4.1.1.12.3",   "1.2.840.10008.5.1.4.1.1.20",
    "1.2.840.10008.5.1.4.1.1.66",     "1.2.840.10008.5.1.4.1.1.66.1",
    "1.2.840.10008.5.1.4.1.1.66.2",   "1.2.840.10008.5.1.4.1.1.66.3",
    "1.2.840.10008.5.1.4.1.1.66.4",   "1.2.840.10008.5.1.4.1.1.66.5",
    "1.2.840.10008.5.1.4.1.1.67",     "1.2.840.10008.5.1.4.1.1.77.1",
    "1.2.840.10008.5.1.4.1.1.77.1.1", "1.2.840.10008.5.1.4.1.1.77.1.1.1",
    "1.2.840.10008.5.1.4.1.1.77.1.2", "1.2.840.10008.5.1.4.1.1.77.1.2.1",
    "1.2.840.10008.5.1.4.1.1.77.1.3", "1.2.840.10008.5.1.4.1.1.77.1.4",
    "1.2.840.10008.5.1.4.1.1.77.1.4.1", "1.2.840.10008.5.1.4.1.1.77.1.5.1",
    "1.2.840.10008.5.1.4.1.1.77.1.5.2", "1.2.840.10008.5.1.4.1.1.77.1.5.3",
    "1.2.840.10008.5.1.4.1.1.77.1.5.4", "1.2.840.10008.5.1.4.1.1.77.1.6",
    "1.2.840.10008.5.1.4.1.1.77.2",   "1.2.840.10008.5.1.4.1.1.78.1",
    "1.2.840.10008.5.1.4.1.1.78.2",   "1.2.840.10008.5.1.4.1.1.78.3",
    "1.2.840.10008.5.1.4.1.1.78.4",   "1.2.840.10008.5.1.4.1.1.78.5",
    "1.2.840.10008.5.1.4.1.1.78.6",   "1.2.840.10008.5.1.4.1.1.78.7",
    "1.2.840.10008.5.1.4.1.1.78.8",   "1.2.840.10008.5.1.4.1.1.79.1",
    "1.2.840.10008.5.1.4.1.1.80.1",   "1.2.840.10008.5.1.4.1.1.88.11",
    "1.2.840.10008.5.1.4.1.1.88.22",  "1.2.840.10008.5.1.4.1.1.88.33",
    "1.2.840.10008.5.1.4.1.1.88.40",  "1.2.840.10008.5.1.4.1.1.88.50",
    "1.2.840.10008.5.1.4.1.1.88.59",  "1.2.840.10008.5.1.4.1.1.88.65",
    "1.2.840.10008.5.1.4.1.1.88.67",  "1.2.840.10008.5.1.4.1.1.88.69",
    "1.2.840.10008.5.1.4.1.1.88.70",  "1.2.840.10008.5.1.4.1.1.104.1",
    "1.2.840.10008.5.1.4.1.1.104.2",  "1.2.840.10008.5.1.4.1.1.128",
    "1.2.840.10008.5.1.4.1.1.129",    "1.2.840.10008.5.1.4.1.1.130",
    "1.2.840.10008.5.1.4.1.1.131",    "1.2.840.10008.5.1.4.1.1.481.1",
    "1.2.840.10008.5.1.4.1.1.481.2",  "1.2.840.10008.5.1.4.1.1.481.3",
    "1.2.840.10008.5.1.4.1.1.481.4",  "1.2.840.10008.5.1.4.1.1.481.5",
    "1.2.840.10008.5.1.4.1.1.481.6",  "1.2.840.10008.5.1.4.1.1.481.7",
    "1.2.840.10008.5.1.4.1.1.481.8",  "1.2.840.10008.5.1.4.1.1.481.9",
    "1.2.840.10008.5.1.4.43.1",       "1.2.840.10008.5.1.4.44.1",
    "1.2.840.10008.5.1.4.45.1",
};

// The position is the photometric code. "YBR_FULL" (7) must stay before "YBR_FULL_422" (8): a
// value also matches longer rows that it begins, and the first match wins.
constexpr const char* kPhotometrics[] = {
    "MONOCHROME1", "MONOCHROME2",  "PALETTE COLOR",   "RGB",     "HSV",     "ARGB",
    "CMYK",        "YBR_FULL",     "YBR_FULL_422",    "YBR_PARTIAL_422", "YBR_RCT", "YBR_ICT",
};

// Working buffers: one value, and the number parsers' converted text.
constexpr size_t kValueRoom = 512;
constexpr size_t kNumberRoom = 64;

// Shift-JIS is scanned forwards: a lead byte takes the next byte with it.
bool IsLead(unsigned char b) { return plat::IsSjisLeadByte(b); }

// A null text counts as length 0, so the char* overloads give the same result for null as for an
// empty value.
size_t CStringLength(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

// The walk records sequences and other undefined-length elements with the
// length 0xFFFFFFFF: that is a mark, never a number of bytes in the buffer,
// so such an element has no value for these helpers.
constexpr size_t kUndefinedValueLength = 0xFFFFFFFFu;
// Null gives 0 as well, so callers test only the length before they touch the pointer. Applying it
// again in a nested call changes nothing.
size_t ValueLength(const void* value, size_t length) {
  return value == nullptr || length == kUndefinedValueLength ? 0 : length;
}

// A row matches when its first `length` characters equal the value's, the
// comparison ending early where both have a NUL: so a NUL pad matches and a
// blank pad does not. The value is not terminated: compared byte by byte.
bool UidMatches(const char* row, const unsigned char* value, size_t length) {
  // Indexing the row by the value's length stays in bounds because the loop returns at the row's
  // NUL, either as a mismatch or as a match. With the 18 bytes "1.2.840.10008.1.2" plus NUL, the
  // row of that text matches at index 17, while "1.2.840.10008.1.2.1" fails there on '.'.
  for (size_t i = 0; i < length; ++i) {
    unsigned char r = static_cast<unsigned char>(row[i]);
    if (r != value[i]) return false;
    if (r == 0) return true;  // both end here
  }
  // The value ran out without a NUL, so the row may be longer than the value; table order decides
  // which row wins. A length of 0 would match every row, which is why callers return before that.
  return true;
}

// Code strings: blanks at both ends skipped; the first row that the value
// begins (without case) and that is at least as long gives the code.
int MatchCodeString(const char* const* rows, int count, const unsigned char* value, size_t length) {
  length = ValueLength(value, length);
  if (length == 0) return -1;
  size_t begin = 0, end = length;
  while (begin < end && value[begin] == ' ') ++begin;
  while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\0')) --end;
  size_t n = end - begin;
  // A value of blanks only is reported like an absent one, with -1 and not -2. GetPatientSexCode
  // depends on that difference.
  if (n == 0) return -1;
  for (int i = 0; i < count; ++i) {
    size_t rowLength = std::strlen(rows[i]);
    // Skipping shorter rows keeps the index k inside the row, and means that text beyond a row's
    // end is a mismatch: "MALE" does not match "M".
    if (rowLength < n) continue;
    bool same = true;
    for (size_t k = 0; k < n && same; ++k) {
      same = std::toupper(value[begin + k]) == std::toupper(static_cast<unsigned char>(rows[i][k]));
    }
    if (same) return i;
  }
  return -2;  // no row matched
}

// Copies a value (at most room - 1 bytes), converts JIS to Shift-JIS into
// out (room bytes) and turns trailing blanks into NULs, back to but not
// including the first character.
void ConvertValue(char* out, size_t room, const void* value, size_t length) {
  // The result is always terminated, also for an empty value, so the number parsers can scan it up
  // to the NUL without a length.
  length = ValueLength(value, length);
  if (length == 0) {
    out[0] = '\0';
    return;
  }
  // The conversion never writes more bytes than it reads, so keeping one byte back for the NUL is
  // enough. With a 64-byte number buffer, text after byte 63 is ignored.
  size_t n = length < room - 1 ? length : room - 1;
  ConvertJisToShiftJis(out, value, n);
  size_t len = std::strlen(out);
  while (len > 1 && out[len - 1] == ' ') out[--len] = '\0';
}

}  // namespace

// --- code tables -------------------------------------------------------------

int GetTransferSyntaxCode(const void* value, size_t length) {
  // The result -1 covers both an empty value and an unknown UID; the element walk then falls back
  // to explicit VR little endian.
  length = ValueLength(value, length);
  if (length == 0) return -1;
  const auto* v = static_cast<const unsigned char*>(value);
  for (const auto& row : kTransferSyntaxes) {
    // An unpadded "1.2.840.10008.1.2" is a prefix of every row, and gets code 0 because its own
    // row is tried first.
    if (UidMatches(row.uid, v, length)) return row.code;
  }
  return -1;
}

int GetTransferSyntaxCode(const char* text) {
  return GetTransferSyntaxCode(text, CStringLength(text));
}

// The reverse lookup; a code without a row, such as 1 or -1, gives an empty string.
std::string GetTransferSyntaxUid(int code) {
  for (const auto& row : kTransferSyntaxes) {
    if (row.code == code) return row.uid;
  }
  return std::string();
}

// An exact comparison, unlike UidMatches: the text is cut at its first NUL and trailing blanks are
// dropped, so either padding is accepted but a mere prefix is not. The transfer syntax table has
// no row for this UID, so GetTransferSyntaxCode answers -1 and this separate test tells it from an
// unknown one.
bool IsDeflatedTransferSyntax(const void* value, size_t length) {
  static constexpr std::string_view kDeflated = "1.2.840.10008.1.2.1.99";
  length = ValueLength(value, length);
  if (length == 0) return false;
  std::string_view text(static_cast<const char*>(value), length);
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text == kDeflated;
}

int GetSopClassIndex(const void* value, size_t length) {
  length = ValueLength(value, length);
  if (length == 0) return -1;
  const auto* v = static_cast<const unsigned char*>(value);
  for (int i = 0; i < kSopClassCount; ++i) {
    if (UidMatches(kSopClasses[i], v, length)) return i;
  }
  return -1;
}

int GetSopClassIndex(const char* text) { return GetSopClassIndex(text, CStringLength(text)); }

// The range check lets a -1 from GetSopClassIndex be passed straight in; it comes back as an empty
// string.
std::string GetSopClassUid(int index) {
  if (index < 0 || index >= kSopClassCount) return std::string();
  return kSopClasses[index];
}

// Follows the table lookups' rule: a NUL pad is accepted, a blank pad is not, and a value that is
// only the beginning of uid matches too. uid must be NUL-terminated.
bool MatchDicomUid(const void* value, size_t length, const char* uid) {
  length = ValueLength(value, length);
  if (length == 0 || uid == nullptr) return false;
  return UidMatches(uid, static_cast<const unsigned char*>(value), length);
}

int GetPhotometricCode(const void* value, size_t length) {
  // The count must equal the number of rows in kPhotometrics.
  int code = MatchCodeString(kPhotometrics, 12, static_cast<const unsigned char*>(value), length);
  // Empty and unknown values both become -1 here.
  return code < 0 ? -1 : code;
}

int GetPhotometricCode(const char* text) { return GetPhotometricCode(text, CStringLength(text)); }

// "M" gives 0 and "F" gives 1, in either case and with blanks around. An empty value stays -1,
// while any other text, "MALE" included, becomes kSexOther.
int GetPatientSexCode(const void* value, size_t length) {
  static constexpr const char* kSexes[] = {"M", "F"};
  int code = MatchCodeString(kSexes, 2, static_cast<const unsigned char*>(value), length);
  if (code == -2) return kSexOther;
  return code;
}

int GetPatientSexCode(const char* text) { return GetPatientSexCode(text, CStringLength(text)); }

// --- value parsers -------------------------------------------------------------

int ParseDicomIntegerString(const void* value, size_t length) {
  char text[kNumberRoom];
  ConvertValue(text, sizeof text, value, length);
  // Reading stops at the first character that is no digit, so "3.7" gives 3 and a multi-valued
  // text gives its first number. Text without digits gives 0, the same as a real zero; a caller
  // that must tell them apart has to test for blanks first, as GetPixelDataAddressList does.
  long n = std::strtol(text, nullptr, 10);
  // Where long is wider than int, a plain cast would wrap a huge number into an unrelated one, so
  // it is clamped.
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// The scan only finds where the number ends; the text is then cut there and strtod converts it.
double ParseDicomDecimalString(const void* value, size_t length) {
  char text[kNumberRoom];
  ConvertValue(text, sizeof text, value, length);
  // A decimal number only: blanks, a sign, digits with an optional point and
  // exponent, up to the first other character. The C library's conversion
  // also reads "inf", "nan" and hexadecimal numbers, which would carry a
  // non-number into a measurement: such texts give 0, as any text without
  // leading digits does. The program runs in the C locale.
  size_t i = 0;
  while (std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const size_t start = i;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
  if (text[i] == '.') {
    for (++i; std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
  }
  // A sign or a point alone is not a number.
  if (digits == 0) return 0.0;
  if (text[i] == 'e' || text[i] == 'E') {
    size_t e = i + 1;
    if (text[e] == '+' || text[e] == '-') ++e;
    // The exponent counts only when a digit follows. For "5e+" the index i stays on the 'e', so
    // the text is cut to "5".
    if (std::isdigit(static_cast<unsigned char>(text[e]))) {
      for (i = e; std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      }
    }
  }
  // This cut keeps strtod from seeing more than the scan accepted: "0x10" becomes "0" and gives 0,
  // not 16.
  text[i] = '\0';
  // A number beyond the double range ("1e999") would come back as an
  // infinity: it is no usable number either.
  const double number = std::strtod(text + start, nullptr);
  return std::isfinite(number) ? number : 0.0;
}

// Appends one byte length per value, separators excluded, so there is one entry more than there
// are separators. "1\22\" gives 1, 2 and 0, and an empty value gives a single 0. The return value
// is the size of the whole vector, earlier entries included.
int GetDicomValueLengths(std::vector<int>& lengths, const void* value, size_t length) {
  length = ValueLength(value, length);
  const auto* v = static_cast<const unsigned char*>(value);
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    // When a lead byte is the last byte, the skip moves i past the end and the loop simply stops.
    if (IsLead(v[i])) {
      ++i;  // its trail byte may be 0x5C and is no separator
      continue;
    }
    if (v[i] == '\\') {
      lengths.push_back(static_cast<int>(i - start));
      start = i + 1;
    }
  }
  lengths.push_back(static_cast<int>(length - start));
  return static_cast<int>(lengths.size());
}

// Every position yields a number, with 0 for an empty one, so indexes stay aligned with the
// value's positions. The return value counts this call's numbers only, even when out already held
// some.
int ParseDicomDecimalList(std::vector<double>& out, const void* value, size_t length) {
  const auto* v = static_cast<const unsigned char*>(value);
  std::vector<int> lengths;
  GetDicomValueLengths(lengths, value, length);
  size_t pos = 0;
  for (int n : lengths) {
    out.push_back(ParseDicomDecimalString(v == nullptr ? nullptr : v + pos, static_cast<size_t>(n)));
    // The extra 1 steps over the backslash. For "0.5\0.25" the lengths are 3 and 4, and the second
    // number starts at byte 4.
    pos += static_cast<size_t>(n) + 1;
  }
  return static_cast<int>(lengths.size());
}

// Empty values at the front or in the middle are kept as empty strings so that positions hold, and
// blanks are not trimmed. The return value is the total size of out.
int SplitDicomValues(std::vector<std::string>& out, const void* value, size_t length) {
  length = ValueLength(value, length);
  const auto* v = static_cast<const char*>(value);
  size_t start = 0;
  auto piece = [&](size_t from, size_t to) {
    size_t n = 0;
    while (from + n < to && v[from + n] != '\0') ++n;  // a piece ends at a NUL
    return std::string(v + from, n);
  };
  for (size_t i = 0; i < length; ++i) {
    if (IsLead(static_cast<unsigned char>(v[i]))) {
      ++i;  // its trail byte may be 0x5C and is no separator
      continue;
    }
    if (v[i] == '\\') {
      out.push_back(piece(start, i));
      start = i + 1;
    }
  }
  // An empty last value is dropped, so "A\" gives one string where GetDicomValueLengths would give
  // two lengths; the two results must not be paired by index.
  if (start < length) {
    std::string last = piece(start, length);
    if (!last.empty()) out.push_back(last);
  }
  return static_cast<int>(out.size());
}

// The destination must have room for length + 1 bytes, as no size is passed in. Trailing blanks
// are removed down to the first character, so a value of blanks only leaves one blank.
void CopyDicomText(char* destination, const void* value, size_t length) {
  length = ValueLength(value, length);
  if (length == 0) {
    destination[0] = '\0';
    return;
  }
  ConvertJisToShiftJis(destination, value, length);
  size_t len = std::strlen(destination);
  while (len > 1 && destination[len - 1] == ' ') destination[--len] = '\0';
}

std::string GetDicomText(const void* value, size_t length) {
  length = ValueLength(value, length);
  if (length == 0) return std::string();
  // Up to 511 bytes and the NUL fit the stack buffer; longer values get a heap buffer sized to the
  // value. Either way the returned string ends at the first NUL in the converted text.
  if (length < kValueRoom) {
    char text[kValueRoom];
    CopyDicomText(text, value, length);
    return text;
  }
  std::unique_ptr<char[]> text(new char[length + 1]);
  CopyDicomText(text.get(), value, length);
  return text.get();
}

// Takes the bytes as they are, without the JIS conversion, and trims every trailing blank, so a
// value of blanks only becomes empty, unlike in CopyDicomText.
void AssignDicomString(std::string& target, const void* value, size_t length) {
  length = ValueLength(value, length);
  const auto* v = static_cast<const char*>(value);
  size_t n = 0;
  while (n < length && v[n] != '\0') ++n;
  while (n > 0 && v[n - 1] == ' ') --n;
  // A null value empties the target and does not leave its old content.
  target.assign(v == nullptr ? "" : v, n);
}

// Escape sequences switch between single-byte and two-byte mode and are not copied. Single bytes
// pass through and each pair becomes a pair, so the output never exceeds the input and length + 1
// bytes of room suffice. Text without escapes, Shift-JIS included, is copied unchanged.
void ConvertJisToShiftJis(char* destination, const void* source, size_t length) {
  const auto* in = static_cast<const unsigned char*>(source);
  auto* out = reinterpret_cast<unsigned char*>(destination);
  size_t o = 0;
  bool twoByte = false;
  size_t i = 0;
  while (in != nullptr && i < length) {
    unsigned char c = in[i];
    if (c == 0x1B) {
      // ESC, an intermediate byte, a final byte; a cut sequence ends the text.
      if (i + 1 < length) {
        // ESC '$' selects a two-byte set and ESC '(' a single-byte one; any other escape is
        // skipped and leaves the mode as it was.
        if (in[i + 1] == 0x24) twoByte = true;
        else if (in[i + 1] == 0x28) twoByte = false;
      }
      i += 3;
      continue;
    }
    if (!twoByte) {
      out[o++] = c;
      ++i;
      continue;
    }
    if (i + 1 >= length) break;  // a lone first byte is dropped
    unsigned char d = in[i + 1];
    // Two JIS rows share one Shift-JIS lead byte, hence the halving. The larger offset from 0x5F
    // on jumps over 0xA0 to 0xDF, the single-byte katakana range: 0x5E gives 0x9F and 0x5F gives
    // 0xE0.
    unsigned s1 = ((c + 1u) >> 1) + (c < 0x5F ? 0x70u : 0xB0u);
    // An odd row takes the lower trail bytes, with one step added from 0x60 on to avoid 0x7F; an
    // even row takes the upper ones. So 0x25 0x22 becomes 0x83 0x41, and 0x30 0x21 becomes 0x88
    // 0x9F.
    unsigned s2 = d + ((c & 1u) ? (d < 0x60 ? 0x1Fu : 0x20u) : 0x7Eu);
    out[o++] = static_cast<unsigned char>(s1);
    out[o++] = static_cast<unsigned char>(s2);
    i += 2;
  }
  // Reached on every path, so a null source gives an empty string.
  out[o] = '\0';
}

void SplitPersonName(std::vector<std::string>* alphabetic, std::vector<std::string>* ideographic,
                     std::vector<std::string>* phonetic, const char* name) {
  std::vector<std::string>* targets[3] = {alphabetic, ideographic, phonetic};
  // Groups and components that the name lacks stay empty strings here, so each target given
  // receives exactly five entries.
  std::string groups[3][5];
  // Tokenise as Shift-JIS: a separator byte that is a trail byte does not
  // split; runs of separators count as one; leading separators are skipped.
  const auto* p = reinterpret_cast<const unsigned char*>(name == nullptr ? "" : name);
  size_t len = std::strlen(reinterpret_cast<const char*>(p));
  // Bytes of the name after the first 511 are ignored.
  if (len > kValueRoom - 1) len = kValueRoom - 1;
  // maxTokens is what keeps the indexes g and c inside the 3 by 5 array; tokens past the limit are
  // dropped.
  auto tokens = [](const unsigned char* s, size_t n, unsigned char sep, size_t maxTokens) {
    std::vector<std::string> result;
    size_t i = 0;
    while (i < n && result.size() < maxTokens) {
      while (i < n && s[i] == sep) ++i;
      if (i >= n) break;
      size_t start = i;
      while (i < n && s[i] != sep) {
        // The trail byte is skipped only when it lies inside the text, so i never passes n and the
        // token length stays right for a cut character.
        i += (IsLead(s[i]) && i + 1 < n) ? 2 : 1;
      }
      result.emplace_back(reinterpret_cast<const char*>(s + start), i - start);
    }
    return result;
  };
  std::vector<std::string> groupTexts = tokens(p, len, '=', 3);
  for (size_t g = 0; g < groupTexts.size(); ++g) {
    const auto* gs = reinterpret_cast<const unsigned char*>(groupTexts[g].data());
    std::vector<std::string> comps = tokens(gs, groupTexts[g].size(), '^', 5);
    for (size_t c = 0; c < comps.size(); ++c) {
      std::string& s = comps[c];
      while (s.size() > 1 && s.back() == ' ') s.pop_back();
      groups[g][c] = s;
    }
  }
  for (int g = 0; g < 3; ++g) {
    // A null target means the caller does not want that group; the others are appended to, not
    // cleared.
    if (targets[g] == nullptr) continue;
    for (int c = 0; c < 5; ++c) targets[g]->push_back(groups[g][c]);
  }
}

// Prefers the ideographic group, then the phonetic one, but only when its second component is
// filled; otherwise the alphabetic group is used. "A^B=C^D" gives "C D", while "A^B=C" gives "A
// B". Index 1 is always valid because SplitPersonName adds five entries.
std::string FormatPersonName(const char* name) {
  std::vector<std::string> a, i, p;
  SplitPersonName(&a, &i, &p, name);
  const std::vector<std::string>* chosen = &a;
  if (!i[1].empty()) chosen = &i;
  else if (!p[1].empty()) chosen = &p;
  std::string result;
  for (const auto& c : *chosen) {
    if (c.empty()) continue;
    result += c;
    result += ' ';
  }
  // Each component was followed by a blank, so one is left over at the end.
  if (!result.empty()) result.pop_back();
  return result;
}

// --- word copies -----------------------------------------------------------------

void CopyDicomWords(int16_t* out, const void* data, size_t count, bool swap) {
  // data must hold 2 * count bytes. Words are built byte by byte, so data needs no alignment and
  // the host's byte order does not matter: bytes 01 02 give 0x0201, or 0x0102 with swap, which
  // therefore suits big endian data.
  const auto* b = static_cast<const unsigned char*>(data);
  for (size_t k = 0; k < count; ++k) {
    unsigned lo = b[2 * k], hi = b[2 * k + 1];
    unsigned w = swap ? ((lo << 8) | hi) : ((hi << 8) | lo);
    out[k] = static_cast<int16_t>(static_cast<uint16_t>(w));
  }
}

// Keeps only the bits in mask and, when signMask is not negative, extends the sign. With mask
// 0x0FFF and signMask 0x0800, the word 0xF800 is masked to 0x0800, then filled to 0xF800, which is
// -2048; with a negative signMask it stays 2048.
void CopyDicomMaskedWords(int16_t* out, const void* data, size_t count, bool swap, int mask,
                          int signMask) {
  CopyDicomWords(out, data, count, swap);
  for (size_t k = 0; k < count; ++k) {
    unsigned w = static_cast<uint16_t>(out[k]) & static_cast<unsigned>(mask);
    // The fill sets every bit outside the mask, so it is a sign extension only for a mask that
    // starts at bit 0 and has no gaps.
    if (signMask >= 0 && (w & static_cast<unsigned>(signMask)) != 0) w |= ~static_cast<unsigned>(mask);
    out[k] = static_cast<int16_t>(static_cast<uint16_t>(w & 0xFFFFu));
  }
}
