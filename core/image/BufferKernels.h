// Typed building blocks of the buffer operations: the C++ element type of
// each numeric pixel type, the one-per-call dispatch onto it, element loads
// and stores, and the element conversions.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/Numeric.h"

#include "core/image/PixelType.h"

namespace buffer_kernels {

template <typename T>
struct TypeTag {
  using type = T;
};

// Calls f(TypeTag<T>{}) with the element type of a numeric pixel type (Int8
// to Double) and returns true; false, without calling, for colour, None and
// unknown types.
template <typename F>
bool DispatchNumeric(PixelType type, F&& f) {
  switch (type) {
    case PixelType::Int8: f(TypeTag<int8_t>{}); return true;
    case PixelType::UInt8: f(TypeTag<uint8_t>{}); return true;
    case PixelType::Int16: f(TypeTag<int16_t>{}); return true;
    case PixelType::UInt16: f(TypeTag<uint16_t>{}); return true;
    case PixelType::Int32: f(TypeTag<int32_t>{}); return true;
    case PixelType::UInt32: f(TypeTag<uint32_t>{}); return true;
    case PixelType::Float: f(TypeTag<float>{}); return true;
    case PixelType::Double: f(TypeTag<double>{}); return true;
    default: return false;
  }
}

// Elements are read and written through memcpy: views may point at blocks
// of any alignment.
template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A floating value truncated toward zero to the integer type I (NaN 0,
// beyond I's range its smallest or largest value).
template <typename I>
inline I ConvertFloatingToInt(double v) {
  return TruncateSaturating<I>(v);
}

// One element converted from Src to Dst:
// - integer to integer: sign- or zero-extended when widening, low-order bits
//   kept when narrowing, bits unchanged between the two types of a size;
// - integer to floating: the integer's value (rounded to float precision);
// - floating to floating: IEEE widening or narrowing;
// - floating to a signed integer: truncated to a 32-bit signed integer whose
//   low-order bits are kept; to an unsigned integer: truncated to a 64-bit
//   signed integer whose low-order bits are kept (see ConvertFloatingToInt
//   for NaN and values beyond the intermediate's range).
template <typename Dst, typename Src>
inline Dst ConvertElement(Src v) {
  if constexpr (std::is_integral_v<Src> && std::is_integral_v<Dst>) {
    return static_cast<Dst>(v);  // modular since C++20
  } else if constexpr (std::is_floating_point_v<Dst>) {
    return static_cast<Dst>(v);
  } else if constexpr (std::is_signed_v<Dst>) {
    return static_cast<Dst>(ConvertFloatingToInt<int32_t>(static_cast<double>(v)));
  } else {
    return static_cast<Dst>(ConvertFloatingToInt<int64_t>(static_cast<double>(v)));
  }
}

// An element read as a number: signed and unsigned integers by their value,
// Float widened.
template <typename T>
inline double ToDouble(T v) {
  return static_cast<double>(v);
}

// A computed value stored into an integer element: rounded half away from
// zero to a 64-bit integer whose low-order bits are kept.
template <typename I>
inline I RoundToElement(double v) {
  return RoundLowBits<I>(v);
}

}  // namespace buffer_kernels
