// The worklist: one DicomTreeManager shown as three stacked lists (the
// studies of the tree, the series of the chosen study, the images of the
// chosen series) in one child window. The lists are owner-data lists: they
// keep no texts, every cell is formatted on request from the tree's records,
// and row i is the record at position i of the shown container, which the
// list keeps sorted by its own key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/tree/DicomSeriesInfoId.h"
#include "dicom/tree/DicomStudyInfoId.h"
#include "platform/ui/splitter.h"
#include "ui/ListCtrl.h"

class DicomTreeManager;
class DicomStudyInfo;
class DicomSeriesInfo;
class DicomImageInfo;

// Record ids: 0 = none.
class IStudyListCtrlNotify {
 public:
  virtual void NotifySelectedStudyList(int32_t studyId) = 0;
  virtual void NotifyLoadStudy(int32_t studyId) = 0;
  virtual ~IStudyListCtrlNotify() = default;
};

class ISeriesListCtrlNotify {
 public:
  virtual ~ISeriesListCtrlNotify() = default;
  virtual void NotifySelectedSeriesList(int32_t studyId, int32_t seriesId) = 0;
};

class IImageListCtrlNotify {
 public:
  virtual ~IImageListCtrlNotify() = default;
  virtual void NotifySelectedImageList(int32_t studyId, int32_t seriesId, int32_t imageId) = 0;
};

// Colours of the three lists.
inline constexpr plat::ui::Colour kWorklistEvenRowColour = 0x00CBCBCB;       // RGB(203,203,203)
inline constexpr plat::ui::Colour kWorklistOddRowColour = 0x00E6E6E6;        // RGB(230,230,230)
inline constexpr plat::ui::Colour kWorklistInactiveSelColour = 0x00DCFFFF;   // RGB(255,255,220)

// What the three lists share: owner data, the header click of the system's
// sorting list (a click on the sorted column turns the direction, another
// column starts ascending), texts cut to the list's text buffer.
class WorklistListCtrl : public ListCtrl, public IListCtrlNotify {
 public:
  // The text buffer a list hands out for one cell, with its terminating zero.
  static constexpr size_t kTextBufferSize = 260;

  WorklistListCtrl();
  // An owner-data report list that always shows its selection; single
  // selection for the studies and series.
  bool CreateList(plat::ui::Window* parent, int id, bool singleSelection);

  std::string OnGetItemText(int row, int column) override;
  void OnColumnClick(int column) override;
  // The text of one cell as the tables say, before cutting.
  virtual std::string GetCellText(int row, int column) = 0;

  // Sets the header mark and remembers its direction for the next click.
  void SetHeaderMark(int column, bool ascending);
  bool HeaderMarkAscending() const { return m_mark_ascending; }

  // Refill: redrawing off, rows gone, container sorted, row count, redrawing on.
  void Refill(int count);

  DicomTreeManager* m_tree = nullptr;

 protected:
  bool m_mark_ascending = true;
};

// Cuts a CP932 text to at most maxBytes bytes without splitting a
// two-byte character.
std::string CutCp932(const std::string& text, size_t maxBytes);

class StudyListCtrl : public WorklistListCtrl {
 public:
  StudyListCtrl();
  void InitializeColumn();
  void InitializeListItem(bool autoSelect);
  int GetSelectedStudyId(std::vector<int32_t>& ids);
  void Sort(int column, bool ascending, bool add) override;
  std::string GetCellText(int row, int column) override;
  void ItemSelect(const ListNotifyHeader& header, ListCtrl* list) override;
  void ItemDblClick(const ListItemActivate& item, ListCtrl* list) override;

  // The key of a column as the cell texts and the sorter mean it.
  int MeaningKey(int column) const;

  IStudyListCtrlNotify* m_listener = nullptr;
  bool m_hide_equipment = false;
  // The Anonymous setting, handed over by the owner.
  int32_t m_anonymous = 0;
  int32_t m_sort_key = 3;
  bool m_sort_ascending = false;
};

class SeriesListCtrl : public WorklistListCtrl, public DicomStudyInfoId {
 public:
  SeriesListCtrl();
  void InitializeColumn();
  void InitializeListItem(int32_t studyId, bool autoSelect);
  int GetSelectedSeriesId(int32_t& studyId, std::vector<int32_t>& ids);
  void Sort(int column, bool ascending, bool add) override;
  std::string GetCellText(int row, int column) override;
  void ItemSelect(const ListNotifyHeader& header, ListCtrl* list) override;

  ISeriesListCtrlNotify* m_listener = nullptr;
  int32_t m_sort_key = 1;
  bool m_sort_ascending = true;
};

class ImageListCtrl : public WorklistListCtrl, public DicomStudyInfoId, public DicomSeriesInfoId {
 public:
  ImageListCtrl();
  void InitializeColumn();
  void InitializeListItem(int32_t studyId, int32_t seriesId, bool autoSelect);
  int GetSelectedImageId(int32_t& studyId, int32_t& seriesId, std::vector<int32_t>& ids);
  void Sort(int column, bool ascending, bool add) override;
  std::string GetCellText(int row, int column) override;
  void ItemSelect(const ListNotifyHeader& header, ListCtrl* list) override;

  IImageListCtrlNotify* m_listener = nullptr;
  int32_t m_sort_key = 1;
  bool m_sort_ascending = true;
};

// The texts of the tables, for one record and one meaning key (tests call
// them on records of their own).
std::string StudyCellText(const DicomStudyInfo& study, int key, bool anonymise);
std::string SeriesCellText(DicomSeriesInfo& series, int key);
std::string ImageCellText(const DicomImageInfo& image, int key);

class WorklistCtrl : public plat::ui::Window {
 public:
  WorklistCtrl();
  ~WorklistCtrl() override;

  // A visible child at rect of parent, control id 0.
  bool CreateWorklist(plat::ui::Window* parent, const plat::ui::Rect& rect);
  // The three column tables and the colours.
  void InitializeListCtrl();

  StudyListCtrl* GetStudyListCtrl() { return &m_study_list; }
  SeriesListCtrl* GetSeriesListCtrl() { return &m_series_list; }
  ImageListCtrl* GetImageListCtrl() { return &m_image_list; }
  plat::ui::Splitter* GetOuterSplitter() { return &m_outer; }
  plat::ui::Splitter* GetInnerSplitter() { return &m_inner; }

  void OnCreate() override;
  void OnSize(int type, int cx, int cy) override;

 private:
  plat::ui::Splitter m_outer;
  plat::ui::Splitter m_inner;
  StudyListCtrl m_study_list;
  SeriesListCtrl m_series_list;
  ImageListCtrl m_image_list;
  plat::ui::Rect m_create_rect;
  bool m_created_ok = false;
};
