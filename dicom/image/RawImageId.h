// Identifier base of a decoded image: the id its container assigns.
#pragma once

class RawImageId {
 public:
  RawImageId() = default;
  virtual ~RawImageId() = default;

  int GetRawImageId() const { return m_rawImageId; }
  void SetRawImageId(int id) { m_rawImageId = id; }

  int m_rawImageId = 0;  // 0 until a container assigns one
};
