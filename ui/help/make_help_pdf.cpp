// Build step: the guide Help.pdf from its text in resources/help.
// Usage: quintara_make_help IN.txt OUT.pdf
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/text_pdf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.txt OUT.pdf\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // No display is needed to write a PDF.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qargc = 1;
  plat::ui::App app(qargc, argv);
  if (!plat::ui::App::FontInstalled()) {
    std::fprintf(stderr, "%s: the fonts IPAPGothic and IPAGothic are not installed\n", argv[0]);
    return 1;
  }
  if (!plat::ui::WriteTextPdf(text, argv[2], "Quintara 操作ガイド")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
