// Synthetic profiles with known widths for the measurement tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/Phantom.h"

namespace synthetic {

// Reproducible Gaussian noise: the phantom maker's fixed-seed generator.
class Noise {
 public:
  explicit Noise(uint32_t seed) : m_generator(seed) {}
  double operator()(double sigma) { return m_generator.Next(sigma); }

 private:
  phantom::GaussianNoise m_generator;
};

// Sample j lies at (j - centreIndex) * step millimetres.
inline double Position(int j, double centreIndex, double step) { return (j - centreIndex) * step; }

// Triangle of height `peak` and half base `halfBase` (mm) centred at
// `centre` (mm, relative to sample index `centreIndex`) on `background`:
// FWHM = halfBase, FWTM = 1.8 * halfBase.
inline std::vector<double> Triangle(int n, double step, double centre, double halfBase, double peak,
                                    double background, Noise* noise = nullptr, double sigma = 0.0) {
  std::vector<double> v(n);
  const double c = (n - 1) / 2;
  for (int j = 0; j < n; ++j) {
    const double d = std::fabs(Position(j, c, step) - centre);
    const double shape = d < halfBase ? 1.0 - d / halfBase : 0.0;
    v[j] = background + peak * shape + (noise ? (*noise)(sigma) : 0.0);
  }
  return v;
}

// Gaussian of standard deviation `sd` (mm): FWHM = 2 sqrt(2 ln 2) sd,
// FWTM = 2 sqrt(2 ln 10) sd.
inline std::vector<double> Gaussian(int n, double step, double centre, double sd, double peak,
                                    double background, Noise* noise = nullptr, double sigma = 0.0) {
  std::vector<double> v(n);
  const double c = (n - 1) / 2;
  for (int j = 0; j < n; ++j) {
    const double d = Position(j, c, step) - centre;
    v[j] = background + peak * std::exp(-d * d / (2.0 * sd * sd)) + (noise ? (*noise)(sigma) : 0.0);
  }
  return v;
}

inline double GaussianFwhm(double sd) { return 2.0 * std::sqrt(2.0 * std::log(2.0)) * sd; }
inline double GaussianFwtm(double sd) { return 2.0 * std::sqrt(2.0 * std::log(10.0)) * sd; }

// MTF of a Gaussian line spread function exp(-2 pi^2 sd^2 f^2) falls to 50 %
// and 10 % at these frequencies (line pairs per mm).
inline double GaussianMtf50(double sd) { return std::sqrt(std::log(2.0) / (2.0 * M_PI * M_PI)) / sd; }
inline double GaussianMtf10(double sd) { return std::sqrt(std::log(10.0) / (2.0 * M_PI * M_PI)) / sd; }

}  // namespace synthetic
