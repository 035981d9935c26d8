// Weighted CTDI from dose-chamber readings entered by the user.
#pragma once
#include <utility>
#include <vector>

class CtdiCalculator {
 public:
  CtdiCalculator() = default;
  virtual ~CtdiCalculator();

  // `positions`: readings per chamber position, the centre first, then the
  // peripheral positions. Appends (mean, sample standard deviation) per
  // position to `statistics` and writes CTDIw = centre / 3 + 2/3 x mean of
  // the peripheral means. False for fewer than two positions (nothing
  // appended) or a position without readings (the positions before it stay
  // appended, CTDIw is not written).
  bool CalculateCtdiw(const std::vector<std::vector<double>>& positions,
                      std::vector<std::pair<double, double>>& statistics, double* ctdiw);

  // Mean; when `standardDeviation` is not null, the sample standard deviation
  // (divisor n - 1; 0 for one reading or none).
  static double CalcAverage(std::vector<double> readings, double* standardDeviation);
};
