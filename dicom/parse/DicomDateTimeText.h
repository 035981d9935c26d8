// Parsers of DICOM date (DA) and time (TM) texts into the date or time part
// of a packed date-time. Fields the text does not reach become 0.
#pragma once
#include <string>

#include "core/PackedDateTime.h"

// "YYYYMMDD": replaces year, month and day; the time part stays.
void SetPackedDateFromDicom(PackedDateTime& target, const std::string& text);
// "HHMMSS.frac": replaces hour, minute and second (the fraction is ignored);
// the date part and the milliseconds stay.
void SetPackedTimeFromDicom(PackedDateTime& target, const std::string& text);
