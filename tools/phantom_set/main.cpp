// phantom_set DIR: writes the phantom files of the page walk into DIR (for
// example run/Tidebox, where "受信画像登録" finds them).
#include <cstdio>

#include "tests/support/WalkPhantomSet.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: phantom_set DIR\n");
    return 2;
  }
  if (!phantom::WriteWalkPhantomSet(argv[1])) {
    std::fprintf(stderr, "phantom_set: cannot write into %s\n", argv[1]);
    return 1;
  }
  for (const phantom::SetFile& f : phantom::WalkPhantomSet()) std::printf("%s/%s\n", argv[1], f.name.c_str());
  return 0;
}
