// Writes the golden record files of tests/support/RecordFileWriter into a
// folder, with damaged copies named "damaged-<what>-<file>".
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/RecordFileWriter.h"

namespace {
bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}
// Stores v at byte offset at, lowest byte first, so 99 becomes 63 00 00 00. The at() calls throw
// if the word would reach past the end of f.
void PutWord(std::string& f, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) f.at(at + i) = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_record_fixtures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  for (const golden::GoldenFile& g : golden::AllGoldenFiles()) {
    // The &= still calls Write after an earlier failure, so one bad file changes the exit code to
    // 1 but does not stop the rest.
    ok &= Write(dir + "/" + g.file_name, g.bytes);
    std::string cut = g.bytes.substr(0, g.bytes.size() - 1);
    ok &= Write(dir + "/damaged-cut-" + g.file_name, cut);
    std::string count = g.bytes;
    const std::string kind = g.kind;
    // The count sits at offset 20 in test-result and reference files and at 16 in other kinds, so
    // a new kind must fit one of the two.
    PutWord(count, kind == "test-result" || kind == "reference" ? 20 : 16, 99);
    ok &= Write(dir + "/damaged-count-" + g.file_name, count);
    std::string header = g.bytes;
    PutWord(header, 8, 0x7FFFFFFF);
    ok &= Write(dir + "/damaged-header-" + g.file_name, header);
  }
  ok &= Write(dir + "/damaged-short-Equipment.tbl", golden::EquipmentTable().substr(0, 100));
  ok &= Write(dir + "/foreign.bin", std::string("This is no record file.\n") + std::string(600, 'x'));
  return ok ? 0 : 1;
}
