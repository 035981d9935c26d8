// Text cells and line ends of the CSV files of the measurement data and of
// the worksheet.
#pragma once
#include <string>

// A text cell: the text between double quotes, a quote inside doubled so the
// row stays one row for every reader. A text that begins with "=", "+", "-",
// "@", a tab or a CR, which a spreadsheet would run as a formula, gets an
// apostrophe in front of it inside the quotes; a text that is a plain
// decimal number ("-0.52") is no formula and stays as it is.
std::string CsvTextCell(const std::string& text);

// The bytes a text-mode file writes for the content: a LF alone becomes
// CR LF, a CR LF that the content already holds stays one.
std::string CsvLineEnds(const std::string& content);
