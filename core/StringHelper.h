// Text helpers over CP932 (Shift-JIS) strings, and rounding.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/DebugLog.h"  // QUINTARA_PRINTF

// printf-style formatting into a string of any length. Throws std::runtime_error
// (message: the format) on a malformed format.
std::string FormatString(const char* format, ...) QUINTARA_PRINTF(1, 2);

// A number as every list, overlay and CSV file writes it: fixed notation with
// `decimals` digits after the point, the C way whatever the process locale,
// padded on the left with blanks to at least `width` characters. A value that
// rounds to zero at that precision has no sign ("0.000", never "-0.000").
std::string FormatFixed(double value, int decimals, int width = 0);

// Every occurrence of pattern replaced; the search resumes after the inserted text.
// An empty pattern leaves the text unchanged.
std::string ReplaceString(std::string text, std::string pattern, std::string replacement);

// Without leading and trailing blanks, tabs and full-width blanks (0x81 0x40),
// reading the text as Shift-JIS characters.
std::string TrimString(std::string text);

// The non-empty pieces between delimiters, in order, reading the text as
// Shift-JIS characters (a trail byte is never a delimiter). An empty
// delimiter gives the whole text as one piece (when it is not empty).
std::vector<std::string> SplitString(std::string text, std::string delimiter);

// Compares with ASCII letters folded to small (never the second byte of a
// two-byte character); -1, 0 or 1.
int CompareNoCase(std::string first, std::string second);

// Halves go away from zero: 2.5 -> 3, -2.5 -> -3.
int64_t RoundHalfAwayFromZero(double value);
