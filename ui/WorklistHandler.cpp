/*
 * Routes selections between the worklist's three lists and on to the page. Setup makes this
 * handler the listener of all three lists, so a chosen study comes back through
 * NotifySelectedStudyList and refills the series list, and a chosen series refills the image list
 * in the same way. Chosen images and study loads are passed to m_page, and are dropped while it is
 * null.
 */
#include "ui/WorklistHandler.h"

#include <vector>

#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"

// Must run before the Initialize methods, which do nothing while the worklist pointer is null.
// m_page is not set here.
void WorklistHandler::Setup(WorklistCtrl* worklistCtrl, DicomTreeManager* tree) {
  m_worklist_ctrl = worklistCtrl;
  m_tree = tree;
  if (m_worklist_ctrl == nullptr) return;
  m_worklist_ctrl->GetStudyListCtrl()->m_tree = tree;
  m_worklist_ctrl->GetSeriesListCtrl()->m_tree = tree;
  m_worklist_ctrl->GetImageListCtrl()->m_tree = tree;
  m_worklist_ctrl->GetStudyListCtrl()->m_listener = this;
  m_worklist_ctrl->GetSeriesListCtrl()->m_listener = this;
  m_worklist_ctrl->GetImageListCtrl()->m_listener = this;
}

void WorklistHandler::InitializeWorklist() {
  InitializeStudyList();
  int32_t studyId = 0;
  if (m_auto_select && m_tree != nullptr) {
    DicomStudyInfo* current = m_tree->m_studies.GetCurrentDicomStudyInfo();
    if (current != nullptr) studyId = current->m_study_info_id;
  }
  // With automatic selection the study list's first row has already
  // cascaded through the reports.
  if (m_auto_select && m_tree != nullptr && m_tree->GetDicomStudyInfoCount() > 0) return;
  // Reached without automatic selection, or when the tree has no studies to start the cascade. An
  // id of 0 means none, so the lower lists do not keep rows from an earlier fill.
  InitializeSeriesList(studyId, m_auto_select);
  InitializeImageList(studyId, 0, m_auto_select);
}

void WorklistHandler::InitializeStudyList() {
  if (m_worklist_ctrl != nullptr) m_worklist_ctrl->GetStudyListCtrl()->InitializeListItem(m_auto_select);
}

void WorklistHandler::InitializeSeriesList(int32_t studyId, bool autoSelect) {
  if (m_worklist_ctrl != nullptr) m_worklist_ctrl->GetSeriesListCtrl()->InitializeListItem(studyId, autoSelect);
}

void WorklistHandler::InitializeImageList(int32_t studyId, int32_t seriesId, bool autoSelect) {
  if (m_worklist_ctrl != nullptr)
    m_worklist_ctrl->GetImageListCtrl()->InitializeListItem(studyId, seriesId, autoSelect);
}

void WorklistHandler::NotifySelectedStudyList(int32_t studyId) {
  InitializeSeriesList(studyId, m_auto_select);
  // With automatic selection the refilled series list reports its own first row, and that report
  // fills the images; going on would fill them a second time.
  if (m_auto_select || m_worklist_ctrl == nullptr) return;
  // A refilled series list has no selection; one kept for the same study
  // keeps its own.
  int32_t shownStudy = 0;
  std::vector<int32_t> series;
  m_worklist_ctrl->GetSeriesListCtrl()->GetSelectedSeriesId(shownStudy, series);
  InitializeImageList(studyId, series.empty() ? 0 : series.front(), false);
}

void WorklistHandler::NotifyLoadStudy(int32_t studyId) {
  if (m_page != nullptr) m_page->NotifyLoadStudy(studyId);
}

void WorklistHandler::NotifySelectedSeriesList(int32_t studyId, int32_t seriesId) {
  InitializeImageList(studyId, seriesId, m_auto_select);
}

void WorklistHandler::NotifySelectedImageList(int32_t studyId, int32_t seriesId, int32_t imageId) {
  if (m_page != nullptr) m_page->NotifySelectedImageList(studyId, seriesId, imageId);
}
