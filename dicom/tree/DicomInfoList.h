// The shape shared by the patient, study, series and image lists: an ordered
// vector of record pointers, a map from record id to position, an id counter,
// the id of the current record and a re-entrant lock of its own.
//
// Locking contract: adding, the look-ups, the current-record operations,
// counting, fetching by index and clearing hold the list's lock for their own
// run. Finding, removing and sorting take no lock: their callers hold the
// list's lock around them (GetCriticalSection) or run where no other thread
// touches the list.
//
// Record is the record class, OwnIdBase the identifier base of the record's
// own level and OwnId its id field.
#pragma once
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "core/CriticalSection.h"
#include "dicom/tree/IdIndexMap.h"

template <class Record, class OwnIdBase, int32_t OwnIdBase::*OwnId>
class DicomInfoList {
 public:
  DicomInfoList(const DicomInfoList&) = delete;
  DicomInfoList& operator=(const DicomInfoList&) = delete;

  // The list's lock, for callers of the operations that take none.
  CriticalSection* GetCriticalSection() { return &m_section; }

  // Number of records, under the lock.
  int32_t GetCount() {
    SerializeLock lock(&m_section, true);
    return static_cast<int32_t>(m_records.size());
  }

  // The record at a position, or null when the index is outside the list.
  Record* GetByIndex(int32_t index) {
    SerializeLock lock(&m_section, true);
    if (index < 0 || index >= static_cast<int32_t>(m_records.size())) return nullptr;
    return m_records[static_cast<size_t>(index)];
  }

  int32_t GetCurrentId() {
    SerializeLock lock(&m_section, true);
    return m_current_id;
  }

  int32_t GetNextId() {
    SerializeLock lock(&m_section, true);
    return m_next_id;
  }

 protected:
  DicomInfoList() = default;
  // Owned records are deleted with the list.
  ~DicomInfoList() { ClearRecords(); }

  static int32_t OwnIdOf(const Record* record) { return record->*OwnId; }

  // Issues the next id (1 after construction or clearing), lets stamp copy
  // the list's ancestor ids into the record, appends it and makes it current
  // when no record is. Returns the id; 0 for a null record.
  template <class Stamp>
  int32_t AddRecord(Record* record, Stamp&& stamp) {
    if (record == nullptr) return 0;
    SerializeLock lock(&m_section, true);
    const int32_t id = (m_next_id == 0) ? 1 : m_next_id;
    m_next_id = id + 1;
    stamp(record);
    record->*OwnId = id;
    m_records.push_back(record);
    m_id_index_map[id] = static_cast<int32_t>(m_records.size() - 1);
    if (m_current_id == 0) m_current_id = id;
    return id;
  }

  // Appends a record that another list owns, keeping its id; no id is issued.
  int32_t AttachRecord(Record* record) {
    if (record == nullptr) return 0;
    SerializeLock lock(&m_section, true);
    const int32_t id = OwnIdOf(record);
    m_records.push_back(record);
    m_id_index_map.emplace(id, static_cast<int32_t>(m_records.size() - 1));
    if (m_current_id == 0) m_current_id = id;
    return id;
  }

  // Looks an id up under the lock (lock false: the caller holds it).
  Record* LookUpRecord(int32_t id, bool lock = true) {
    SerializeLock guard(&m_section, lock);
    const int32_t index = IndexOfUnlocked(id);
    return index < 0 ? nullptr : m_records[static_cast<size_t>(index)];
  }

  int32_t IndexOfRecord(int32_t id) {
    SerializeLock lock(&m_section, true);
    return IndexOfUnlocked(id);
  }

  Record* CurrentRecord() {
    SerializeLock lock(&m_section, true);
    const int32_t index = IndexOfUnlocked(m_current_id);
    return index < 0 ? nullptr : m_records[static_cast<size_t>(index)];
  }

  // Stores the id without checking that a record has it; returns the
  // previous current id.
  int32_t SetCurrentRecordId(int32_t id) {
    SerializeLock lock(&m_section, true);
    const int32_t previous = m_current_id;
    m_current_id = id;
    return previous;
  }

  // Makes the record at the index current (no record there: current id 0).
  // Under the lock, report gets the selected record and the previous current
  // id; it is not called when nothing was selected.
  template <class Report>
  void SelectRecordAtIndex(int32_t index, Report&& report) {
    SerializeLock lock(&m_section, true);
    const int32_t previous = m_current_id;
    if (index < 0 || index >= static_cast<int32_t>(m_records.size())) {
      m_current_id = 0;
      return;
    }
    const Record& record = *m_records[static_cast<size_t>(index)];
    m_current_id = OwnIdOf(&record);
    report(record, previous);
  }

  // First record found by the predicate in list order; no lock.
  template <class Match>
  Record* FindRecord(Match&& match) const {
    for (Record* r : m_records)
      if (r != nullptr && match(*r)) return r;
    return nullptr;
  }

  // Takes the record out of the list (deleting it when the list owns it) and
  // renumbers the positions behind it. Removing the current id, present or
  // not, makes the first remaining record current. No lock.
  void RemoveRecord(int32_t id) {
    auto it = m_id_index_map.find(id);
    if (it != m_id_index_map.end()) {
      const int32_t index = it->second;
      if (index >= 0 && index < static_cast<int32_t>(m_records.size())) {
        if (OwnsRecords) delete m_records[static_cast<size_t>(index)];
        m_records.erase(m_records.begin() + index);
      }
      m_id_index_map.erase(it);
      for (auto& entry : m_id_index_map)
        if (entry.second > index) --entry.second;
    }
    if (id == m_current_id)
      m_current_id = m_records.empty() ? 0 : OwnIdOf(m_records.front());
  }

  // Deletes owned records, empties the list and restarts ids and the current
  // record at 0. The sorter settings of the derived list are left alone.
  void ClearRecords() {
    SerializeLock lock(&m_section, true);
    if (OwnsRecords)
      for (Record* r : m_records) delete r;
    m_records.clear();
    m_id_index_map.clear();
    m_next_id = 0;
    m_current_id = 0;
  }

  // Unstable sort by the comparison (a strict weak ordering), then the id map
  // is rebuilt from the new positions. No lock.
  template <class Less>
  void SortRecords(Less&& less) {
    std::sort(m_records.begin(), m_records.end(), less);
    m_id_index_map.clear();
    for (size_t i = 0; i < m_records.size(); ++i)
      m_id_index_map[OwnIdOf(m_records[i])] = static_cast<int32_t>(i);
  }

  int32_t IndexOfUnlocked(int32_t id) const {
    auto it = m_id_index_map.find(id);
    if (it == m_id_index_map.end()) return -1;
    return it->second;
  }

  // Allocates an empty record; null when memory runs out.
  static Record* NewRecord() {
    try {
      return new Record();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  CriticalSection m_section;
  std::vector<Record*> m_records;
  IdIndexMap m_id_index_map;
  int32_t m_next_id = 0;
  int32_t m_current_id = 0;
  bool OwnsRecords = true;
};
