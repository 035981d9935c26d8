// Which images may be measured for the current test item, the scan condition
// taken from them, the four images of the axial slice thickness, and their
// loading as planes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <set>

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "dicom/parse/DicomValueHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "store/AppController.h"

namespace {

// mm to micrometres, half away from zero, so 5.0004 and 5.0 mm are one
// thickness and 5.0006 mm another.
int32_t ToMicrometres(double mm) {
  const double um = mm * 1000.0;
  // The test is written as a negation so that NaN, which fails every comparison, is caught before
  // the cast; NaN gives INT32_MIN. A length of 3000000 mm would be 3000000000 micrometres and is
  // held at INT32_MAX, since casting a value out of range is undefined.
  if (!(um > INT32_MIN && um < INT32_MAX)) return um > 0 ? INT32_MAX : INT32_MIN;  // NaN too
  return static_cast<int32_t>(RoundHalfAwayFromZero(um));
}

// The numbers are the errorNo values set in CheckImage, so a new check there needs a case here; an
// unknown number gives an empty text.
const char* CheckImageMessage(int32_t errorNo) {
  switch (errorNo) {
    case 1: return "6個以上の画像が選択されています。選択できる画像は最大5個です。";
    case 2: return "スライス厚(アキシャル)計測用の画像を4個選択してください。";
    case 3: return "シリーズ内の画像が少なすぎます。";
    case 4: return "シリーズ内の画像が多すぎます。";
    case 5: return "画像を1つだけ選択してください。";
    case 6: return "エラー：データ不整合です。";
    case 7: return "複数のスライス厚が混在しているため、計測できません。";
    case 8: return "FOVが小さすぎます。";
    case 9: return "計測に使用できない画像データです。";
    case 10: return "スライス位置が不連続なため、計測できません。";
    default: return "";
  }
}

// The codes are the reasons set by CheckAxialImage. AddAxialSelectImage puts these lines below its
// heading.
const char* AxialReasonLine(int32_t code) {
  switch (code) {
    case 1: return "* 選択できる画像は4個です。";
    case 2: return "* 選択済み画像は追加できません。";
    case 3: return "* 検査IDの異なる画像は追加できません。";
    case 4: return "* スライス厚、スライス位置、FOV、関数のエラー";
    case 5: return "* 中心X、中心Yのエラー";
    case 6: return "* FOVのエラー";
    default: return "";
  }
}

// The smallest FOV (mm) an item's images may have; 0 for none.
double MinimumFov(int32_t item) {
  switch (item) {
    case 0: return 80.0;
    case 1: return 120.0;
    case 3:
    case 4:
    case 5:
    case 6: return 40.0;
    // With 0 the comparison in CheckImage rejects no ordinary diameter, so item 2, for example,
    // has no lower limit. For the items above the limit itself passes: 80.0 mm is accepted for
    // item 0.
    default: return 0.0;
  }
}

}  // namespace

// On success m_test_images holds the accepted images in selection order, ready for LoadTestImage.
// Item 3 takes its images from the axial selection and ignores the arguments. The first failure
// ends the check with one message and an empty list, but the scan condition may already have been
// overwritten by then.
bool AppController::CheckImage(int32_t studyId, int32_t seriesId, const std::vector<int32_t>& imageIds) {
  static const char* const kName = "AppController::CheckImage";
  DEBUG_LOG("called", kName, "study= %d, series= %d, images= %zu", studyId, seriesId, imageIds.size());
  const int32_t item = m_test_item;
  int32_t errorNo = 0;
  const size_t n = item == 3 ? m_axial_select_images.size() : imageIds.size();
  if (item == 0 || item == 1) {
    if (n > 5) errorNo = 1;
  } else if (item == 3) {
    if (n != 4) errorNo = 2;
  } else if (item == 4 || item == 5) {
    // Both ends are allowed: 10 and 300 images pass, 9 and 301 do not.
    if (n < 10) errorNo = 3;
    else if (n > 300) errorNo = 4;
  } else if (n != 1) {
    errorNo = 5;
  }
  DicomSeriesInfo* series = nullptr;
  if (errorNo == 0 && item != 3) {
    series = m_worklist.GetDicomSeriesInfo(studyId, seriesId);
    if (series == nullptr) errorNo = 6;
  }
  // Only items 0 and 1 get here with nothing selected, as the other items have reported a wrong
  // count. The result is true and m_test_images keeps its former content.
  if (errorNo == 0 && n < 1) return true;

  m_test_images.clear();
  bool haveThickness = false;
  int32_t referenceThickness = 0;
  bool haveSpacing = false;
  int32_t referenceSpacing = 0;
  const DicomImageInfo* previous = nullptr;
  // A count error skips the loop altogether. For items other than 3, series is therefore not null
  // whenever the body runs.
  for (size_t i = 0; errorNo == 0 && i < n; ++i) {
    DicomImageInfo* image = item == 3 ? m_axial_select_images[i]->image
                                      : series->m_images.GetDicomImageInfo(imageIds[i]);
    if (image == nullptr) {
      errorNo = 6;
      break;
    }
    if (!IsMeasurableImage(image)) {
      errorNo = 9;
      break;
    }
    const int32_t thickness = ToMicrometres(image->SliceThickness);
    // The first non-zero thickness becomes the reference, and until one is found each image
    // overwrites the scan condition. Thicknesses of 0, 5.0, 5.0004 and 5.0006 mm give 0, 5000,
    // 5000 and 5001: the second sets the reference, the third passes and the fourth ends with
    // error 7. Once a reference exists, a thickness of 0 is a mismatch too.
    if (!haveThickness) {
      SetupScanCondition(image);
      if (thickness != 0) {
        haveThickness = true;
        referenceThickness = thickness;
      }
    } else if (thickness != referenceThickness) {
      errorNo = 7;
      break;
    }
    // Spacing is measured between neighbours in the order of imageIds, so the caller must pass
    // them in slice order; the absolute value allows either direction. Locations 0, 5, 10 and 20
    // give 5000, 5000 and 10000 micrometres, and the last ends with error 10. Zero spacings are
    // passed over until a reference is set.
    if ((item == 4 || item == 5) && previous != nullptr) {
      const int32_t spacing = ToMicrometres(std::fabs(previous->SliceLocation - image->SliceLocation));
      if (!haveSpacing) {
        if (spacing != 0) {
          haveSpacing = true;
          referenceSpacing = spacing;
        }
      } else if (spacing != referenceSpacing) {
        errorNo = 10;
        break;
      }
    }
    previous = image;
    if (image->ReconstructionDiameter < MinimumFov(item)) {
      errorNo = 8;
      break;
    }
    AppendTestImage(image);
  }
  if (errorNo == 0) return true;

  Prompt(CheckImageMessage(errorNo), IUserPrompt::kOk, errorNo == 6 ? IUserPrompt::kIconError : IUserPrompt::kIconNone,
         IUserPrompt::kAnswerOk);
  // Images accepted before the failure are dropped, so that LoadTestImage cannot work on part of a
  // selection.
  m_test_images.clear();
  DEBUG_LOG("[ERROR]", kName, "CheckImage failed. error_no= %d", errorNo);
  return false;
}

// CheckImage reports a false result as error 9. It tests for null beforehand, because a missing
// record is error 6 there.
bool AppController::IsMeasurableImage(const DicomImageInfo* image) const {
  if (image == nullptr) return false;
  if (image->SopClassIndex != 10) return false;  // CT Image Storage
  if (image->TransferSyntaxCode < 0 || image->TransferSyntaxCode > 2) return false;
  if (image->IsLocalizer() || !image->IsSupinePosition()) return false;
  const double* o = image->ImageOrientationPatient;
  // Only exactly axial images; the row's z component is not looked at.
  if (o[0] != 1.0 || o[1] != 0.0 || o[3] != 0.0 || o[4] != 1.0 || o[5] != 0.0) return false;
  return GetPhotometricCode(image->PhotometricInterpretation.c_str()) == 1;
}

// Lengths are kept as whole micrometres, so a FOV of 350.5 mm becomes 350500. CheckImage calls
// this for the first image and again while no thickness is known.
void AppController::SetupScanCondition(const DicomImageInfo* image) {
  const double kv = image->KVP;
  // A NaN or a value outside the int32_t range becomes 0, because the cast would be undefined for
  // it.
  m_scan_kv = (kv > INT32_MIN && kv < INT32_MAX) ? static_cast<int32_t>(RoundHalfAwayFromZero(kv)) : 0;
  m_scan_ma = image->XRayTubeCurrent;
  m_scan_exposure_ms = image->ExposureTime;
  m_scan_kernel = image->ConvolutionKernel;
  m_scan_fov_um = ToMicrometres(image->ReconstructionDiameter);
  m_scan_thickness_um = ToMicrometres(image->SliceThickness);
}

// The tests run in a fixed order and only the first failure found is reported. The first image
// alone is held to a FOV of 40 to 60 mm, ends included; later ones meet it by having the same
// diameter as the first. Studies are compared by the text of their StudyID, so two studies with
// the same text count as one.
bool AppController::CheckAxialImage(const DicomImageInfo* image, const std::string& studyIdText,
                                     int32_t& reason) const {
  static const char* const kName = "AppController::CheckAxialImage";
  reason = 0;
  if (m_axial_select_images.size() >= 4) {
    reason = 1;
  } else if (m_axial_select_images.empty()) {
    if (image->ReconstructionDiameter < 40.0 || image->ReconstructionDiameter > 60.0) reason = 6;
  } else {
    const AxialSelectImage& first = *m_axial_select_images.front();
    for (const auto& entry : m_axial_select_images)
      if (entry->image == image) reason = 2;
    if (reason == 0 && studyIdText != first.study_id) reason = 3;
    if (reason == 0) {
      const DicomImageInfo* f = first.image;
      // These values are compared exactly, unlike in CheckImage: 5.0 and 5.0004 mm differ here,
      // although both round to 5000 micrometres there.
      if (image->SliceThickness != f->SliceThickness || image->SliceLocation != f->SliceLocation ||
          image->ReconstructionDiameter != f->ReconstructionDiameter ||
          image->ConvolutionKernel != f->ConvolutionKernel) {
        reason = 4;
      }
    }
    if (reason == 0) {
      for (const auto& entry : m_axial_select_images) {
        const double dx = image->GetDisplayCenterPositionAt(0) - entry->image->GetDisplayCenterPositionAt(0);
        const double dy = image->GetDisplayCenterPositionAt(1) - entry->image->GetDisplayCenterPositionAt(1);
        // The centre must lie at least 50 from that of every image already selected. Offsets of 30
        // and 40 give exactly 50 and pass; 30 and 30 give about 42.4 and are refused.
        if (std::sqrt(dx * dx + dy * dy) < 50.0) {
          reason = 5;
          break;
        }
      }
    }
  }
  if (reason != 0) DEBUG_LOG("[WARNING]", kName, "CheckImage failed. err_no= %d", reason);
  return reason == 0;
}

// Images are added one at a time, so each is also checked against those added earlier in the same
// call, and accepted ones stay when a later one is refused. The result is that of the last image
// handled: true may come together with a message about earlier refusals, and an empty id list
// gives false.
bool AppController::AddAxialSelectImage(int32_t studyId, int32_t seriesId, const std::vector<int32_t>& imageIds) {
  static const char* const kName = "AppController::AddAxialSelectImage";
  DEBUG_LOG("called", kName, "study= %d, series= %d, images= %zu", studyId, seriesId, imageIds.size());
  DicomStudyInfo* study = m_worklist.GetDicomStudyInfo(studyId);
  if (study == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "study %d not found", studyId);
    return false;
  }
  const std::string studyIdText = study->StudyID;
  DicomSeriesInfo* series = m_worklist.GetDicomSeriesInfo(studyId, seriesId);
  if (series == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "series %d not found", seriesId);
    return false;
  }
  const int32_t seriesNumber = series->SeriesNumber;
  bool result = false;
  int added = 0;
  std::vector<int32_t> reasons;
  for (int32_t id : imageIds) {
    DicomImageInfo* image = series->m_images.GetDicomImageInfo(id);
    if (image == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "image %d not found", id);
      result = false;
      break;
    }
    int32_t reason = 0;
    result = CheckAxialImage(image, studyIdText, reason);
    if (result) {
      auto* entry = new (std::nothrow) AxialSelectImage;
      if (entry == nullptr) {
        DEBUG_LOG("[ERROR]", kName, "no memory for an entry");
        Prompt("メモリエラー", IUserPrompt::kOk, IUserPrompt::kIconError, IUserPrompt::kAnswerOk);
        return false;
      }
      entry->study_id = studyIdText;
      entry->series_number = seriesNumber;
      entry->image = image;
      // The list owns the entry from here on, but the entry only borrows its image.
      // DeleteDicomImage therefore removes matching entries before it deletes image records.
      m_axial_select_images.emplace_back(entry);
      ++added;
    } else {
      reasons.push_back(reason);
      // Reason 1 means the selection is full, which would refuse all the remaining images as well.
      if (reason == 1) break;
    }
  }
  if (!reasons.empty()) {
    // The set names each reason once and in ascending order: refusals 5, 2, 5 give the lines for 2
    // and 5.
    const std::set<int32_t> distinct(reasons.begin(), reasons.end());
    std::string text = added == 0 ? "以下の理由で、追加できませんでした。" : "以下の理由で、追加できなかった画像があります。";
    for (int32_t code : distinct) {
      text += "\r\n";
      text += AxialReasonLine(code);
    }
    Prompt(text, IUserPrompt::kOk, IUserPrompt::kIconNone, IUserPrompt::kAnswerOk);
  }
  return result;
}

void AppController::DeleteAxialSelectImage(std::vector<int32_t>& indices) {
  // Highest index first, so that no deletion shifts an index still to come.
  std::sort(indices.begin(), indices.end(), std::greater<int32_t>());
  // Repeats must go, because erasing the same index twice would remove a second entry that moved
  // into its place. Sorting has put equal values side by side, as std::unique needs: {1, 3, 3}
  // becomes 3, 1. The caller's list is changed and is empty on return.
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (int32_t index : indices) {
    if (index >= 0 && static_cast<size_t>(index) < m_axial_select_images.size())
      m_axial_select_images.erase(m_axial_select_images.begin() + index);
  }
  indices.clear();
  indices.shrink_to_fit();
}

// Loads the images that CheckImage left in m_test_images, first as raw images and then as one
// plane for each. Both containers are cleared first, so a failed load does not leave the former
// planes in place.
bool AppController::LoadTestImage(int32_t& firstPlaneId) {
  static const char* const kName = "AppController::LoadTestImage";
  m_raw_images.Clear();
  m_plane_images.Clear();
  std::vector<PathInfo> locations;
  locations.reserve(m_test_images.size());
  // Only the PathInfo part of each record is copied, which is what the loader takes.
  for (const DicomImageInfo* image : m_test_images) locations.push_back(static_cast<const PathInfo&>(*image));
  if (!m_raw_images.LoadRawImage(locations)) {
    DEBUG_LOG("[ERROR]", kName, "LoadRawImage failed.");
    return false;
  }
  // Stays 0 when there are no raw images or no memory for the first plane; a later plane does not
  // take its place.
  firstPlaneId = 0;
  for (int32_t i = 0; i < m_raw_images.GetCount(); ++i) {
    const RawImage* raw = m_raw_images.GetRawImageByIndex(i);
    auto* plane = new (std::nothrow) PlaneImage;
    if (plane == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "no memory for a plane");
      continue;
    }
    plane->CopyFromRawImage(*raw);
    const int w = plane->m_currentWindowIndex;
    // The index and the entry are checked before use, since a plane may have no current window.
    // Only centre 0 together with width 0 counts as unset; centre 0 with width 400 is kept.
    if (w >= 0 && static_cast<size_t>(w) < plane->m_windowList.size() && plane->m_windowList[w] &&
        plane->m_windowList[w]->m_center == 0 && plane->m_windowList[w]->m_width == 0) {
      plane->ResetDefaultWindow();
    }
    const int id = m_plane_images.AddPlaneImage(plane);
    if (i == 0) firstPlaneId = id;
  }
  return true;
}
