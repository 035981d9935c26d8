// Identifier base of a display plane: the id its container assigns. The
// image views derive from it too, to name the plane they show.
#pragma once
#include <cstdint>

class PlaneImageId {
 public:
  PlaneImageId() = default;
  virtual ~PlaneImageId() = default;

  int32_t m_planeImageId = 0;  // 0 until a container assigns one
};

// Identifier base of a plane container; its id stays 0.
class PlaneImageContainerId {
 public:
  PlaneImageContainerId() = default;
  virtual ~PlaneImageContainerId() = default;

  int32_t m_planeImageContainerId = 0;
};
