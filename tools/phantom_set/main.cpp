// phantom_set DIR: writes phantom images of two scanners into DIR (for
// example run/Tidebox, where "受信画像登録" finds them), with which every
// item measured from images can be tried.
#include <cstdio>
#include <cstring>

#include "tests/support/TrialPhantomSet.h"

namespace {

const char kUsage[] =
    "usage: phantom_set DIR\n"
    "Writes phantom CT images into DIR (created when missing), as a scanner\n"
    "would send them to the receiver; \"受信画像登録\" imports them from run/Tidebox.\n"
    "Scanner QUINTARA QA / PHANTOM CT / CT-1:\n"
    "  study QA1 series 1: three water images with 10 HU noise (noise, CT number)\n"
    "  study QA1 series 2: a wire image (spatial resolution, wire)\n"
    "  study QA2 series 1: four axial ramp images 60 mm around the centre\n"
    "                      (slice thickness, axial: choose all four with 選択)\n"
    "  study QA3 series 1: 31 helical images through a bead (slice thickness, beads)\n"
    "  study QA3 series 2: 31 helical images through a coin (slice thickness, coin)\n"
    "Scanner OTHER MAKER / MODEL B / CT-2: one noise image.\n"
    "Prints the path of every file written.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A folder whose name starts with "-" is almost surely a mistyped option.
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!phantom::WriteTrialPhantomSet(argv[1])) {
    std::fprintf(stderr, "phantom_set: cannot write into %s\n", argv[1]);
    return 1;
  }
  for (const phantom::SetFile& f : phantom::TrialPhantomSet()) std::printf("%s/%s\n", argv[1], f.name.c_str());
  return 0;
}
