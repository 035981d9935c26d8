// The axial slice-thickness series of the page walk, which the walk adds on
// the image management page from a folder of its own: four zoomed images
// (50 mm field of view) of the first scanner, each showing one inclined ramp
// of a 5.0 mm slice profile, taken 60 mm above, below, right and left of the
// centre; and three files in that folder that are not CT images.
#pragma once
#include <string>
#include <vector>

#include "tests/support/WalkPhantomSet.h"

namespace phantom {

std::vector<SetFile> WalkAxialSeries();

// The same file under the secondary-capture storage class: a DICOM image
// that is not a CT image.
std::string MakeNonCtDicomFile(const PhantomRecipe& recipe);

// Writes the axial series, a text file, a DICOM file cut in half and a
// non-CT DICOM file into folder (a system path, created when missing);
// false when one could not be written.
bool WriteWalkAxialFolder(const std::string& folder);

}  // namespace phantom
