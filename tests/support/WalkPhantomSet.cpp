#include "tests/support/WalkPhantomSet.h"

#include <filesystem>
#include <fstream>

namespace phantom {

std::vector<SetFile> WalkPhantomSet() {
  std::vector<SetFile> set;
  // Noise and CT number: a water disc at 0 HU with Gaussian noise of 10 HU,
  // 5 mm, 120 kV, 200 mA, 1000 ms, kernel STD, 256 mm field of view.
  for (int i = 0; i < 3; ++i) {
    PhantomRecipe r;
    r.columns = r.rows = 512;
    r.pixelSize = 0.5;
    r.discRadius = 100.0;
    r.discValue = 0.0;
    r.noiseSigma = 10.0;
    r.noiseSeed = 20240501u + static_cast<uint32_t>(i);
    r.sliceThickness = 5.0;
    r.sliceLocation = 5.0 * i;
    r.imagePositionZ = 5.0 * i;
    r.instanceNumber = i + 1;
    r.manufacturer = kWalkManufacturer;
    r.modelName = kWalkModel;
    r.stationName = kWalkStation;
    r.studyId = "QA1";
    r.studyUid = "2.25.7001";
    r.seriesUid = "2.25.7001.1";
    r.sopUid = "2.25.7001.1." + std::to_string(i + 1);
    r.seriesNumber = 1;
    r.kernel = "STD";
    r.kv = "120";
    r.tubeCurrent = 200;
    r.exposureTime = 1000;
    set.push_back({"1_QA1_1_" + std::to_string(i + 1) + "_20240501100203000.dcm", r});
  }
  // Spatial resolution: a wire off the centre of the same scanner's disc.
  {
    PhantomRecipe r = set[0].recipe;
    r.noiseSigma = 0.0;
    r.wires = {Wire{10.0, 5.0, 0.75, 3000.0}};
    r.seriesUid = "2.25.7001.2";
    r.sopUid = "2.25.7001.2.1";
    r.seriesNumber = 2;
    r.instanceNumber = 1;
    set.push_back({"1_QA1_2_1_20240501100204000.dcm", r});
  }
  // The second scanner: one noise image.
  {
    PhantomRecipe r = set[0].recipe;
    r.manufacturer = "OTHER MAKER";
    r.modelName = "MODEL B";
    r.stationName = "CT-2";
    r.studyId = "QB1";
    r.studyUid = "2.25.7002";
    r.seriesUid = "2.25.7002.1";
    r.sopUid = "2.25.7002.1.1";
    set.push_back({"2_QB1_1_1_20240501100205000.dcm", r});
  }
  return set;
}

bool WriteWalkPhantomSet(const std::string& folder) { return WriteSetFiles(folder, WalkPhantomSet()); }

bool WriteSetFiles(const std::string& folder, const std::vector<SetFile>& files) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const SetFile& f : files) {
    std::ofstream out(folder + "/" + f.name, std::ios::binary);
    const std::string bytes = MakeCtDicomFile(f.recipe);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace phantom
