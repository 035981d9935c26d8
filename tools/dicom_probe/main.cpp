// dicom_probe: developer tool to look at one DICOM file layer by layer.
//   dicom_probe walk FILE
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FileController.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"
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
  // Through the application's own path boundary and whole-file read, so that
  // the tool opens exactly what an import opens (a name the program's code
  // page cannot hold is not found there either, and a folder, pipe or device
  // is refused as the application refuses it).
  FileController controller;
  if (!controller.LoadFile(plat::FromSystemPath(path))) {
    const uint32_t error = plat::GetLastError();
    std::string text = plat::FormatErrorMessage(error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    reason = "cannot read " + path + ": " + text + " (error " + std::to_string(error) + ")";
    return false;
  }
  const uint8_t* bytes = controller.GetData();
  data.assign(bytes, bytes + controller.GetByteCount());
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
