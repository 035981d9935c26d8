/*
 * Converts records to and from the bytes of a slot or block, with a pair of functions for each
 * layout. Each function opens the namespace of its layout, so a name such as kInUse or kPath means
 * that layout's offset and width. SaveTable encodes into the slots of a Builder and LoadTable
 * decodes from a checked Layout. The functions test no bounds themselves: the caller must supply
 * at least the layout's kBytes. A stored field has to appear in both functions of its pair, or it
 * is lost on the way to the file or back.
 */
#include "store/RecordLayouts.h"

namespace record_layout {

using namespace record_codec;

// Writes bytes 0 to 179 of the slot; 180 to 511 stay zero in a new file. Texts are cut at a
// character edge: for the 16-byte kStationName, 15 single-byte characters followed by a two-byte
// one are stored as 15 bytes and a zero.
void Encode(const EquipmentRecord& r, unsigned char* s) {
  using namespace equipment;
  PutInt32(s, kId, r.id);
  PutInt32(s, kInUse, r.in_use);
  PutUInt64(s, kCreated, r.created);
  PutUInt64(s, kUpdated, r.updated);
  PutText(s, kManufacturer, r.manufacturer);
  PutText(s, kModelName, r.model_name);
  PutText(s, kStationName, r.station_name);
  PutInt32(s, kLatestTestNo, r.latest_test_no);
  PutInt32(s, kHasAccompanyingDoc, r.has_accompanying_doc);
  PutInt32(s, kHasBasicValue, r.has_basic_value);
}

void Decode(const unsigned char* s, EquipmentRecord* r) {
  using namespace equipment;
  r->id = GetInt32(s, kId);
  // Taken as stored, not reduced to 0 or 1. LoadTable compares it with 0, so another value, even a
  // negative one, counts as in use.
  r->in_use = GetInt32(s, kInUse);
  r->created = GetUInt64(s, kCreated);
  r->updated = GetUInt64(s, kUpdated);
  r->manufacturer = GetText(s, kManufacturer);
  r->model_name = GetText(s, kModelName);
  r->station_name = GetText(s, kStationName);
  r->latest_test_no = GetInt32(s, kLatestTestNo);
  r->has_accompanying_doc = GetInt32(s, kHasAccompanyingDoc);
  r->has_basic_value = GetInt32(s, kHasBasicValue);
}

void Encode(const StudyRecord& r, unsigned char* s) {
  using namespace study;
  PutInt32(s, kInUse, r.in_use);
  // With a single 4-byte flag in front, the times start at 4, 12 and 20, off the 8-byte boundaries
  // a structure would usually give them. Going through PutUInt64 avoids an unaligned 64-bit store.
  PutUInt64(s, kRegistered, r.registered);
  PutUInt64(s, kUpdated, r.updated);
  PutUInt64(s, kStudyDateTime, r.study_date_time);
  PutText(s, kStudyInstanceUid, r.study_instance_uid);
  PutText(s, kStudyId, r.study_id);
  PutText(s, kPatientId, r.patient_id);
  // The width counts bytes, not characters: 160 two-byte characters fill the 320 bytes and leave
  // no terminating zero.
  PutText(s, kPatientName, r.patient_name);
  PutInt32(s, kPatientSex, r.patient_sex);
  PutText(s, kAccessionNumber, r.accession_number);
  PutText(s, kModality, r.modality);
  PutText(s, kManufacturer, r.manufacturer);
  PutText(s, kModelName, r.model_name);
  PutText(s, kStationName, r.station_name);
  PutText(s, kStudyDescription, r.study_description);
}

// A text longer than its field comes back shortened, so a record read after a save can differ from
// the one saved. Compare against CutText with the field's width to allow for that.
void Decode(const unsigned char* s, StudyRecord* r) {
  using namespace study;
  r->in_use = GetInt32(s, kInUse);
  r->registered = GetUInt64(s, kRegistered);
  r->updated = GetUInt64(s, kUpdated);
  r->study_date_time = GetUInt64(s, kStudyDateTime);
  r->study_instance_uid = GetText(s, kStudyInstanceUid);
  r->study_id = GetText(s, kStudyId);
  r->patient_id = GetText(s, kPatientId);
  r->patient_name = GetText(s, kPatientName);
  r->patient_sex = GetInt32(s, kPatientSex);
  r->accession_number = GetText(s, kAccessionNumber);
  r->modality = GetText(s, kModality);
  r->manufacturer = GetText(s, kManufacturer);
  r->model_name = GetText(s, kModelName);
  r->station_name = GetText(s, kStationName);
  r->study_description = GetText(s, kStudyDescription);
}

// Up to offset 92 the slot has the same shape as a study slot. There they part: series_number is a
// 4-byte word where a study has its 16-byte id text, so the two codecs are not interchangeable.
void Encode(const SeriesRecord& r, unsigned char* s) {
  using namespace series;
  PutInt32(s, kInUse, r.in_use);
  PutUInt64(s, kRegistered, r.registered);
  PutUInt64(s, kUpdated, r.updated);
  PutUInt64(s, kSeriesDateTime, r.series_date_time);
  PutText(s, kSeriesInstanceUid, r.series_instance_uid);
  PutInt32(s, kSeriesNumber, r.series_number);
  PutText(s, kModality, r.modality);
  PutText(s, kPatientPosition, r.patient_position);
  PutText(s, kBodyPartExamined, r.body_part_examined);
  PutText(s, kSeriesDescription, r.series_description);
}

void Decode(const unsigned char* s, SeriesRecord* r) {
  using namespace series;
  r->in_use = GetInt32(s, kInUse);
  r->registered = GetUInt64(s, kRegistered);
  r->updated = GetUInt64(s, kUpdated);
  r->series_date_time = GetUInt64(s, kSeriesDateTime);
  r->series_instance_uid = GetText(s, kSeriesInstanceUid);
  r->series_number = GetInt32(s, kSeriesNumber);
  r->modality = GetText(s, kModality);
  r->patient_position = GetText(s, kPatientPosition);
  r->body_part_examined = GetText(s, kBodyPartExamined);
  r->series_description = GetText(s, kSeriesDescription);
}

void Encode(const ImageRecord& r, unsigned char* s) {
  using namespace image;
  PutInt32(s, kInUse, r.in_use);
  PutUInt64(s, kRegistered, r.registered);
  PutUInt64(s, kUpdated, r.updated);
  PutUInt64(s, kImageDateTime, r.image_date_time);
  PutText(s, kSopInstanceUid, r.sop_instance_uid);
  PutText(s, kSopClassUid, r.sop_class_uid);
  PutText(s, kTransferSyntaxUid, r.transfer_syntax_uid);
  PutText(s, kImageType, r.image_type);
  PutText(s, kPhotometric, r.photometric_interpretation);
  PutInt32(s, kInstanceNumber, r.instance_number);
  PutInt32(s, kRows, r.rows);
  PutInt32(s, kColumns, r.columns);
  // Element i lies 8 * i bytes into the field, so the two spacings go to 328 and 336.
  for (uint32_t i = 0; i < 2; ++i) PutDouble(s, kPixelSpacing, r.pixel_spacing[i], i);
  PutDouble(s, kReconstructionDiameter, r.reconstruction_diameter);
  PutDouble(s, kTableHeight, r.table_height);
  for (uint32_t i = 0; i < 3; ++i) PutDouble(s, kImagePosition, r.image_position[i], i);
  // Six values fill bytes 384 to 431, right up to kSliceLocation at 432. The loop bound must equal
  // the width divided by 8; a larger one would run into the next field.
  for (uint32_t i = 0; i < 6; ++i) PutDouble(s, kImageOrientation, r.image_orientation[i], i);
  PutDouble(s, kSliceLocation, r.slice_location);
  PutDouble(s, kSliceThickness, r.slice_thickness);
  PutDouble(s, kGantryTilt, r.gantry_tilt);
  PutDouble(s, kKvp, r.kvp);
  PutInt32(s, kXrayTubeCurrent, r.xray_tube_current);
  PutInt32(s, kExposureTime, r.exposure_time);
  PutText(s, kConvolutionKernel, r.convolution_kernel);
}

void Decode(const unsigned char* s, ImageRecord* r) {
  using namespace image;
  r->in_use = GetInt32(s, kInUse);
  r->registered = GetUInt64(s, kRegistered);
  r->updated = GetUInt64(s, kUpdated);
  r->image_date_time = GetUInt64(s, kImageDateTime);
  r->sop_instance_uid = GetText(s, kSopInstanceUid);
  r->sop_class_uid = GetText(s, kSopClassUid);
  r->transfer_syntax_uid = GetText(s, kTransferSyntaxUid);
  r->image_type = GetText(s, kImageType);
  r->photometric_interpretation = GetText(s, kPhotometric);
  r->instance_number = GetInt32(s, kInstanceNumber);
  r->rows = GetInt32(s, kRows);
  r->columns = GetInt32(s, kColumns);
  // The loop counts here and below must match those in Encode, so that each value returns to the
  // array index it came from.
  for (uint32_t i = 0; i < 2; ++i) r->pixel_spacing[i] = GetDouble(s, kPixelSpacing, i);
  r->reconstruction_diameter = GetDouble(s, kReconstructionDiameter);
  r->table_height = GetDouble(s, kTableHeight);
  for (uint32_t i = 0; i < 3; ++i) r->image_position[i] = GetDouble(s, kImagePosition, i);
  for (uint32_t i = 0; i < 6; ++i) r->image_orientation[i] = GetDouble(s, kImageOrientation, i);
  r->slice_location = GetDouble(s, kSliceLocation);
  r->slice_thickness = GetDouble(s, kSliceThickness);
  r->gantry_tilt = GetDouble(s, kGantryTilt);
  r->kvp = GetDouble(s, kKvp);
  r->xray_tube_current = GetInt32(s, kXrayTubeCurrent);
  r->exposure_time = GetInt32(s, kExposureTime);
  r->convolution_kernel = GetText(s, kConvolutionKernel);
}

void Encode(const TestInfo& r, unsigned char* s) {
  using namespace test_info;
  PutInt32(s, kTestNo, r.test_no);
  PutInt32(s, kEquipmentId, r.equipment_id);
  // A path of more than 260 bytes is stored shortened, so a caller that needs it whole must keep
  // within the width.
  PutText(s, kPath, r.path);
}

void Decode(const unsigned char* s, TestInfo* r) {
  using namespace test_info;
  r->test_no = GetInt32(s, kTestNo);
  r->equipment_id = GetInt32(s, kEquipmentId);
  r->path = GetText(s, kPath);
}

// The path starts at 12 here and at 8 in TestInfo.tbl, because a third word precedes it; the using
// directive decides which kPath is meant.
void Encode(const TestImageRecord& r, unsigned char* s) {
  using namespace test_image;
  PutInt32(s, kTestNo, r.test_no);
  PutInt32(s, kTestItem, r.test_item);
  PutInt32(s, kThickness, r.thickness_um);
  PutText(s, kPath, r.path);
}

void Decode(const unsigned char* s, TestImageRecord* r) {
  using namespace test_image;
  r->test_no = GetInt32(s, kTestNo);
  r->test_item = GetInt32(s, kTestItem);
  r->thickness_um = GetInt32(s, kThickness);
  r->path = GetText(s, kPath);
}

// Fills one row of a result file. Rows lie behind the header and the block, from 512 + 256 = 768
// in a file laid out by Builder, so the row with index 2 starts at 768 + 2 * 512 = 1792.
void Encode(const TestItemResult& r, unsigned char* s) {
  using namespace result_row;
  PutInt32(s, kTestItem, r.test_item);
  PutInt32(s, kSubItem, r.sub_item);
  PutInt32(s, kThickness, r.thickness_um);
  PutText(s, kValueText, r.value_text);
  PutText(s, kImagePath, r.image_path);
}

void Decode(const unsigned char* s, TestItemResult* r) {
  using namespace result_row;
  r->test_item = GetInt32(s, kTestItem);
  r->sub_item = GetInt32(s, kSubItem);
  r->thickness_um = GetInt32(s, kThickness);
  // The value stays text: nothing here parses it or checks that it is a number.
  r->value_text = GetText(s, kValueText);
  r->image_path = GetText(s, kImagePath);
}

// The first 12 bytes match a result row, but the value text has 128 bytes here against 64 there,
// and no path follows. A 100-byte text is kept whole here and would be cut in a row.
void Encode(const ReferenceValue& r, unsigned char* s) {
  using namespace reference_value;
  PutInt32(s, kTestItem, r.test_item);
  PutInt32(s, kSubItem, r.sub_item);
  PutInt32(s, kThickness, r.thickness_um);
  PutText(s, kValueText, r.value_text);
}

void Decode(const unsigned char* s, ReferenceValue* r) {
  using namespace reference_value;
  r->test_item = GetInt32(s, kTestItem);
  r->sub_item = GetInt32(s, kSubItem);
  r->thickness_um = GetInt32(s, kThickness);
  r->value_text = GetText(s, kValueText);
}

// Writes the 200 used bytes of the block and no rows; those go through the TestItemResult overload
// of Encode into the slots. The dates are 20-byte texts, unlike the 64-bit times of the tables.
void EncodeBlock(const TestResult& r, unsigned char* b) {
  using namespace result_block;
  PutInt32(b, kEquipmentId, r.equipment_id);
  PutInt32(b, kTestNo, r.test_no);
  PutInt32(b, kCategory, r.category);
  PutText(b, kTestDate, r.test_date);
  PutText(b, kUpdateDate, r.update_date);
  PutText(b, kFixDate, r.fix_date);
  PutText(b, kSafetyManager, r.safety_manager);
  PutText(b, kPerformer, r.performer);
}

// Sets the block's members and leaves the rows to the caller, who decodes Layout::count slots for
// them.
void DecodeBlock(const unsigned char* b, TestResult* r) {
  using namespace result_block;
  r->equipment_id = GetInt32(b, kEquipmentId);
  r->test_no = GetInt32(b, kTestNo);
  r->category = GetInt32(b, kCategory);
  r->test_date = GetText(b, kTestDate);
  r->update_date = GetText(b, kUpdateDate);
  r->fix_date = GetText(b, kFixDate);
  r->safety_manager = GetText(b, kSafetyManager);
  r->performer = GetText(b, kPerformer);
}

void EncodeBlock(const EquipmentInfo& e, unsigned char* b) {
  using namespace reference_block;
  PutInt32(b, kEquipmentId, e.m_equipment_info_id);
  // Written as 0 rather than skipped, so the word does not depend on what the buffer held before.
  PutInt32(b, kZero, 0);
  PutText(b, kManufacturer, e.m_manufacturer);
  PutText(b, kModelName, e.m_model_name);
  PutText(b, kStationName, e.m_station_name);
}

// The word at offset 4 is passed over, so a value other than 0 there neither reaches the record
// nor causes a refusal.
void DecodeBlock(const unsigned char* b, EquipmentInfo* e) {
  using namespace reference_block;
  e->m_equipment_info_id = GetInt32(b, kEquipmentId);
  e->m_manufacturer = GetText(b, kManufacturer);
  e->m_model_name = GetText(b, kModelName);
  e->m_station_name = GetText(b, kStationName);
}

}  // namespace record_layout
