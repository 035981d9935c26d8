// Synthetic CT phantom images with known content, for the tests that run the
// whole path from a file to a measured value.
//
// A phantom is described in millimetres on the plane (x to the right, y
// upward, origin at the image centre, pixel centres as the planes place
// them) and point-sampled at each pixel centre; the CT numbers are rounded
// half away from zero to integers. Every feature adds to the value found so
// far, in the order: background, water disc, plateaus, band, wire, noise.
//
//   phantom::PhantomRecipe recipe;            // 512 x 512, 0.5 mm, air + water disc
//   recipe.noiseSigma = 10.0;               // Gaussian, fixed seed
//   auto raw = phantom::MakeRawImage(recipe);
//   std::string file = phantom::MakeCtDicomFile(recipe);
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RawImage;
class PlaneImage;

namespace phantom {

// Reproducible Gaussian noise: a fixed-seed 32-bit Mersenne twister through
// Box-Muller, so the samples do not depend on the library's distributions.
class GaussianNoise {
 public:
  explicit GaussianNoise(uint32_t seed);
  double Next(double sigma);

 private:
  uint32_t m_state[624];
  int m_index = 624;
  uint32_t NextWord();
};

// A slice sensitivity profile: a rectangle of full width `width` (mm)
// blurred by a Gaussian of standard deviation `sigma` (mm); peak normalised
// to 1 at z = 0 (sigma 0 gives the sharp rectangle).
struct SliceProfile {
  double width = 5.0;
  double sigma = 0.6;

  double Value(double z) const;  // relative to the value at 0
  // Full width at this fraction of the peak (0 < level < 1), found by
  // bisection to better than 1e-9 mm.
  double FullWidthAt(double level) const;
};

struct Plateau {
  double x = 0.0, y = 0.0;  // centre, mm
  double radius = 15.0;     // mm
  double value = 0.0;       // replaces the disc's value inside (HU)
};

// A straight band across the image, as the inclined ramp of the slice
// thickness section shows it: its cross profile is the slice profile
// stretched by `stretch` (tan 60 degrees for the usual ramp).
struct Band {
  bool vertical = true;    // true: runs along y, profile across x
  double offset = 0.0;     // position of its middle across the band, mm
  double halfLength = 1e9; // extent along the band from the image centre, mm
  SliceProfile profile;
  double stretch = 1.7320508075688772;
  double amplitude = 500.0;  // HU added at the middle
};

// A thin wire seen end-on: a Gaussian point spread of standard deviation
// `sigma` (mm) and peak `amplitude` (HU) added at (x, y).
struct Wire {
  double x = 0.0, y = 0.0;
  double sigma = 1.0;
  double amplitude = 3000.0;
};

struct PhantomRecipe {
  int columns = 512;
  int rows = 512;
  double pixelSize = 0.5;  // mm, square pixels; field of view = columns x pixel size
  double background = -1000.0;
  double discRadius = 100.0;  // water disc, mm; 0 for none
  double discValue = 0.0;
  std::vector<Plateau> plateaus;
  std::vector<Band> bands;
  std::vector<Wire> wires;
  double noiseSigma = 0.0;  // HU; 0 for none
  uint32_t noiseSeed = 20240501;

  // Attributes carried into the image.
  double windowCenter = 40.0;
  double windowWidth = 400.0;
  double sliceLocation = 0.0;
  double sliceThickness = 5.0;
  int instanceNumber = 1;
  double imagePositionZ = 0.0;
  double tablePositionX = 0.0;  // shifts the image position (display centre)
  double tablePositionY = 0.0;

  // Identity of the file, so tests make several scanners, studies and
  // series. Empty texts (and zero currents and times) leave the element out.
  std::string manufacturer = "PHANTOM MAKER";
  std::string modelName;
  std::string stationName;
  std::string studyId;
  std::string studyUid = "2.25.314159265358979.2";
  std::string seriesUid = "2.25.314159265358979.3";
  std::string sopUid;  // empty: "2.25.314159265358979.1.<instance number>"
  int seriesNumber = 1;
  bool hasInstanceNumber = true;
  std::string patientPosition = "HFS";
  std::string kernel;
  std::string kv = "120";
  int tubeCurrent = 0;   // mA
  int exposureTime = 0;  // ms
};

// The CT numbers of the phantom, row by row from the top-left pixel.
std::vector<int16_t> RenderPixels(const PhantomRecipe& recipe);

// A decoded CT image as the loader would make it: Int16 frame of CT
// numbers, pixel spacing, field of view, geometry, one window, MONOCHROME2.
std::unique_ptr<RawImage> MakeRawImage(const PhantomRecipe& recipe);

// A plane made from that image (not in any container).
std::unique_ptr<PlaneImage> MakePlaneImage(const PhantomRecipe& recipe);

// A CT Image Storage Part-10 file (explicit VR little endian, 12 bits stored
// in 16, rescale intercept -1024) holding the phantom.
std::string MakeCtDicomFile(const PhantomRecipe& recipe);

// A helical series through a coin: plane k (0 .. count - 1) lies at
// z = (k - centreIndex) x spacing + zOffset; the coin (a plateau of `radius`
// at the image centre on the water disc) shows `contrast` x profile(z).
struct HelicalSeries {
  int count = 41;
  double spacing = 0.5;
  double zOffset = 0.0;
  double radius = 10.0;
  double contrast = 1000.0;
  SliceProfile profile{5.0, 0.8};
};
std::vector<PhantomRecipe> MakeHelicalSeries(const HelicalSeries& series, const PhantomRecipe& base);

}  // namespace phantom
