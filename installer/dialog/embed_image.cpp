// Build step: turns PNG pictures into C++ arrays of their pixels, so the
// installer carries its pictures inside the program.
// Usage: larkspan_embed_image OUT.cpp NAME FILE.png [NAME FILE.png]...
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gfx/png_codec.h"

// The output text is built whole in memory and the output file is opened only after each picture
// has been read, so an unreadable picture leaves an earlier output as it was.
int main(int argc, char** argv) {
  // NAME and FILE come in pairs, so a complete call has an even argc: 4 for one picture, 6 for
  // two.
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: %s OUT.cpp NAME FILE.png...\n", argv[0]);
    return 2;
  }
  std::string out = "// Made by larkspan_embed_image from the pictures in resources/.\n"
                    "#include \"installer/dialog/Images.h\"\n\nnamespace larkspan {\n";
  for (int i = 2; i + 1 < argc; i += 2) {
    auto s = plat::gfx::ReadPng(argv[i + 1]);
    // The copy below takes three bytes per pixel, which only a 24-bit picture has.
    if (!s || s->BitCount() != 24) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i + 1]);
      return 1;
    }
    const std::string name = argv[i];
    out += "namespace {\nconst unsigned char " + name + "Bytes[] = {";
    int n = 0;
    for (int y = 0; y < s->Height(); ++y) {
      // Rows are stepped by Stride, so padding after a row's last pixel stays out of the array.
      const uint8_t* row = s->Bits() + y * s->Stride();
      for (int x = 0; x < s->Width() * 3; ++x) {
        out += (n++ % 24 == 0) ? "\n" : "";
        out += std::to_string(row[x]) + ",";
      }
    }
    out += "\n};\n}  // namespace\n";
    out += "const ImageResource " + name + " = {" + std::to_string(s->Width()) + ", " + std::to_string(s->Height()) +
           ", " + name + "Bytes};\n";
  }
  out += "}  // namespace larkspan\n";
  std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
  f << out;
  return f ? 0 : 1;
}
