// The records of the equipment table and of the study, series and image
// tables as the program holds them: one field per field of the file record
// (texts as CP932 bytes, cut to their field's width when written).
#pragma once
#include <cstdint>
#include <string>

#include "core/PackedDateTime.h"

struct EquipmentRecord {
  int32_t id = 0;
  int32_t in_use = 0;  // 1 when written; a slot with 0 is passed over on load
  PackedDateTime created = 0;
  PackedDateTime updated = 0;
  std::string manufacturer;  // (0008,0070)
  std::string model_name;    // (0008,1090)
  std::string station_name;  // (0008,1010)
  int32_t latest_test_no = 0;
  int32_t has_accompanying_doc = 0;
  int32_t has_basic_value = 0;

  bool operator==(const EquipmentRecord&) const = default;
};

struct StudyRecord {
  int32_t in_use = 0;
  PackedDateTime registered = 0;  // when the study entered the database
  PackedDateTime updated = 0;
  PackedDateTime study_date_time = 0;
  std::string study_instance_uid;
  std::string study_id;
  std::string patient_id;
  std::string patient_name;
  int32_t patient_sex = -1;  // PatientSexCode
  std::string accession_number;
  std::string modality;
  std::string manufacturer;
  std::string model_name;
  std::string station_name;
  std::string study_description;

  bool operator==(const StudyRecord&) const = default;
};

struct SeriesRecord {
  int32_t in_use = 0;
  PackedDateTime registered = 0;
  PackedDateTime updated = 0;
  PackedDateTime series_date_time = 0;
  std::string series_instance_uid;
  int32_t series_number = 0;
  std::string modality;
  std::string patient_position;
  std::string body_part_examined;
  std::string series_description;

  bool operator==(const SeriesRecord&) const = default;
};

struct ImageRecord {
  int32_t in_use = 0;
  PackedDateTime registered = 0;
  PackedDateTime updated = 0;
  PackedDateTime image_date_time = 0;  // never set; read back unchanged
  std::string sop_instance_uid;
  std::string sop_class_uid;
  std::string transfer_syntax_uid;
  std::string image_type;  // the values joined with backslashes
  std::string photometric_interpretation;
  int32_t instance_number = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  double pixel_spacing[2] = {0.0, 0.0};  // row spacing, column spacing
  double reconstruction_diameter = 0.0;
  double table_height = 0.0;
  double image_position[3] = {0.0, 0.0, 0.0};
  double image_orientation[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // row, then column direction
  double slice_location = 0.0;
  double slice_thickness = 0.0;
  double gantry_tilt = 0.0;
  double kvp = 0.0;
  int32_t xray_tube_current = 0;
  int32_t exposure_time = 0;
  std::string convolution_kernel;

  bool operator==(const ImageRecord&) const = default;
};
