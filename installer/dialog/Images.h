// The installer's pictures, compiled in from resources/: the banner (129),
// the separator (130) and the program icon (128).
#pragma once
#include <memory>

#include "platform/gfx/surface.h"

namespace larkspan {

struct ImageResource {
  int width;
  int height;
  const unsigned char* bgr;  // top row first, 3 bytes (blue, green, red) a pixel, no padding
};

extern const ImageResource kBannerImage;
extern const ImageResource kSeparatorImage;
extern const ImageResource kIconImage;

// A 24-bit surface holding the picture.
std::unique_ptr<plat::gfx::Surface> MakeSurface(const ImageResource& image);

}  // namespace larkspan
