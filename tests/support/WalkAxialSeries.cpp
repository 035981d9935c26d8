/*
 * Builds four ramp recipes as plain data and, when asked for a folder, renders them to bytes and
 * writes them beside three further files. MakeCtDicomFile does the rendering, one recipe at a
 * time, while MakeNonCtDicomFile works on its finished bytes and swaps one UID for another.
 * WriteWalkAxialFolder derives its additional DICOM files from the first recipe, so they match the
 * series in all but their UIDs, length or class. No state is kept between calls.
 */
#include "tests/support/WalkAxialSeries.h"

#include <filesystem>
#include <fstream>

namespace phantom {

std::vector<SetFile> WalkAxialSeries() {
  std::vector<SetFile> set;
  // Above and below the centre the ramp runs up and down the image (its
  // profile across x, ROI unturned); right and left it runs across (ROI
  // turned by 90 degrees).
  const double shift[4][2] = {{0.0, 60.0}, {0.0, -60.0}, {60.0, 0.0}, {-60.0, 0.0}};
  for (int i = 0; i < 4; ++i) {
    PhantomRecipe r;
    r.columns = r.rows = 512;
    r.pixelSize = 50.0 / 512.0;
    // The farthest image corner lies 85 mm along one axis and 25 mm along the other, about 88.6 mm
    // from the centre, so the disc of radius 100 fills all four images.
    r.discRadius = 100.0;
    r.noiseSigma = 3.0;
    r.noiseSeed = 20240601u + static_cast<uint32_t>(i);
    Band band;
    band.vertical = i < 2;
    band.offset = i % 2 == 0 ? 2.0 : -1.5;
    band.profile = SliceProfile{5.0, 0.6};
    r.bands = {band};
    r.tablePositionX = shift[i][0];
    r.tablePositionY = shift[i][1];
    r.sliceThickness = 5.0;
    r.sliceLocation = 0.0;
    r.instanceNumber = i + 1;
    r.manufacturer = kWalkManufacturer;
    r.modelName = kWalkModel;
    r.stationName = kWalkStation;
    r.studyId = "QA2";
    r.studyUid = "2.25.7003";
    r.seriesUid = "2.25.7003.1";
    r.sopUid = "2.25.7003.1." + std::to_string(i + 1);
    r.seriesNumber = 1;
    r.kernel = "STD";
    r.kv = "120";
    r.tubeCurrent = 200;
    r.exposureTime = 1000;
    set.push_back({"axial_" + std::to_string(i + 1) + ".dcm", r});
  }
  return set;
}

std::string MakeNonCtDicomFile(const PhantomRecipe& recipe) {
  std::string bytes = MakeCtDicomFile(recipe);
  const std::string ct = "1.2.840.10008.5.1.4.1.1.2";
  const std::string sc = "1.2.840.10008.5.1.4.1.1.7";
  // Only the whole UID (padded with a zero or a blank), not longer ones
  // that begin with it.
  for (size_t at = bytes.find(ct); at != std::string::npos; at = bytes.find(ct, at + 1)) {
    const size_t end = at + ct.size();
    // Both UIDs are 25 characters long, so the swap keeps every length field and offset in the
    // file valid. A match at the very end of the bytes is left alone.
    if (end < bytes.size() && (bytes[end] == '\0' || bytes[end] == ' ')) bytes.replace(at, ct.size(), sc);
  }
  return bytes;
}

bool WriteWalkAxialFolder(const std::string& folder) {
  std::error_code ec;
  // The error code is not looked at: if the folder could not be made, the first file fails to open
  // and its write returns false.
  std::filesystem::create_directories(folder, ec);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  };
  const std::vector<SetFile> series = WalkAxialSeries();
  for (const SetFile& f : series)
    if (!write(f.name, MakeCtDicomFile(f.recipe))) return false;
  PhantomRecipe other = series[0].recipe;
  other.sopUid = "2.25.7003.9.1";
  other.seriesUid = "2.25.7003.9";
  const std::string whole = MakeCtDicomFile(other);
  // Changed only after the bytes for the cut file were made, so the two files carry different
  // instance UIDs within one series.
  other.sopUid = "2.25.7003.9.2";
  return write("readme.txt", "not a DICOM file\r\n") && write("cut.dcm", whole.substr(0, whole.size() / 2)) &&
         write("capture.dcm", MakeNonCtDicomFile(other));
}

}  // namespace phantom
