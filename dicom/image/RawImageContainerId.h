// Identifier base of the raw image container; its id stays 0.
#pragma once
#include <cstdint>

class RawImageContainerId {
 public:
  RawImageContainerId() = default;
  virtual ~RawImageContainerId() = default;

  int32_t m_container_id = 0;
};
