// One region of interest: shape, units, centre, size and angle. Copied by
// value; the containers hand out heap copies.
#pragma once
#include <cstdint>

#include "analysis/RoiInfoId.h"

class RoiInfo : public RoiInfoId {
 public:
  static constexpr int32_t kShapeRectangle = 0;
  static constexpr int32_t kShapeCircle = 1;  // any non-zero shape is a circle
  static constexpr int32_t kUnitMillimetre = 0;
  static constexpr int32_t kUnitPixel = 1;  // any non-zero unit is pixels

  RoiInfo() = default;
  ~RoiInfo() override = default;
  RoiInfo(const RoiInfo&) = default;
  RoiInfo& operator=(const RoiInfo&) = default;

  int32_t m_shape = kShapeRectangle;
  // Millimetres: plane coordinates from the plane centre, y upward.
  // Pixels: column and row indices from the top-left pixel.
  int32_t m_centerUnit = kUnitMillimetre;
  int32_t m_sizeUnit = kUnitMillimetre;
  double m_centerX = 0.0;
  double m_centerY = 0.0;
  double m_width = 0.0;   // a circle's diameter
  double m_height = 0.0;
  // Degrees; kept for drawing. The rotated extraction takes its angle as an
  // argument and does not read this one.
  double m_angle = 0.0;
};
