// The phantom files of the page walk: two scanners, a noise and CT-number
// series of three images on the first, a wire image on the first and a
// noise image on the second, as a scanner would send them to the receiver
// (tools/phantom_set writes them with more: TrialPhantomSet.h).
#pragma once
#include <string>
#include <vector>

#include "tests/support/Phantom.h"

namespace phantom {

struct SetFile {
  std::string name;  // file name in the received-files folder
  PhantomRecipe recipe;
};

// Manufacturer, model and station of the first scanner.
constexpr const char* kWalkManufacturer = "QUINTARA QA";
constexpr const char* kWalkModel = "PHANTOM CT";
constexpr const char* kWalkStation = "CT-1";

// The recipes; the noise and CT series comes first (three files).
std::vector<SetFile> WalkPhantomSet();

// Writes every file of the set into folder (a system path, created when
// missing); false when one could not be written.
bool WriteWalkPhantomSet(const std::string& folder);

// Writes the files as CT image files into folder (created when missing);
// false when one could not be written.
bool WriteSetFiles(const std::string& folder, const std::vector<SetFile>& files);

}  // namespace phantom
