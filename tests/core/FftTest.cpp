/*
 * Checks that Fft::Transform gives the unscaled magnitudes of the discrete Fourier transform, one
 * per input sample. Small inputs are held against spectra known by hand, longer ones against the
 * sum worked out term by term. The remaining tests cover lengths that must be refused and values
 * whose squares leave the range of a double.
 */
#include "core/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

struct KnownSpectrum {
  std::vector<double> input;
  std::vector<double> magnitudes;
};

class FftKnownTest : public ::testing::TestWithParam<KnownSpectrum> {};

TEST_P(FftKnownTest, GivesTheMagnitudes) {
  const KnownSpectrum& c = GetParam();
  Fft fft;
  std::vector<double> out;
  ASSERT_TRUE(fft.Transform(c.input.data(), c.input.size(), out));
  // Stops here on a wrong size, since the loop below indexes both vectors by the same k.
  ASSERT_EQ(out.size(), c.magnitudes.size());
  for (size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k], c.magnitudes[k], 1e-12) << "k=" << k;
}

const double kC8[8] = {1, std::cos(M_PI / 4), 0, -std::cos(M_PI / 4), -1, -std::cos(M_PI / 4), 0,
                       std::cos(M_PI / 4)};

// A constant puts its sum, 4, into k = 0. A single 1 gives a flat spectrum wherever it stands, as
// its position changes only the phase. One cosine period over 8 samples gives 8 / 2 = 4 at k = 1
// and at its mirror, k = 7.
INSTANTIATE_TEST_SUITE_P(
    Small, FftKnownTest,
    ::testing::Values(KnownSpectrum{{1, 1, 1, 1}, {4, 0, 0, 0}}, KnownSpectrum{{1, 0, 0, 0}, {1, 1, 1, 1}},
                      KnownSpectrum{{0, 1, 0, 0}, {1, 1, 1, 1}}, KnownSpectrum{{-2.5}, {2.5}},
                      KnownSpectrum{std::vector<double>(kC8, kC8 + 8), {0, 4, 0, 0, 0, 0, 0, 4}}));

TEST(Fft, RefusesLengthsThatAreNotPowersOfTwoAndLeavesTheOutput) {
  std::vector<double> values(100, 1.0);
  for (uint64_t n : {0ull, 3ull, 6ull, 100ull}) {
    Fft fft;
    std::vector<double> out = {7.0, 8.0};
    EXPECT_FALSE(fft.Transform(values.data(), n, out)) << n;
    EXPECT_EQ(out, (std::vector<double>{7.0, 8.0})) << n;
  }
  // A count beyond 2^63 must not spin the power-of-two test forever.
  Fft fft;
  std::vector<double> out;
  EXPECT_FALSE(fft.Transform(values.data(), (1ull << 63) + 1, out));
}

// Against a direct evaluation of the sum on a 256-sample irregular input,
// reusing one object for lengths that shrink and grow.
TEST(Fft, MatchesTheDirectSumAndMirrorsForRealInput) {
  Fft fft;
  for (size_t n : {256u, 16u, 64u}) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = std::sin(0.37 * i * i) + 0.01 * i;
    std::vector<double> out;
    ASSERT_TRUE(fft.Transform(x.data(), n, out));
    ASSERT_EQ(out.size(), n);
    for (size_t k = 0; k < n; ++k) {
      std::complex<double> sum = 0;
      // Taking k * j modulo n leaves the term the same, as it repeats every full turn, but keeps
      // the angle small and so exact: for n = 256 and k = j = 255, 65025 becomes 1.
      for (size_t j = 0; j < n; ++j) sum += x[j] * std::polar(1.0, -2.0 * M_PI * double(k * j % n) / double(n));
      EXPECT_NEAR(out[k], std::abs(sum), 1e-9 * n) << "n=" << n << " k=" << k;
      if (k > 0) {
        EXPECT_NEAR(out[k], out[n - k], 1e-9 * n) << "n=" << n << " k=" << k;
      }
    }
  }
}

TEST(Fft, HugeAndTinyPartsDoNotOverflowOrUnderflow) {
  // X(1) = a - i a: squaring the parts would overflow (a = 1e200) or
  // underflow (a = 1e-200).
  Fft fft;
  std::vector<double> out;
  for (double a : {1e200, 1e-200}) {
    const double x[4] = {a, a, 0, 0};
    ASSERT_TRUE(fft.Transform(x, 4, out));
    // Divided by a, so that one tolerance serves both sizes.
    EXPECT_NEAR(out[1] / a, std::sqrt(2.0), 1e-12) << a;
    EXPECT_NEAR(out[3] / a, std::sqrt(2.0), 1e-12) << a;
  }
}

}  // namespace
