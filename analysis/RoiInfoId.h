// Identifier bases of the ROI records and of their container.
#pragma once
#include <cstdint>

class RoiInfoId {
 public:
  RoiInfoId() = default;
  virtual ~RoiInfoId() = default;
  RoiInfoId(const RoiInfoId&) = default;
  RoiInfoId& operator=(const RoiInfoId&) = default;

  int32_t m_roiInfoId = 0;  // 0 until a container assigns one
};

class RoiInfoContainerId {
 public:
  RoiInfoContainerId() = default;
  virtual ~RoiInfoContainerId() = default;

  int32_t m_roiInfoContainerId = 0;
};
