#include "analysis/CtdiCalculator.h"

#include <cstddef>
#include <utility>

#include "analysis/ImageAnalysis.h"

CtdiCalculator::~CtdiCalculator() = default;

bool CtdiCalculator::CalculateCtdiw(const std::vector<std::vector<double>>& positions,
                                    std::vector<std::pair<double, double>>& statistics, double* ctdiw) {
  // The weighting needs a centre and at least one peripheral position; with
  // the centre alone the peripheral mean would be 0 / 0.
  if (positions.size() < 2) return false;
  const size_t first = statistics.size();
  double centre = 0.0;
  double peripheralSum = 0.0;
  for (const std::vector<double>& readings : positions) {
    if (readings.empty()) return false;
    double sd = 0.0;
    const double mean = CalcAverage(readings, &sd);
    if (statistics.size() == first) {
      centre = mean;
    } else {
      peripheralSum += mean;
    }
    statistics.emplace_back(mean, sd);
  }
  const double peripheral = static_cast<double>(statistics.size() - first - 1);
  const double value = centre / 3.0 + ((peripheralSum / peripheral) * 2.0) / 3.0;
  if (ctdiw != nullptr) *ctdiw = value;
  return true;
}

// The same mean and sample deviation as the image measurements use.
double CtdiCalculator::CalcAverage(std::vector<double> readings, double* standardDeviation) {
  return ImageAnalysis::CalcAverage(std::move(readings), standardDeviation);
}
