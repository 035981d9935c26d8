#include "tests/support/TrialPhantomSet.h"

#include <cstdio>

#include "tests/support/WalkAxialSeries.h"

namespace phantom {

namespace {

// A helical series of the first scanner through one object at the centre
// whose CT number follows the slice profile along z: 31 images 0.5 mm apart.
void AddHelical(std::vector<SetFile>& set, const PhantomRecipe& base, double radius, int seriesNumber) {
  HelicalSeries series;
  series.count = 31;
  series.spacing = 0.5;
  series.radius = radius;
  series.profile = SliceProfile{kTrialHelicalWidth, kTrialHelicalSigma};
  const std::vector<PhantomRecipe> planes = MakeHelicalSeries(series, base);
  for (const PhantomRecipe& plane : planes) {
    PhantomRecipe r = plane;
    r.seriesNumber = seriesNumber;
    r.seriesUid = "2.25.7004." + std::to_string(seriesNumber);
    r.sopUid = r.seriesUid + "." + std::to_string(r.instanceNumber);
    char name[64];
    std::snprintf(name, sizeof name, "1_QA3_%d_%02d_20240501100300000.dcm", seriesNumber, r.instanceNumber);
    set.push_back({name, r});
  }
}

}  // namespace

std::vector<SetFile> TrialPhantomSet() {
  std::vector<SetFile> set = WalkPhantomSet();
  for (SetFile f : WalkAxialSeries()) {
    f.name = "1_QA2_1_" + std::to_string(f.recipe.instanceNumber) + "_20240501100206000.dcm";
    set.push_back(f);
  }
  PhantomRecipe base = set.front().recipe;
  base.noiseSigma = 0.0;
  base.columns = base.rows = 256;
  base.studyId = "QA3";
  base.studyUid = "2.25.7004";
  // Beads: a 2 mm bead on a 51.2 mm field of view, so that it spans ten
  // pixels; the coin: 20 mm across on 128 mm.
  base.pixelSize = 0.2;
  AddHelical(set, base, 1.0, 1);
  base.pixelSize = 0.5;
  AddHelical(set, base, 10.0, 2);
  return set;
}

bool WriteTrialPhantomSet(const std::string& folder) { return WriteSetFiles(folder, TrialPhantomSet()); }

}  // namespace phantom
