// The rules that turn computed doubles into integers, in one place. Every
// rule is defined for every input (NaN, infinities, values beyond the target
// range), so that no caller reaches an undefined conversion:
//
//   RoundHalfAwayFromZero (StringHelper.h)  halves away from zero to int64;
//                                           NaN 0, beyond int64 pinned to its ends
//   TruncateSaturating<I>                   toward zero to I; NaN 0, beyond I
//                                           pinned to I's ends
//   TruncateLow16                           toward zero, low 16 bits kept (also
//                                           of values beyond int64); NaN 0
//   RoundLowBits<I>                         halves away from zero, low bits of
//                                           the int64 result kept in I
//   TruncateToIndex / RoundToIndex /        pixel indices and sizes: false for
//   RoundAwayToIndex                        NaN, infinities and |v| > 1e9
//   RoundHalfFinite                         halves away from zero for values the
//                                           caller knows finite and far inside int64
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/StringHelper.h"

template <typename I>
inline I TruncateSaturating(double v) {
  static_assert(std::is_integral_v<I> && std::is_signed_v<I>);
  // -(smallest value) is a power of two, exact as a double.
  constexpr double limit = -static_cast<double>(std::numeric_limits<I>::min());
  if (std::isnan(v)) return 0;
  if (v >= limit) return std::numeric_limits<I>::max();
  if (v < -limit) return std::numeric_limits<I>::min();
  return static_cast<I>(v);
}

// The rescaled pixel rule: truncated toward zero, the low 16 bits kept.
inline int32_t TruncateLow16(double value) {
  // The conversion itself truncates toward zero; only values beyond the
  // int32 range (and NaN) need the slow path.
  if (value > -2147483648.0 && value < 2147483648.0)
    return static_cast<int32_t>(static_cast<int64_t>(value) & 0xFFFF);
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(std::fmod(std::trunc(value), 65536.0)) & 0xFFFF);
}

// A computed value stored into an integer element: rounded half away from
// zero to a 64-bit integer whose low-order bits are kept.
template <typename I>
inline I RoundLowBits(double v) {
  const double rounded = v >= 0 ? v + 0.5 : v - 0.5;
  return static_cast<I>(TruncateSaturating<int64_t>(rounded));
}

// For per-pixel loops over values known to be finite and far inside the
// int64 range: no branch on the sign. -0 gives 0.
inline int64_t RoundHalfFinite(double value) {
  return static_cast<int64_t>(value + std::copysign(0.5, value));
}

// Pixel indices and sizes derived from file values (a pixel size of 0 gives
// an infinite position): anything that is not a finite number well inside
// the int range is refused instead of converted.
constexpr double kIndexLimit = 1.0e9;

inline bool TruncateToIndex(double value, int* out) {
  if (!std::isfinite(value) || std::fabs(value) > kIndexLimit) return false;
  *out = static_cast<int>(value);
  return true;
}

inline bool RoundToIndex(double value, int* out) {
  if (!std::isfinite(value) || std::fabs(value) > kIndexLimit) return false;
  *out = static_cast<int>(RoundHalfAwayFromZero(value));
  return true;
}

// Away from zero: the ceiling of positive values, the floor of negative ones.
inline bool RoundAwayToIndex(double value, int* out) {
  if (!std::isfinite(value)) return false;
  return TruncateToIndex(value >= 0.0 ? std::ceil(value) : std::floor(value), out);
}
