// dicom_probe: developer tool to look at one DICOM file layer by layer.
//   dicom_probe walk FILE
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/dicom_probe/ProbeCommands.h"

namespace probe {

// Add a subcommand here and in ProbeCommands.h.
const Command kCommands[] = {
    {"walk", "FILE", "the top-level elements of the element walk, in file order", RunWalk},
    {"load", "FILE [--pgm OUT.pgm]", "decodes the image: attributes, geometry, window, value range", RunLoad},
    {"tree", "FILE...", "the study, series and image tree an import of the files builds", RunTree},
    {"dicomdir", "PATH", "the patient, study, series and image tree a DICOMDIR lists", RunDicomDir},
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& reason) {
  // A folder, pipe or device is refused as the application refuses it: a pipe
  // would block for ever.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    reason = "not a regular file: " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    reason = "cannot read " + path;
    return false;
  }
  return true;
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "dicom_probe: %s\n", reason.c_str());
  return 2;
}

}  // namespace probe

namespace {

void Usage(FILE* out) {
  std::fprintf(out, "usage: dicom_probe COMMAND ARGS...\n");
  for (const auto& c : probe::kCommands) {
    std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : probe::kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(probe::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "dicom_probe: unknown command %s\n", argv[1]);
  Usage(stderr);
  return 2;
}
