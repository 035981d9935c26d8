// A local time stamp with milliseconds packed into 64 bits, year first, so the
// numeric order of two values is their chronological order.
#pragma once
#include <cstdint>
#include <string>

using PackedDateTime = uint64_t;

struct DateTimeFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

PackedDateTime PackDateTime(const DateTimeFields& f);
DateTimeFields UnpackDateTime(PackedDateTime value);

// Reads the local time, stores it into *out (when not null) and returns it.
PackedDateTime GetPackedLocalTime(PackedDateTime* out);

// "%04d%02d%02d%02d%02d%02d.%03d"
std::string FormatPackedDateTime(PackedDateTime value);
// "%04d/%02d/%02d"
std::string FormatPackedDate(PackedDateTime value);
// "%02d:%02d:%02d"
std::string FormatPackedTime(PackedDateTime value);
