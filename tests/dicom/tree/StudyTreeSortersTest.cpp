/*
 * Checks the order the image, series and study sorters give for a list of keys, in both
 * directions, and what they answer for a key outside that list or a real value that is NaN. The
 * case lists pair a key with a setter; SortedRanks builds records through the setter, sorts
 * pointers to them with the sorter under test and reads back the ranks, which are compared with
 * kAscending or kDescending. The last test sorts through an image container instead, so it also
 * covers the lookup from image id to position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomStudyInfoContainer.h"

// Each row gives a key and a way to write a key value of rank 0, 1 or 2 into a
// record (rank order = key order). Records of ranks 2, 0, 1, 0 (a tie) must
// come out as 0, 0, 1, 2 ascending and 2, 1, 0, 0 descending.
namespace {

// The two rank 0 records yield the same rank, so the expected lists hold whichever of them
// std::sort, which is not stable, puts first.
const std::vector<int> kRanks{2, 0, 1, 0};
const std::vector<int> kAscending{0, 0, 1, 2};
const std::vector<int> kDescending{2, 1, 0, 0};

// The setter is applied to a freshly constructed record. Ranks index three-element arrays in many
// setters, so a rank above 2 in kRanks would read past them.
template <class Record>
struct KeyCase {
  int key;
  const char* name;
  std::function<void(Record&, int)> set;
};

// GoogleTest finds this overload through the namespace of KeyCase and uses it to name the
// parameter when a case fails; otherwise it would fall back to dumping the bytes of the struct.
template <class Record>
void PrintTo(const KeyCase<Record>& c, std::ostream* os) {
  *os << c.key << " " << c.name;
}

const char* const kTexts[] = {"AB", "ABC", "B"};  // a prefix is smaller; bytes compare unsigned

// --- images ------------------------------------------------------------------

std::vector<KeyCase<DicomImageInfo>> ImageCases() {
  // Ordering by magnitude would fail here, since 1.5 is greater than 0.25. The setters capture the
  // array by value because they are called long after this function has returned.
  const double reals[] = {-1.5, 0.25, 3.0};
  // The two display centre cases move the other coordinate the opposite way (9, 8, 7 for ranks 0,
  // 1, 2), so a key that read the wrong axis would come out reversed instead of passing by luck.
  // Instance numbers run -5, 5, 15.
  return {
      {1, "InstanceNumber", [](DicomImageInfo& r, int k) { r.InstanceNumber = k * 10 - 5; }},
      {2, "SliceLocation", [=](DicomImageInfo& r, int k) { r.SliceLocation = reals[k]; }},
      {3, "SliceThickness", [=](DicomImageInfo& r, int k) { r.SliceThickness = reals[k]; }},
      {4, "ReconstructionDiameter", [=](DicomImageInfo& r, int k) { r.ReconstructionDiameter = reals[k]; }},
      {5, "DisplayCenterX", [=](DicomImageInfo& r, int k) { r.SetDisplayCenterPosition(reals[k], 9.0 - k, 0); }},
      {6, "DisplayCenterY", [=](DicomImageInfo& r, int k) { r.SetDisplayCenterPosition(9.0 - k, reals[k], 0); }},
      {7, "KVP", [=](DicomImageInfo& r, int k) { r.KVP = 80 + reals[k]; }},
      {8, "XRayTubeCurrent", [](DicomImageInfo& r, int k) { r.XRayTubeCurrent = 100 * k; }},
      {9, "ExposureTime", [](DicomImageInfo& r, int k) { r.ExposureTime = 500 + k; }},
      {10, "ConvolutionKernel", [](DicomImageInfo& r, int k) { r.ConvolutionKernel = kTexts[k]; }},
      {11, "ImageTypeText", [](DicomImageInfo& r, int k) {
         // "ORIGINAL\A" < "ORIGINAL\A\B" < "ORIGINAL\B"
         const std::vector<std::vector<std::string>> t{{"ORIGINAL", "A"}, {"ORIGINAL", "A", "B"}, {"ORIGINAL", "B"}};
         r.ImageType = t[k];
       }},
  };
}

std::vector<KeyCase<DicomSeriesInfo>> SeriesCases() {
  // Series numbers run -1, 0, 1, so the expected order crosses zero and an unsigned comparison
  // would put rank 0 last.
  return {
      {1, "SeriesNumber", [](DicomSeriesInfo& r, int k) { r.SeriesNumber = k - 1; }},
      {2, "PatientPosition", [](DicomSeriesInfo& r, int k) { r.PatientPosition = kTexts[k]; }},
      {3, "BodyPartExamined", [](DicomSeriesInfo& r, int k) { r.BodyPartExamined = kTexts[k]; }},
      {4, "ImageCount", [](DicomSeriesInfo& r, int k) {
         // Rank k gets k images with distinct names, so rank 0 keeps an empty container and the
         // key has to order 0, 1, 2 by the number of images.
         for (int i = 0; i < k; ++i) r.m_images.CreateDicomImageInfo(std::to_string(i));
       }},
      {5, "SeriesDescription", [](DicomSeriesInfo& r, int k) { r.SeriesDescription = kTexts[k]; }},
  };
}

// The first stamp has the larger month, day and time fields and still has to sort first, because
// the year leads. The second differs from the third by one second, and its last field of 999 must
// not lift it above the third.
std::vector<KeyCase<DicomStudyInfo>> StudyCases() {
  // Date and time texts compare as "%04d/%02d/%02d" followed by "%02d:%02d:%02d".
  const PackedDateTime stamps[] = {
      PackDateTime({2023, 12, 31, 23, 59, 59, 0}),
      PackDateTime({2024, 1, 1, 0, 0, 0, 999}),
      PackDateTime({2024, 1, 1, 0, 0, 1, 0}),
  };
  return {
      {1, "ManufacturerModelName", [](DicomStudyInfo& r, int k) { r.ManufacturerModelName = kTexts[k]; }},
      {2, "StationName", [](DicomStudyInfo& r, int k) { r.StationName = kTexts[k]; }},
      {3, "RegistrationDateTime", [=](DicomStudyInfo& r, int k) { r.RegistrationDateTime = stamps[k]; }},
      {4, "PatientID", [](DicomStudyInfo& r, int k) { r.PatientID = kTexts[k]; }},
      {5, "FormattedPatientName", [](DicomStudyInfo& r, int k) {
         // The display text is compared: "DOE^B" shows as "DOE B", which sorts
         // after "DOE" + "^^A" shown as "DOE A" though the raw value sorts first.
         const char* names[] = {"DOE^^A", "DOE^B", "ROE^A"};
         // At index 4 the raw values differ as '^' (0x5E) against 'B' (0x42), so a comparison of
         // raw bytes would put rank 1 before rank 0 and fail the case.
         r.PatientName = names[k];
       }},
      {6, "StudyID", [](DicomStudyInfo& r, int k) { r.StudyID = kTexts[k]; }},
      {7, "StudyDateTime", [=](DicomStudyInfo& r, int k) { r.StudyDateTime = stamps[k]; }},
      {8, "StudyDescription", [](DicomStudyInfo& r, int k) { r.StudyDescription = kTexts[k]; }},
  };
}

// Returns the ranks in the order the sorter gives. Record is deduced from the case, but callers
// name both types because Sorter cannot be deduced.
template <class Record, class Sorter>
std::vector<int> SortedRanks(const KeyCase<Record>& c, bool ascending) {
  std::vector<Record*> records;
  for (int rank : kRanks) {
    auto* r = new Record();
    c.set(*r, rank);
    // Written after the setter has run, so no setter can overwrite it. A new case must not sort by
    // this field, or the rank itself would decide the order.
    r->m_equipment_info_id = rank;  // remembers the rank
    records.push_back(r);
  }
  Sorter sorter;
  sorter.SortKey = c.key;
  sorter.Ascending = ascending;
  // std::sort copies its comparator freely; capturing by reference keeps every copy on the one
  // configured sorter.
  std::sort(records.begin(), records.end(), [&](Record* a, Record* b) { return sorter.Compare(a, b); });
  std::vector<int> ranks;
  for (Record* r : records) {
    ranks.push_back(r->m_equipment_info_id);
    // The raw pointers are owned here, and the rank has to be read before its record is freed.
    delete r;
  }
  return ranks;
}

}  // namespace

class ImageSorterTest : public testing::TestWithParam<KeyCase<DicomImageInfo>> {};
// The descending run is more than a mirror image: a sorter that merely negated its ascending
// answer would call the tied records smaller than each other, which std::sort does not allow.
TEST_P(ImageSorterTest, OrdersByTheKeyBothWays) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((SortedRanks<DicomImageInfo, DicomImageInfoSorter>(GetParam(), true)), kAscending);
  EXPECT_EQ((SortedRanks<DicomImageInfo, DicomImageInfoSorter>(GetParam(), false)), kDescending);
}
INSTANTIATE_TEST_SUITE_P(AllKeys, ImageSorterTest, testing::ValuesIn(ImageCases()));

class SeriesSorterTest : public testing::TestWithParam<KeyCase<DicomSeriesInfo>> {};
TEST_P(SeriesSorterTest, OrdersByTheKeyBothWays) {
  EXPECT_EQ((SortedRanks<DicomSeriesInfo, DicomSeriesInfoSorter>(GetParam(), true)), kAscending);
  EXPECT_EQ((SortedRanks<DicomSeriesInfo, DicomSeriesInfoSorter>(GetParam(), false)), kDescending);
}
INSTANTIATE_TEST_SUITE_P(AllKeys, SeriesSorterTest, testing::ValuesIn(SeriesCases()));

class StudySorterTest : public testing::TestWithParam<KeyCase<DicomStudyInfo>> {};
TEST_P(StudySorterTest, OrdersByTheKeyBothWays) {
  EXPECT_EQ((SortedRanks<DicomStudyInfo, DicomStudyInfoSorter>(GetParam(), true)), kAscending);
  EXPECT_EQ((SortedRanks<DicomStudyInfo, DicomStudyInfoSorter>(GetParam(), false)), kDescending);
}
INSTANTIATE_TEST_SUITE_P(AllKeys, StudySorterTest, testing::ValuesIn(StudyCases()));

// False in both directions is how a strict ordering says "equal". The keys 12, 9 and 6 lie one
// past the last key in ImageCases, StudyCases and SeriesCases, so adding a sort key to one of
// those lists means moving the matching number here.
TEST(StudyTreeSorterTest, NoKeyOrAnUnknownKeyTreatsEveryPairAsEqual) {
  DicomImageInfo a, b;
  a.InstanceNumber = 1;
  b.InstanceNumber = 2;
  DicomImageInfoSorter sorter;
  for (int key : {-1, 0, 12}) {
    sorter.SortKey = key;
    EXPECT_FALSE(sorter.Compare(&a, &b)) << key;
    EXPECT_FALSE(sorter.Compare(&b, &a)) << key;
  }
  DicomStudyInfo s, t;
  s.StudyID = "1";
  t.StudyID = "2";
  DicomStudyInfoSorter studySorter;
  studySorter.SortKey = 9;
  EXPECT_FALSE(studySorter.Compare(&s, &t));
  DicomSeriesInfo u, v;
  u.SeriesNumber = 1;
  DicomSeriesInfoSorter seriesSorter;
  seriesSorter.SortKey = 6;
  EXPECT_FALSE(seriesSorter.Compare(&u, &v));
  EXPECT_FALSE(seriesSorter.Compare(&v, &u));
}

// A real key that is not a number must keep the ordering strict and weak, so
// the sort stays inside the list: such values gather after the numbers when
// ascending and before them when descending.
TEST(StudyTreeSorterTest, NotANumberSortsAfterEveryNumber) {
  // For keys 5 and 6 the other coordinate stays 0, so only the axis under test varies.
  const std::map<int, std::function<void(DicomImageInfo&, double)>> realKeys{
      {2, [](DicomImageInfo& r, double v) { r.SliceLocation = v; }},
      {3, [](DicomImageInfo& r, double v) { r.SliceThickness = v; }},
      {4, [](DicomImageInfo& r, double v) { r.ReconstructionDiameter = v; }},
      {5, [](DicomImageInfo& r, double v) { r.SetDisplayCenterPosition(v, 0, 0); }},
      {6, [](DicomImageInfo& r, double v) { r.SetDisplayCenterPosition(0, v, 0); }},
      {7, [](DicomImageInfo& r, double v) { r.KVP = v; }},
  };
  const double nan = std::nan("");
  // Three of the eight values are NaN and they stand between numbers, so the sort has to compare
  // NaN with numbers and with other NaNs.
  const std::vector<double> values{2.0, nan, -1.0, nan, 0.5, 7.0, nan, -3.0};
  for (const auto& [key, set] : realKeys) {
    for (bool ascending : {true, false}) {
      // A fresh series for each key and direction, so every sort starts from the same unsorted
      // order rather than from the previous result.
      DicomSeriesInfo series;
      DicomImageInfoContainer& images = series.m_images;
      // Enough records that the library sort takes its general path.
      std::map<int32_t, double> valueOf;
      for (int rep = 0; rep < 8; ++rep) {
        for (size_t i = 0; i < values.size(); ++i) {
          DicomImageInfo* image = images.CreateDicomImageInfo(std::to_string(rep) + "." + std::to_string(i));
          set(*image, values[i]);
          // Keyed by image id because positions change in Sort; the loop below uses it to recover
          // the value each image was given.
          valueOf[image->m_image_info_id] = values[i];
        }
      }
      images.m_sorter.SortKey = key;
      images.m_sorter.Ascending = ascending;
      images.Sort();
      const int n = images.GetCount();
      ASSERT_EQ(n, 64);
      // Eight rounds of three NaNs each, out of 8 * 8 = 64 images, which leaves 40 numbers.
      const int nanCount = 24;
      std::vector<double> numbers;
      for (int i = 0; i < n; ++i) {
        DicomImageInfo* image = images.GetByIndex(i);
        const double v = valueOf[image->m_image_info_id];
        // Ascending, NaNs must fill exactly positions 40 to 63; descending, exactly 0 to 23.
        EXPECT_EQ(std::isnan(v), ascending ? i >= n - nanCount : i < nanCount) << key << " " << i;
        if (!std::isnan(v)) numbers.push_back(v);
        EXPECT_EQ(images.GetDicomImageInfoIndex(image->m_image_info_id), i);  // the id map follows
      }
      // Reading backwards turns the descending check into an ascending one. Each number occurs
      // eight times, and is_sorted accepts such repeats.
      EXPECT_TRUE(ascending ? std::is_sorted(numbers.begin(), numbers.end())
                            : std::is_sorted(numbers.rbegin(), numbers.rend()))
          << key;
    }
  }
}
