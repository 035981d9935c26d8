// Magnitude spectrum of a real sequence whose length is a power of two
// (in-place iterative radix-2 transform, decimation in time).
#pragma once
#include <cstdint>
#include <vector>

class Fft {
 public:
  // Forward transform X(k) = sum x(n) e^(-2 pi i k n / N), unscaled. On success
  // `output` holds the N magnitudes |X(k)| in frequency order (index 0 is the
  // constant component, indices above N/2 mirror those below). Fails, leaving
  // `output` as it was, when N is not a power of two (N = 0 fails, N = 1 is
  // accepted).
  bool Transform(const double* values, uint64_t count, std::vector<double>& output);

 private:
  struct Complex {
    double re;
    double im;
  };
  // Kept between calls so a reused object does not reallocate.
  std::vector<Complex> m_work;
};
