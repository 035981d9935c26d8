// What tools/phantom_set writes for a person trying the program: the page
// walk's files, its four axial ramp images, and a helical bead series and a
// helical coin series of the same scanner, so that every item measured
// from images (noise, CT number and uniformity, the three slice
// thicknesses, the wire) can be run on one import.
#pragma once
#include <string>
#include <vector>

#include "tests/support/WalkPhantomSet.h"

namespace phantom {

// The slice profile of both helical series: 5.0 mm, blurred by 0.8 mm.
constexpr double kTrialHelicalWidth = 5.0;
constexpr double kTrialHelicalSigma = 0.8;

std::vector<SetFile> TrialPhantomSet();

// Writes the set into folder (a system path, created when missing); false
// when a file could not be written.
bool WriteTrialPhantomSet(const std::string& folder);

}  // namespace phantom
