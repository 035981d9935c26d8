/*
 * Packs date and time fields into one 64-bit integer and splits it again for the text formats.
 * Packing and unpacking rely on the same bit layout, so their shifts and widths must change
 * together.
 */
#include "core/PackedDateTime.h"

#include "core/StringHelper.h"
#include "platform/sys/time.h"

PackedDateTime PackDateTime(const DateTimeFields& f) {
  // Masks without a range check, so an oversized value wraps inside its own field: year 4097 is
  // stored as 1.
  auto u = [](int v, unsigned bits) { return static_cast<uint64_t>(static_cast<uint32_t>(v)) & ((1ull << bits) - 1); };
  // Year 2024 (0x7E8) and month 3 give 0x7E803 in the top 20 bits.
  return (u(f.year, 12) << 52) | (u(f.month, 8) << 44) | (u(f.day, 8) << 36) |
         (u(f.hour, 8) << 28) | (u(f.minute, 8) << 20) | (u(f.second, 8) << 12) |
         u(f.millisecond, 12);
}

DateTimeFields UnpackDateTime(PackedDateTime v) {
  DateTimeFields f;
  f.year = static_cast<int>((v >> 52) & 0xFFF);
  f.month = static_cast<int>((v >> 44) & 0xFF);
  f.day = static_cast<int>((v >> 36) & 0xFF);
  f.hour = static_cast<int>((v >> 28) & 0xFF);
  f.minute = static_cast<int>((v >> 20) & 0xFF);
  f.second = static_cast<int>((v >> 12) & 0xFF);
  f.millisecond = static_cast<int>(v & 0xFFF);
  return f;
}

PackedDateTime GetPackedLocalTime(PackedDateTime* out) {
  plat::SystemTime t = plat::GetLocalTime();
  PackedDateTime v = PackDateTime({t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds});
  if (out != nullptr) *out = v;
  return v;
}

std::string FormatPackedDateTime(PackedDateTime value) {
  DateTimeFields f = UnpackDateTime(value);
  // The widths are minimums: a millisecond field above 999, which 12 bits can hold, prints four
  // digits.
  return FormatString("%04d%02d%02d%02d%02d%02d.%03d", f.year, f.month, f.day, f.hour, f.minute,
                      f.second, f.millisecond);
}

std::string FormatPackedDate(PackedDateTime value) {
  DateTimeFields f = UnpackDateTime(value);
  return FormatString("%04d/%02d/%02d", f.year, f.month, f.day);
}

std::string FormatPackedTime(PackedDateTime value) {
  DateTimeFields f = UnpackDateTime(value);
  return FormatString("%02d:%02d:%02d", f.hour, f.minute, f.second);
}
