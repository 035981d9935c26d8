#include "core/Fft.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

bool IsPowerOfTwo(uint64_t n) {
  uint64_t p = 1;
  // Stop before the doubling would wrap around for counts above 2^63.
  while (p < n && p <= (UINT64_MAX >> 1)) p <<= 1;
  return p == n;
}

}  // namespace

bool Fft::Transform(const double* values, uint64_t count, std::vector<double>& output) {
  if (!IsPowerOfTwo(count) || values == nullptr) return false;
  const size_t n = static_cast<size_t>(count);
  try {
    m_work.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) m_work[i] = Complex{values[i], 0.0};

  // Bit-reversal permutation.
  for (size_t i = 0; i < n; ++i) {
    size_t r = 0;
    for (size_t a = 1; a < n; a <<= 1) {
      if (i & a) r |= n / (2 * a);
    }
    if (i < r) std::swap(m_work[i], m_work[r]);
  }

  // Butterflies; the twiddle is advanced by repeated multiplication inside a
  // block, so each stage costs one cosine and one sine.
  for (size_t b = 2; b <= n; b <<= 1) {
    const double theta = -6.283185307179586 / static_cast<double>(b);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const size_t half = b / 2;
    for (size_t l = 0; l < n; l += b) {
      double wr = 1.0;
      double wi = 0.0;
      for (size_t k = 0; k < half; ++k) {
        Complex& top = m_work[l + k];
        Complex& bottom = m_work[l + k + half];
        const double vr = wr * bottom.re - wi * bottom.im;
        const double vi = wr * bottom.im + wi * bottom.re;
        const double ur = top.re;
        const double ui = top.im;
        top.re = ur + vr;
        top.im = ui + vi;
        bottom.re = ur - vr;
        bottom.im = ui - vi;
        const double nwr = wr * c - wi * s;
        const double nwi = wr * s + wi * c;
        wr = nwr;
        wi = nwi;
      }
    }
  }

  try {
    output.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // hypot scales internally, so huge or tiny parts neither overflow nor
  // underflow.
  for (size_t k = 0; k < n; ++k) output[k] = std::hypot(m_work[k].re, m_work[k].im);
  return true;
}
