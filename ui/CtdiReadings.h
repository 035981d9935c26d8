// The checks of the dose readings typed into the CTDI input dialog, kept
// apart from the dialog so that every refusal can be tried on plain texts.
//
// A text is read as a decimal number from its start ("2.5abc" is 2.5); a
// text that does not start with one reads as 0. Only finite decimal numbers
// count: "nan", "inf", hexadecimal and numbers beyond the double range read
// as 0 too, so the "0 or less" check refuses them (a NaN would pass it and
// be recorded as the dose).
#pragma once
#include <string>
#include <vector>

// The number at the start of text, or 0.
double ReadDoseNumber(const std::string& text);

// Five rows of cells; column 0 holds the row number and is not read.
using DoseGrid = std::vector<std::vector<std::string>>;

struct DoseCheck {
  bool ok = false;
  std::string message;  // CP932; the first failed check's, empty when ok
  double monitor = 0.0;
  double pitch = 0.0;
  // Items 9 and 10: five lists, Center, Top, Left, Bottom, Right, one value
  // per complete run; item 11: one list of the readings.
  std::vector<std::vector<double>> readings;
};

// Items 9 and 10: the monitor value, the CT pitch factor and up to five runs
// in columns 1 to 5 of the grid's rows.
DoseCheck CheckCtdiwEntries(const std::string& monitor, const std::string& pitch, const DoseGrid& grid);
// Item 11: column 1 rows 0 to 4, then column 3 rows 0 to 4.
DoseCheck CheckFreeAirEntries(const DoseGrid& grid);
