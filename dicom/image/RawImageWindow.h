// One display window of an image, in output values (after the rescale).
#pragma once
#include <string>

struct RawImageWindow {
  std::string m_explanation;  // Window Center & Width Explanation, or empty
  double m_center = 0.0;
  double m_width = 0.0;
};
