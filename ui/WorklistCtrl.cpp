/*
 * Shows the studies, series and images of a record tree in three linked lists. The lists store no
 * texts: a row is an index into one of the tree's containers, and its cells are read from the
 * record when they are drawn. Selecting a single row reports its ids to the listener; the lists
 * don't fill each other, which is left to calls of InitializeListItem. Sorting reorders the
 * container itself, so selections are carried across it as record ids. CreateWorklist comes first,
 * then InitializeListCtrl for the columns, then the rows.
 */
#include "ui/WorklistCtrl.h"

#include <algorithm>

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "dicom/parse/DicomValueHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"
#include "store/RecordCodec.h"

using plat::ui::ControlKind;
using plat::ui::ControlTemplate;
using plat::ui::Rect;

namespace {

constexpr int32_t kCtImageStorage = 10;
// A CT maker's UID root whose images give the centre y from the table top:
// the table height is taken off what the lists show.
constexpr char kTableHeightUidRoot[] = "1.3.12.2.1107.5.1.";
// sizeof counts the terminating zero, which must not take part in the prefix comparison.
constexpr size_t kTableHeightUidRootLength = sizeof(kTableHeightUidRoot) - 1;

std::string DateTimeText(PackedDateTime value, const std::string& date, const std::string& time) {
  // A packed value of 0 means no date, so the cell stays empty instead of showing a lone space or
  // a zero date.
  if (value == 0) return {};
  return FormatString("%s %s", date.c_str(), time.c_str());
}

// Sorts one list of the tree by a key; the list's lock is held for the sort
// alone, as for every other change of the list.
template <class List>
void SortList(List& list, int key, bool ascending) {
  list.m_sorter.SortKey = key;
  list.m_sorter.Ascending = ascending;
  SerializeLock lock(list.GetCriticalSection(), true);
  list.Sort();
}

// The rows the given records stand on after a sort, in the given order;
// a record no longer listed is left out.
template <class IndexOf>
std::vector<int> RowsOf(const std::vector<int32_t>& ids, IndexOf indexOf) {
  std::vector<int> rows;
  // If records 7 and 9 stand on rows 4 and 0 after the sort, the result is {4, 0}: it follows the
  // order of the ids, not of the rows. A negative index marks a record that is gone.
  for (int32_t id : ids) {
    const int32_t index = indexOf(id);
    if (index >= 0) rows.push_back(index);
  }
  return rows;
}

}  // namespace

// Cut after the last whole CP932 character, as the record files cut their texts.
std::string CutCp932(const std::string& text, size_t maxBytes) {
  return record_codec::CutText(text, static_cast<uint32_t>(maxBytes));
}

// ---------------------------------------------------------------- cell texts

std::string StudyCellText(const DicomStudyInfo& study, int key, bool anonymise) {
  // The keys are those of the full column set. A list without the equipment columns has to convert
  // its own keys with StudyListCtrl::MeaningKey first.
  switch (key) {
    case 1: return study.ManufacturerModelName;
    case 2: return study.StationName;
    case 3:
      return DateTimeText(study.RegistrationDateTime, study.GetRegistrationDateText(),
                          study.GetRegistrationTimeText());
    case 4: return study.PatientID;
    // Only the name is replaced; the other columns show their values as stored.
    case 5: return anonymise ? std::string("Anonymous") : FormatPersonName(study.PatientName.c_str());
    case 6: return study.StudyID;
    case 7: return DateTimeText(study.StudyDateTime, study.GetStudyDateText(), study.GetStudyTimeText());
    case 8: return study.StudyDescription;
    default: return {};
  }
}

std::string SeriesCellText(DicomSeriesInfo& series, int key) {
  switch (key) {
    // A series number of 0 counts as not given and shows as an empty cell.
    case 1: return series.SeriesNumber == 0 ? std::string() : FormatString("%d", series.SeriesNumber);
    case 2: return series.PatientPosition;
    case 3: return series.BodyPartExamined;
    case 4: return FormatString("%d", series.GetImageCount());
    case 5: return series.SeriesDescription;
    default: return {};
  }
}

std::string ImageCellText(const DicomImageInfo& image, int key) {
  // The instance number is shown for every record, so this comes before the checks that blank the
  // other columns.
  if (key == 1) return FormatString("%d", image.InstanceNumber);
  // Records of other classes, and those made from a directory entry, carry
  // nothing beyond the instance number.
  if (image.SopClassIndex != kCtImageStorage || image.FromDicomDir != 0) return {};
  // A localizer shows its image type and, from above, its instance number; the slice columns stay
  // empty.
  if (image.IsLocalizer()) return key == 11 ? image.GetImageTypeText() : std::string();
  switch (key) {
    case 2: return FormatFixed(image.SliceLocation, 3, 8);
    case 3: return FormatFixed(image.SliceThickness, 3, 6);
    case 4: return FormatFixed(image.ReconstructionDiameter, 3);
    case 5: return FormatFixed(image.GetDisplayCenterPositionAt(0), 3);
    case 6: {
      double y = image.GetDisplayCenterPositionAt(1);
      // Only images whose UID starts with that root are corrected: a centre of 12.5 with a table
      // height of 150 shows as -137.500. The change is made to the shown text alone; the record
      // keeps its value.
      if (image.SOPInstanceUID.size() >= kTableHeightUidRootLength &&
          image.SOPInstanceUID.compare(0, kTableHeightUidRootLength, kTableHeightUidRoot) == 0)
        y -= image.TableHeight;
      return FormatFixed(y, 3);
    }
    case 7: return FormatString("%d", static_cast<int>(RoundHalfAwayFromZero(image.KVP)));
    case 8: return FormatString("%d", image.XRayTubeCurrent);
    // DICOM gives the exposure time in milliseconds and the column shows seconds, so 750 becomes
    // 0.750.
    case 9: return FormatFixed(image.ExposureTime / 1000.0, 3);
    case 10: return image.ConvolutionKernel;
    case 11: return image.GetImageTypeText();
    default: return {};
  }
}

// ---------------------------------------------------------------- WorklistListCtrl

WorklistListCtrl::WorklistListCtrl() { m_notify = this; }

// Creates an owner-data list: the control knows only its row count and asks OnGetItemText for each
// text. The small rectangle is a placeholder until the panes are laid out. The selection stays
// visible when another list has the focus, so the chosen study and series can still be seen.
bool WorklistListCtrl::CreateList(plat::ui::Window* parent, int id, bool singleSelection) {
  ControlTemplate t;
  t.id = id;
  t.kind = ControlKind::ReportList;
  t.style = plat::ui::kCtlOwnerData | plat::ui::kCtlShowSelAlways;
  if (singleSelection) t.style |= plat::ui::kCtlSingleSel;
  if (!CreateControl(parent, t, Rect{0, 0, 10, 10})) return false;
  SetExtendedStyle(GetExtendedStyle() | plat::ui::kLvsExGridLines);
  return true;
}

std::string WorklistListCtrl::OnGetItemText(int row, int column) {
  // The GetCellText methods use m_tree without checking it, so this test has to come before them.
  if (m_tree == nullptr) return {};
  // One byte of the text buffer is left for the terminating zero.
  return CutCp932(GetCellText(row, column), kTextBufferSize - 1);
}

// A click on the marked column reverses its direction; a click on another column starts ascending.
// If column 2 is marked ascending, clicking it sorts descending, and then clicking column 4 sorts
// that one ascending. StudyListCtrl::Sort makes an exception for the registration date.
void WorklistListCtrl::OnColumnClick(int column) {
  const bool ascending = (column == SortMarkColumn()) ? !m_mark_ascending : true;
  Sort(column, ascending, false);
}

void WorklistListCtrl::SetHeaderMark(int column, bool ascending) {
  SetSortMark(column, ascending);
  // Kept beside the header's own mark because OnColumnClick needs the direction to reverse it.
  m_mark_ascending = ascending;
}

// Only the number of rows is set, as the texts are fetched on drawing. Drawing is off in between
// so that the emptied list is not painted. The container has to be sorted and counted before this
// call.
void WorklistListCtrl::Refill(int count) {
  SetRedraw(false);
  DeleteAllItems();
  SetItemCount(count);
  SetRedraw(true);
}

// ---------------------------------------------------------------- StudyListCtrl

namespace {
// The stand-in font's figures are a quarter wider than the half-width
// figures these lists were laid out for (10 against 8 pixels in the pages'
// 16-pixel font), so the columns of date-times and of three-decimal
// positions have the room their longest texts take in it, beside the cell's
// margins and grid line: "2026/12/27 01:17:45" and "-250.000" show whole.
constexpr int kDateTimeWidth = 185;
constexpr int kPositionWidth = 82;
}  // namespace

StudyListCtrl::StudyListCtrl() = default;

void StudyListCtrl::InitializeColumn() {
  std::vector<ListColumnInfo> all = {
      {1, "装置名", 120, 0, 0},       {2, "ステーション名", 120, 0, 0}, {3, "登録日時", kDateTimeWidth, 0, 0},
      {4, "患者ID", 150, 0, 0},       {5, "患者名", 150, 0, 0},         {6, "検査ID", 70, 0, 0},
      {7, "検査日", kDateTimeWidth, 0, 0}, {8, "コメント", -100, 0, 0},
  };
  if (m_hide_equipment) {
    // Drops the equipment and station columns and numbers the rest from 1 again, so the
    // registration date goes from key 3 to key 1. MeaningKey undoes exactly this shift of 2; the
    // two have to change together.
    all.erase(all.begin(), all.begin() + 2);
    for (size_t i = 0; i < all.size(); ++i) all[i].key = static_cast<int32_t>(i + 1);
  }
  SetColumns(all, -1);
  // The mark starts on the registration date, which is column 2 of the full set and column 0 of
  // the short one. This sets the mark only: the rows are sorted by m_sort_key and
  // m_sort_ascending, which have to agree with it.
  SetHeaderMark(m_hide_equipment ? 0 : 2, false);
}

// Converts a column to the key that StudyCellText and the sorter use. With the equipment columns
// hidden, column 2 has key 3, which becomes 5, the patient's name. Keys of 0 or below pass
// unchanged, so Sort can still reject them.
int StudyListCtrl::MeaningKey(int column) const {
  int key = GetColumnKey(column);
  if (m_hide_equipment && key > 0) key += 2;
  return key;
}

std::string StudyListCtrl::GetCellText(int row, int column) {
  DicomStudyInfo* study = m_tree->GetDicomStudyInfoByIndex(row);
  if (study == nullptr) return {};
  // Names are hidden only in a list that also hides the equipment; the full list ignores the
  // anonymous flag.
  return StudyCellText(*study, MeaningKey(column), m_hide_equipment && m_anonymous != 0);
}

// Sorts the studies by the remembered key, then sets the rows to their number. Without a tree it
// does nothing, and the old rows stay.
void StudyListCtrl::InitializeListItem(bool autoSelect) {
  if (m_tree == nullptr) return;
  DicomStudyInfoContainer& studies = m_tree->m_studies;
  SortList(studies, m_sort_key, m_sort_ascending);
  const int count = m_tree->GetDicomStudyInfoCount();
  Refill(count);
  if (autoSelect && count > 0) {
    // The tree's current study is set before the row, so that whoever hears of the selection
    // already finds it there.
    studies.SetCurrentDicomStudyInfoIndex(0);
    SelectItem(0, 0);
  }
}

// Appends to ids without clearing it, and returns its whole size, so the result is the number of
// selected studies only if the caller passes an empty vector.
int StudyListCtrl::GetSelectedStudyId(std::vector<int32_t>& ids) {
  std::vector<int> rows;
  GetSelectedItems(rows);
  for (int row : rows) {
    DicomStudyInfo* study = m_tree != nullptr ? m_tree->GetDicomStudyInfoByIndex(row) : nullptr;
    if (study != nullptr) ids.push_back(study->m_study_info_id);
  }
  return static_cast<int>(ids.size());
}

// Sorts the tree's studies and keeps the same studies selected on their new rows. Without a tree,
// the mark and the key are still remembered and apply to the next InitializeListItem. The add
// argument has no effect.
void StudyListCtrl::Sort(int column, bool ascending, bool add) {
  (void)add;
  const int key = MeaningKey(column);
  if (key < 1 || key > 8) return;
  // When the sort changes to the registration date, the newest studies come first. Once it is the
  // sort key, further clicks reverse the direction as usual.
  if (key == 3 && m_sort_key != 3) ascending = false;
  SetHeaderMark(column, ascending);
  m_sort_key = key;
  m_sort_ascending = ascending;
  if (m_tree == nullptr) return;
  DicomStudyInfoContainer& studies = m_tree->m_studies;
  std::vector<int32_t> ids;
  std::vector<int> rows;
  GetSelectedItems(rows);
  for (int row : rows) {
    DicomStudyInfo* study = m_tree->GetDicomStudyInfoByIndex(row);
    if (study == nullptr) {
      DEBUG_LOG("[ERROR]", "StudyListCtrl::Sort", "No study on row %d", row);
      break;
    }
    // The ids have to be collected before the sort, because afterwards the same row numbers stand
    // for other studies.
    ids.push_back(study->m_study_info_id);
  }
  SortList(studies, key, ascending);
  // The control holds no texts, so repainting is enough to show the new order.
  Invalidate();
  SelectItems(RowsOf(ids, [&](int32_t id) { return studies.GetDicomStudyInfoIndex(id); }));
}

// Makes the selected study current in the tree and then tells the listener. The selection is saved
// whatever its size, but only a single selected row is reported, so an empty selection goes no
// further.
void StudyListCtrl::ItemSelect(const ListNotifyHeader& header, ListCtrl* list) {
  (void)header, (void)list;
  if (m_listener == nullptr || m_tree == nullptr) return;
  std::vector<int> rows;
  GetSelectedItems(rows);
  m_saved_selection.assign(rows.begin(), rows.end());
  if (rows.size() != 1) return;
  DicomStudyInfo* study = m_tree->GetDicomStudyInfoByIndex(rows[0]);
  if (study == nullptr) {
    DEBUG_LOG("[ERROR]", "StudyListCtrl::ItemSelect", "No study on row %d", rows[0]);
    return;
  }
  const int32_t id = study->m_study_info_id;
  // Read before the new id replaces it, since the comparison below depends on the old one.
  const int32_t previous = m_tree->m_studies.GetCurrentId();
  m_tree->m_studies.SetCurrentDicomStudyInfoId(id);
  // A different study starts with no current series; choosing the same study again keeps the
  // series it had.
  if (id != previous) study->m_series.SetCurrentDicomSeriesInfoId(0);
  m_listener->NotifySelectedStudyList(id);
}

// Goes by the row that was double-clicked and not by the selection. The wait cursor lasts until
// the listener has finished.
void StudyListCtrl::ItemDblClick(const ListItemActivate& item, ListCtrl* list) {
  (void)list;
  if (m_listener == nullptr || m_tree == nullptr) return;
  plat::ui::WaitCursor wait;
  DicomStudyInfo* study = m_tree->GetDicomStudyInfoByIndex(item.row);
  if (study == nullptr) {
    DEBUG_LOG("[ERROR]", "StudyListCtrl::ItemDblClick", "No study on row %d", item.row);
    return;
  }
  m_listener->NotifyLoadStudy(study->m_study_info_id);
}

// ---------------------------------------------------------------- SeriesListCtrl

SeriesListCtrl::SeriesListCtrl() = default;

void SeriesListCtrl::InitializeColumn() {
  SetColumns({{1, "シリーズ番号", 120, 0, 0},
              {2, "患者体位", 90, 0, 0},
              {3, "検査部位", 90, 0, 0},
              {4, "画像数", 60, 0, 0},
              {5, "コメント", -100, 0, 0}},
             -1);
  SetHeaderMark(0, true);
}

std::string SeriesListCtrl::GetCellText(int row, int column) {
  if (m_study_info_id == 0) return {};
  DicomStudyInfo* study = m_tree->GetDicomStudyInfo(m_study_info_id);
  if (study == nullptr) return {};
  DicomSeriesInfo* series = study->m_series.GetByIndex(row);
  if (series == nullptr) return {};
  return SeriesCellText(*series, GetColumnKey(column));
}

// Fills the list with the series of one study. An unknown study gives an empty list.
void SeriesListCtrl::InitializeListItem(int32_t studyId, bool autoSelect) {
  if (m_tree == nullptr) return;
  // The same study is not filled in again, which keeps its selection and scroll position. Id 0
  // always passes, so the list can be emptied; WorklistCtrl users set m_study_info_id to 0 to
  // force a refill.
  if (studyId == m_study_info_id && studyId != 0) return;
  m_study_info_id = studyId;
  int count = 0;
  DicomStudyInfo* study = m_tree->GetDicomStudyInfo(studyId);
  if (study != nullptr) {
    // Each study has its own series container, so the list's order has to be applied anew whenever
    // another study is shown.
    SortList(study->m_series, m_sort_key, m_sort_ascending);
    count = study->m_series.GetCount();
  }
  Refill(count);
  if (autoSelect) {
    // Row 0 is chosen by way of the tree's current study, not studyId, so the caller has to make
    // studyId current for the two to agree.
    DicomStudyInfo* current = m_tree->m_studies.GetCurrentDicomStudyInfo();
    if (current != nullptr && current->m_series.GetCount() > 0) {
      current->m_series.SetCurrentDicomSeriesInfoIndex(0);
      SelectItem(0, 0);
    }
  }
}

int SeriesListCtrl::GetSelectedSeriesId(int32_t& studyId, std::vector<int32_t>& ids) {
  // Set even when nothing is selected, so the caller learns which study is shown; 0 means none.
  // The ids are appended to what the vector already holds.
  studyId = m_study_info_id;
  DicomStudyInfo* study = (m_tree != nullptr && m_study_info_id != 0) ? m_tree->GetDicomStudyInfo(m_study_info_id)
                                                                      : nullptr;
  if (study == nullptr) return static_cast<int>(ids.size());
  std::vector<int> rows;
  GetSelectedItems(rows);
  for (int row : rows) {
    DicomSeriesInfo* series = study->m_series.GetByIndex(row);
    if (series != nullptr) ids.push_back(series->m_series_info_id);
  }
  return static_cast<int>(ids.size());
}

// Works like StudyListCtrl::Sort, on the series of the study shown. The key is remembered even if
// no study is shown, and then orders the next one that is filled in.
void SeriesListCtrl::Sort(int column, bool ascending, bool add) {
  (void)add;
  SetHeaderMark(column, ascending);
  const int key = GetColumnKey(column);
  if (key < 1 || key > 5) return;
  m_sort_key = key;
  m_sort_ascending = ascending;
  DicomStudyInfo* study = (m_tree != nullptr) ? m_tree->GetDicomStudyInfo(m_study_info_id) : nullptr;
  if (study == nullptr) return;
  std::vector<int32_t> ids;
  std::vector<int> rows;
  GetSelectedItems(rows);
  for (int row : rows) {
    DicomSeriesInfo* series = study->m_series.GetByIndex(row);
    if (series == nullptr) {
      DEBUG_LOG("[ERROR]", "SeriesListCtrl::Sort", "No series on row %d", row);
      break;
    }
    ids.push_back(series->m_series_info_id);
  }
  SortList(study->m_series, key, ascending);
  Invalidate();
  SelectItems(RowsOf(ids, [&](int32_t id) { return study->m_series.GetDicomSeriesInfoIndex(id); }));
}

// Makes the selected series current within its study and reports it. The tree is brought up to
// date before the listener is called, so the listener can read the current series from it.
void SeriesListCtrl::ItemSelect(const ListNotifyHeader& header, ListCtrl* list) {
  (void)header, (void)list;
  if (m_listener == nullptr || m_tree == nullptr || m_study_info_id == 0) return;
  std::vector<int> rows;
  GetSelectedItems(rows);
  m_saved_selection.assign(rows.begin(), rows.end());
  if (rows.size() != 1) return;
  DicomStudyInfo* study = m_tree->GetDicomStudyInfo(m_study_info_id);
  if (study == nullptr) {
    DEBUG_LOG("[ERROR]", "SeriesListCtrl::ItemSelect", "No study %d", m_study_info_id);
    return;
  }
  DicomSeriesInfo* series = study->m_series.GetByIndex(rows[0]);
  if (series == nullptr) {
    DEBUG_LOG("[ERROR]", "SeriesListCtrl::ItemSelect", "No series on row %d", rows[0]);
    return;
  }
  const int32_t id = series->m_series_info_id;
  DicomSeriesInfo* previous = study->m_series.GetCurrentDicomSeriesInfo();
  // If the current id has no record behind it, the stored id itself is compared.
  const int32_t previousId = previous != nullptr ? previous->m_series_info_id : study->m_series.GetCurrentId();
  study->m_series.SetCurrentDicomSeriesInfoId(id);
  // Another series starts with no current image; choosing the same one again keeps its image.
  if (id != previousId) series->m_images.SetCurrentDicomImageInfoId(0);
  m_listener->NotifySelectedSeriesList(m_study_info_id, id);
}

// ---------------------------------------------------------------- ImageListCtrl

ImageListCtrl::ImageListCtrl() = default;

void ImageListCtrl::InitializeColumn() {
  SetColumns({{1, "イメージ番号", 110, 0, 0},
              {2, "スライス位置", 90, 0, 0},
              {3, "スライス厚", 80, 0, 0},
              {4, "FOV", kPositionWidth, 0, 0},
              {5, "中心X", kPositionWidth, 0, 1},
              {6, "中心Y", kPositionWidth, 0, 1},
              {7, "管電圧", 60, 0, 0},
              {8, "管電流", 60, 0, 0},
              {9, "スキャンタイム", 100, 0, 0},
              {10, "関数", 80, 0, 0},
              {11, "イメージタイプ", -150, 0, 0}},
             -1);
  SetHeaderMark(0, true);
}

std::string ImageListCtrl::GetCellText(int row, int column) {
  if (m_study_info_id == 0 || m_series_info_id == 0) return {};
  DicomSeriesInfo* series = m_tree->GetDicomSeriesInfo(m_study_info_id, m_series_info_id);
  if (series == nullptr) return {};
  DicomImageInfo* image = series->m_images.GetByIndex(row);
  if (image == nullptr) return {};
  return ImageCellText(*image, GetColumnKey(column));
}

// Fills the list with the images of one series, sorted by the remembered key. The same study and
// series are skipped unless the series id is 0, which empties the list.
void ImageListCtrl::InitializeListItem(int32_t studyId, int32_t seriesId, bool autoSelect) {
  if (m_tree == nullptr) return;
  if (studyId == m_study_info_id && seriesId == m_series_info_id && seriesId != 0) return;
  m_study_info_id = studyId;
  m_series_info_id = seriesId;
  int count = 0;
  DicomSeriesInfo* series = m_tree->GetDicomSeriesInfo(studyId, seriesId);
  if (series != nullptr) {
    SortList(series->m_images, m_sort_key, m_sort_ascending);
    // A series without image records may carry a stored count: such rows
    // have no record and show empty cells.
    count = series->GetImageCount();
  }
  Refill(count);
  if (autoSelect) {
    DicomStudyInfo* current = m_tree->m_studies.GetCurrentDicomStudyInfo();
    if (current != nullptr && current->m_series.GetCount() > 0) {
      DicomSeriesInfo* currentSeries = current->m_series.GetCurrentDicomSeriesInfo();
      // Without a current series in the tree nothing is selected, even though rows may be shown.
      if (currentSeries != nullptr) {
        currentSeries->m_images.SetCurrentDicomImageInfoIndex(0);
        SelectItem(0, 0);
      }
    }
  }
}

// Gives the study and series shown together with the ids of the selected images. Rows without an
// image record are skipped, so fewer ids than selected rows can come back. As in the other lists,
// ids are appended.
int ImageListCtrl::GetSelectedImageId(int32_t& studyId, int32_t& seriesId, std::vector<int32_t>& ids) {
  studyId = m_study_info_id;
  seriesId = m_series_info_id;
  DicomSeriesInfo* series = (m_tree != nullptr && m_study_info_id != 0 && m_series_info_id != 0)
                                ? m_tree->GetDicomSeriesInfo(m_study_info_id, m_series_info_id)
                                : nullptr;
  if (series == nullptr) return static_cast<int>(ids.size());
  std::vector<int> rows;
  GetSelectedItems(rows);
  for (int row : rows) {
    DicomImageInfo* image = series->m_images.GetByIndex(row);
    if (image != nullptr) ids.push_back(image->m_image_info_id);
  }
  return static_cast<int>(ids.size());
}

void ImageListCtrl::Sort(int column, bool ascending, bool add) {
  (void)add;
  SetHeaderMark(column, ascending);
  const int key = GetColumnKey(column);
  if (key < 1 || key > 11) return;
  m_sort_key = key;
  m_sort_ascending = ascending;
  DicomSeriesInfo* series = (m_tree != nullptr) ? m_tree->GetDicomSeriesInfo(m_study_info_id, m_series_info_id)
                                                : nullptr;
  if (series == nullptr) return;
  std::vector<int32_t> ids;
  std::vector<int> rows;
  GetSelectedItems(rows);
  for (int row : rows) {
    DicomImageInfo* image = series->m_images.GetByIndex(row);
    if (image == nullptr) {
      DEBUG_LOG("[ERROR]", "ImageListCtrl::Sort", "No image on row %d", row);
      break;
    }
    ids.push_back(image->m_image_info_id);
  }
  // The first selected image becomes the current one by id, so it stays current wherever the sort
  // puts it. With no selection the current image is left as it was.
  if (!ids.empty()) series->m_images.SetCurrentDicomImageInfoId(ids.front());
  SortList(series->m_images, key, ascending);
  Invalidate();
  SelectItems(RowsOf(ids, [&](int32_t id) { return series->m_images.GetDicomImageInfoIndex(id); }));
}

// Reports the image of a single selected row. Unlike the study and series lists, it leaves the
// tree's current record alone and only passes the three ids on; with several rows selected, only
// the saved selection changes.
void ImageListCtrl::ItemSelect(const ListNotifyHeader& header, ListCtrl* list) {
  (void)header, (void)list;
  if (m_listener == nullptr || m_tree == nullptr || m_study_info_id == 0) return;
  std::vector<int> rows;
  GetSelectedItems(rows);
  m_saved_selection.assign(rows.begin(), rows.end());
  if (rows.size() != 1) return;
  DicomStudyInfo* study = m_tree->GetDicomStudyInfo(m_study_info_id);
  if (study == nullptr) {
    DEBUG_LOG("[ERROR]", "ImageListCtrl::ItemSelect", "No study %d", m_study_info_id);
    return;
  }
  DicomSeriesInfo* series = study->m_series.GetDicomSeriesInfo(m_series_info_id, true);
  if (series == nullptr) {
    DEBUG_LOG("[ERROR]", "ImageListCtrl::ItemSelect", "No series %d", m_series_info_id);
    return;
  }
  DicomImageInfo* image = series->m_images.GetByIndex(rows[0]);
  if (image == nullptr) {
    // The record went from the tree while the row was shown: nothing to
    // report.
    DEBUG_LOG("[ERROR]", "ImageListCtrl::ItemSelect", "No image on row %d", rows[0]);
    return;
  }
  m_listener->NotifySelectedImageList(m_study_info_id, m_series_info_id, image->m_image_info_id);
}

// ---------------------------------------------------------------- WorklistCtrl

WorklistCtrl::WorklistCtrl() = default;
WorklistCtrl::~WorklistCtrl() = default;

// The child windows are made in OnCreate, so a window that exists may still lack its lists.
// m_created_ok tells the two cases apart, and the result is false when any child failed.
bool WorklistCtrl::CreateWorklist(plat::ui::Window* parent, const Rect& rect) {
  if (parent == nullptr) return false;
  m_create_rect = rect;
  if (!Create(parent, rect, plat::ui::kStyleVisible, 0)) return false;
  return m_created_ok;
}

void WorklistCtrl::OnCreate() {
  if (Parent() != nullptr) SetFont(Parent()->GetFont());
  const Rect client = GetClientRect();
  const int height = client.Height();
  // An early return here or below leaves m_created_ok unset, which CreateWorklist reports as
  // failure.
  if (!m_outer.Create(this, client, 0)) return;
  if (!m_inner.Create(&m_outer, Rect{0, 0, 10, 10}, 1)) return;
  // Studies and series allow one selected row. The image list allows several, which the ids handed
  // out by GetSelectedImageId rely on.
  if (!m_study_list.CreateList(&m_outer, 2, true) || !m_series_list.CreateList(&m_inner, 3, true) ||
      !m_image_list.CreateList(&m_inner, 4, false))
    return;
  // The study list stands above the inner window, which in turn holds the series list above the
  // image list.
  m_outer.SetPane(0, m_study_list);
  m_outer.SetPane(1, m_inner);
  m_inner.SetPane(0, m_series_list);
  m_inner.SetPane(1, m_image_list);
  m_outer.Move(client);
  // The study and series rows each take a third of the height, with 32 as their least height, and
  // the images get the rest. At 900 pixels the first two are given 300 each.
  m_outer.SetRowInfo(0, height / 3, 32);
  m_inner.SetRowInfo(0, height / 3, 32);
  // The outer layout gives the inner window its size, so it has to be worked out first; OnSize
  // keeps the same order.
  m_outer.RecalcLayout();
  m_inner.RecalcLayout();
  const plat::ui::Font font = GetFont();
  m_study_list.SetFont(font);
  m_series_list.SetFont(font);
  m_image_list.SetFont(font);
  m_created_ok = true;
}

void WorklistCtrl::OnSize(int type, int cx, int cy) {
  (void)type;
  // A size message can come before OnCreate has made the panes.
  if (!m_outer.Exists()) return;
  m_outer.Move(Rect{0, 0, cx, cy});
  m_outer.RecalcLayout();
  m_inner.RecalcLayout();
}

// Has to follow the choice of m_hide_equipment, which the study list reads while it builds its
// columns. It fills in no rows.
void WorklistCtrl::InitializeListCtrl() {
  m_study_list.InitializeColumn();
  m_series_list.InitializeColumn();
  m_image_list.InitializeColumn();
  for (ListCtrl* list : {static_cast<ListCtrl*>(&m_study_list), static_cast<ListCtrl*>(&m_series_list),
                         static_cast<ListCtrl*>(&m_image_list)}) {
    list->m_even_row_bk_color = kWorklistEvenRowColour;
    list->m_odd_row_bk_color = kWorklistOddRowColour;
    list->m_inactive_sel_bk_color = kWorklistInactiveSelColour;
  }
}
