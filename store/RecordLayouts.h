// Field by field layouts of the records in the nine record files, with the
// codec of each record: offsets from the start of the slot (or block).
#pragma once
#include <cstdint>

#include "store/DbRecords.h"
#include "store/EquipmentInfo.h"
#include "store/RecordCodec.h"
#include "store/ReferenceValue.h"
#include "store/TestResult.h"

namespace record_layout {

using record_codec::Field;
using record_codec::Tiles;

namespace equipment {  // "Equipment.tbl"
// Two 4-byte words come first, so the 8-byte times start at 8 and 16. Each later offset is the one
// before plus its width, as in 24 + 64 = 88 for kModelName.
inline constexpr Field kId{0, 4}, kInUse{4, 4}, kCreated{8, 8}, kUpdated{16, 8},
    kManufacturer{24, 64}, kModelName{88, 64}, kStationName{152, 16}, kLatestTestNo{168, 4},
    kHasAccompanyingDoc{172, 4}, kHasBasicValue{176, 4};
// Must list the fields in offset order: Tiles walks the array once and fails on a field that is
// left out of the middle or stands out of turn.
inline constexpr Field kAll[] = {kId, kInUse, kCreated, kUpdated, kManufacturer, kModelName,
                                 kStationName, kLatestTestNo, kHasAccompanyingDoc, kHasBasicValue};
// Equals record_bytes of kEquipment, the smallest slot that Check accepts, so the two must change
// together. Slots are written with 512 bytes, which leaves 332 for fields added at the end; slots
// written before such an addition hold zeros there.
inline constexpr uint32_t kBytes = 180;
static_assert(Tiles(kAll, kBytes));
}  // namespace equipment

namespace study {  // "Study.tbl"
// Moving or widening a field changes how existing files are read. The offsets are not stored in
// the file, and Check looks at header words and sizes, not at the content of slots.
inline constexpr Field kInUse{0, 4}, kRegistered{4, 8}, kUpdated{12, 8}, kStudyDateTime{20, 8},
    kStudyInstanceUid{28, 64}, kStudyId{92, 16}, kPatientId{108, 64}, kPatientName{172, 320},
    kPatientSex{492, 4}, kAccessionNumber{496, 16}, kModality{512, 16}, kManufacturer{528, 64},
    kModelName{592, 64}, kStationName{656, 16}, kStudyDescription{672, 64};
inline constexpr Field kAll[] = {kInUse, kRegistered, kUpdated, kStudyDateTime, kStudyInstanceUid,
                                 kStudyId, kPatientId, kPatientName, kPatientSex, kAccessionNumber,
                                 kModality, kManufacturer, kModelName, kStationName,
                                 kStudyDescription};
inline constexpr uint32_t kBytes = 736;
// The last field ends at 672 + 64 = 736. Widening a field without shifting those behind it stops
// the build here.
static_assert(Tiles(kAll, kBytes));
}  // namespace study

namespace series {  // "Series.tbl"
// kSeriesNumber is a 4-byte word between texts, which puts kModality at 92 + 4 = 96.
inline constexpr Field kInUse{0, 4}, kRegistered{4, 8}, kUpdated{12, 8}, kSeriesDateTime{20, 8},
    kSeriesInstanceUid{28, 64}, kSeriesNumber{92, 4}, kModality{96, 16}, kPatientPosition{112, 16},
    kBodyPartExamined{128, 16}, kSeriesDescription{144, 64};
inline constexpr Field kAll[] = {kInUse, kRegistered, kUpdated, kSeriesDateTime, kSeriesInstanceUid,
                                 kSeriesNumber, kModality, kPatientPosition, kBodyPartExamined,
                                 kSeriesDescription};
inline constexpr uint32_t kBytes = 208;
static_assert(Tiles(kAll, kBytes));
}  // namespace series

namespace image {  // "Image.tbl"
// A field of several doubles is 8 times their number wide: 16 for the spacing, 24 for the
// position, 48 for the orientation. The index given to PutDouble or GetDouble must stay below
// width / 8.
inline constexpr Field kInUse{0, 4}, kRegistered{4, 8}, kUpdated{12, 8}, kImageDateTime{20, 8},
    kSopInstanceUid{28, 64}, kSopClassUid{92, 64}, kTransferSyntaxUid{156, 64}, kImageType{220, 80},
    kPhotometric{300, 16}, kInstanceNumber{316, 4}, kRows{320, 4}, kColumns{324, 4},
    kPixelSpacing{328, 16}, kReconstructionDiameter{344, 8}, kTableHeight{352, 8},
    kImagePosition{360, 24}, kImageOrientation{384, 48}, kSliceLocation{432, 8},
    kSliceThickness{440, 8}, kGantryTilt{448, 8}, kKvp{456, 8}, kXrayTubeCurrent{464, 4},
    kExposureTime{468, 4}, kConvolutionKernel{472, 16};
inline constexpr Field kAll[] = {
    kInUse, kRegistered, kUpdated, kImageDateTime, kSopInstanceUid, kSopClassUid,
    kTransferSyntaxUid, kImageType, kPhotometric, kInstanceNumber, kRows, kColumns, kPixelSpacing,
    kReconstructionDiameter, kTableHeight, kImagePosition, kImageOrientation, kSliceLocation,
    kSliceThickness, kGantryTilt, kKvp, kXrayTubeCurrent, kExposureTime, kConvolutionKernel};
// The fullest of the slots: 24 of its 512 bytes are left, room for three more doubles. Going
// beyond that needs a larger slot_size in kImage.
inline constexpr uint32_t kBytes = 488;
static_assert(Tiles(kAll, kBytes));
}  // namespace image

namespace test_info {  // "TestInfo.tbl"
// No in-use flag is stored here, so a slot has no mark by which LoadTable could pass it over.
inline constexpr Field kTestNo{0, 4}, kEquipmentId{4, 4}, kPath{8, 260};
inline constexpr Field kAll[] = {kTestNo, kEquipmentId, kPath};
inline constexpr uint32_t kBytes = 268;
static_assert(Tiles(kAll, kBytes));
}  // namespace test_info

namespace test_image {  // "TestImageInfo.tbl"
inline constexpr Field kTestNo{0, 4}, kTestItem{4, 4}, kThickness{8, 4}, kPath{12, 260};
inline constexpr Field kAll[] = {kTestNo, kTestItem, kThickness, kPath};
// The third word makes this 4 bytes more than TestInfo.tbl, whose path has the same width;
// record_bytes of kTestImageInfo holds the same 272.
inline constexpr uint32_t kBytes = 272;
static_assert(Tiles(kAll, kBytes));
}  // namespace test_image

namespace result_block {  // "TestResult.dat", the block
// Offsets count from the start of the block, which Layout::Block finds right behind the header.
// They may equal offsets in result_row without sharing bytes, since the slots begin after the
// whole block.
inline constexpr Field kEquipmentId{0, 4}, kTestNo{4, 4}, kCategory{8, 4}, kTestDate{12, 20},
    kUpdateDate{32, 20}, kFixDate{52, 20}, kSafetyManager{72, 64}, kPerformer{136, 64};
inline constexpr Field kAll[] = {kEquipmentId, kTestNo,  kCategory,      kTestDate,
                                 kUpdateDate,  kFixDate, kSafetyManager, kPerformer};
// Equals kBlockBytes, the smallest block Check accepts. Builder reserves 256 bytes, so 56 are
// spare.
inline constexpr uint32_t kBytes = 200;
static_assert(Tiles(kAll, kBytes));
}  // namespace result_block

namespace result_row {  // "TestResult.dat", a slot
inline constexpr Field kTestItem{0, 4}, kSubItem{4, 4}, kThickness{8, 4}, kValueText{12, 64},
    kImagePath{76, 260};
inline constexpr Field kAll[] = {kTestItem, kSubItem, kThickness, kValueText, kImagePath};
inline constexpr uint32_t kBytes = 336;
static_assert(Tiles(kAll, kBytes));
}  // namespace result_row

namespace reference_block {  // "AccompanyingDocInfo.dat", "BasicValueInfo.dat", the block
// kStationName has 64 bytes here and 16 in equipment, so a 20-byte name is kept whole in this
// block but cut in the table. kZero is a field of its own so that Tiles finds no gap between 4 and
// 8.
inline constexpr Field kEquipmentId{0, 4}, kZero{4, 4}, kManufacturer{8, 64}, kModelName{72, 64},
    kStationName{136, 64};
inline constexpr Field kAll[] = {kEquipmentId, kZero, kManufacturer, kModelName, kStationName};
inline constexpr uint32_t kBytes = 200;
static_assert(Tiles(kAll, kBytes));
}  // namespace reference_block

namespace reference_value {  // the same files, a slot
// These fields use 140 of the 256 bytes that kReference gives a slot, half the slot size of the
// other kinds that store 512.
inline constexpr Field kTestItem{0, 4}, kSubItem{4, 4}, kThickness{8, 4}, kValueText{12, 128};
inline constexpr Field kAll[] = {kTestItem, kSubItem, kThickness, kValueText};
inline constexpr uint32_t kBytes = 140;
static_assert(Tiles(kAll, kBytes));
}  // namespace reference_value

// Slot (or block) bytes to and from the records. Encoding writes every
// field of the layout; bytes after the record are left as they are (zero
// in a new file).
void Encode(const EquipmentRecord& r, unsigned char* slot);
// Reads up to the layout's kBytes from slot. For a Layout that passed Check these bytes exist,
// because a slot size below record_bytes is refused.
void Decode(const unsigned char* slot, EquipmentRecord* r);
void Encode(const StudyRecord& r, unsigned char* slot);
void Decode(const unsigned char* slot, StudyRecord* r);
void Encode(const SeriesRecord& r, unsigned char* slot);
void Decode(const unsigned char* slot, SeriesRecord* r);
void Encode(const ImageRecord& r, unsigned char* slot);
void Decode(const unsigned char* slot, ImageRecord* r);
void Encode(const TestInfo& r, unsigned char* slot);
void Decode(const unsigned char* slot, TestInfo* r);
void Encode(const TestImageRecord& r, unsigned char* slot);
void Decode(const unsigned char* slot, TestImageRecord* r);
void Encode(const TestItemResult& r, unsigned char* slot);
void Decode(const unsigned char* slot, TestItemResult* r);
void Encode(const ReferenceValue& r, unsigned char* slot);
void Decode(const unsigned char* slot, ReferenceValue* r);
// The result's block (its rows are slots).
void EncodeBlock(const TestResult& r, unsigned char* block);
// The block size test in Check plays the same part here: it ensures the 200 bytes that are read.
void DecodeBlock(const unsigned char* block, TestResult* r);
// The reference file's block: the equipment's id and three identity texts.
void EncodeBlock(const EquipmentInfo& e, unsigned char* block);
void DecodeBlock(const unsigned char* block, EquipmentInfo* e);

}  // namespace record_layout
