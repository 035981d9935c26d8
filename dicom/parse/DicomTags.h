// The tags that the program reads, in one place: the element walk, the image
// loader and the tree creator name them from here.
#pragma once
#include <cstdint>

// Packs group and element into one number: group 0x0028 and element 0x0010 give 0x00280010.
// Comparing two packed tags orders them by group, then element, as in a data set. The cast comes
// before the shift because a 16-bit group would otherwise be promoted to int, where 0xFFFE moved
// up 16 bits does not fit.
constexpr uint32_t DicomTag(uint16_t group, uint16_t element) {
  return (static_cast<uint32_t>(group) << 16) | element;
}
// The inverse of DicomTag: 0x7FE00010 splits into 0x7FE0 here and 0x0010 below.
constexpr uint16_t DicomTagGroup(uint32_t tag) { return static_cast<uint16_t>(tag >> 16); }
constexpr uint16_t DicomTagElement(uint32_t tag) { return static_cast<uint16_t>(tag & 0xFFFFu); }

// File meta information and directory.
constexpr uint32_t kTagMediaStorageSopClassUid = DicomTag(0x0002, 0x0002);
// Decides byte order, explicit or implicit VR and pixel encapsulation for everything after the
// file meta group, which itself is always explicit VR little endian.
constexpr uint32_t kTagTransferSyntaxUid = DicomTag(0x0002, 0x0010);
// Directory offsets count bytes from the start of the file, not from the sequence, and 0 means
// that there is no such record.
constexpr uint32_t kTagFirstRecordOffset = DicomTag(0x0004, 0x1200);
constexpr uint32_t kTagLastRecordOffset = DicomTag(0x0004, 0x1202);
constexpr uint32_t kTagDirectoryRecordSequence = DicomTag(0x0004, 0x1220);
// Links to the next record on the same level, while the lower-level offset leads to the first
// child; together they form the directory tree.
constexpr uint32_t kTagNextRecordOffset = DicomTag(0x0004, 0x1400);
constexpr uint32_t kTagRecordInUseFlag = DicomTag(0x0004, 0x1410);
constexpr uint32_t kTagLowerLevelOffset = DicomTag(0x0004, 0x1420);
constexpr uint32_t kTagDirectoryRecordType = DicomTag(0x0004, 0x1430);
// A path split into components by backslashes, relative to the directory file's folder, such as
// "IMAGES\IM0001".
constexpr uint32_t kTagReferencedFileId = DicomTag(0x0004, 0x1500);
constexpr uint32_t kTagReferencedSopInstanceUid = DicomTag(0x0004, 0x1511);

// Identity, study and series.
constexpr uint32_t kTagImageType = DicomTag(0x0008, 0x0008);
// DicomFile takes its SOP class index from this element, but recognises a DICOMDIR by the media
// storage class in the meta group.
constexpr uint32_t kTagSopClassUid = DicomTag(0x0008, 0x0016);
constexpr uint32_t kTagSopInstanceUid = DicomTag(0x0008, 0x0018);
constexpr uint32_t kTagStudyDate = DicomTag(0x0008, 0x0020);
constexpr uint32_t kTagSeriesDate = DicomTag(0x0008, 0x0021);
constexpr uint32_t kTagStudyTime = DicomTag(0x0008, 0x0030);
constexpr uint32_t kTagSeriesTime = DicomTag(0x0008, 0x0031);
constexpr uint32_t kTagAccessionNumber = DicomTag(0x0008, 0x0050);
constexpr uint32_t kTagModality = DicomTag(0x0008, 0x0060);
constexpr uint32_t kTagManufacturer = DicomTag(0x0008, 0x0070);
constexpr uint32_t kTagStationName = DicomTag(0x0008, 0x1010);
constexpr uint32_t kTagStudyDescription = DicomTag(0x0008, 0x1030);
constexpr uint32_t kTagSeriesDescription = DicomTag(0x0008, 0x103E);
constexpr uint32_t kTagManufacturerModelName = DicomTag(0x0008, 0x1090);
constexpr uint32_t kTagPatientName = DicomTag(0x0010, 0x0010);
constexpr uint32_t kTagPatientId = DicomTag(0x0010, 0x0020);
constexpr uint32_t kTagPatientSex = DicomTag(0x0010, 0x0040);
constexpr uint32_t kTagPatientAge = DicomTag(0x0010, 0x1010);
constexpr uint32_t kTagStudyInstanceUid = DicomTag(0x0020, 0x000D);
constexpr uint32_t kTagSeriesInstanceUid = DicomTag(0x0020, 0x000E);
constexpr uint32_t kTagStudyId = DicomTag(0x0020, 0x0010);
constexpr uint32_t kTagSeriesNumber = DicomTag(0x0020, 0x0011);
constexpr uint32_t kTagInstanceNumber = DicomTag(0x0020, 0x0013);

// Acquisition.
constexpr uint32_t kTagBodyPartExamined = DicomTag(0x0018, 0x0015);
constexpr uint32_t kTagScanningSequence = DicomTag(0x0018, 0x0020);
constexpr uint32_t kTagMrAcquisitionType = DicomTag(0x0018, 0x0023);
constexpr uint32_t kTagSequenceName = DicomTag(0x0018, 0x0024);
constexpr uint32_t kTagSliceThickness = DicomTag(0x0018, 0x0050);
constexpr uint32_t kTagKvp = DicomTag(0x0018, 0x0060);
constexpr uint32_t kTagEchoTime = DicomTag(0x0018, 0x0081);
// Measured between slice centres, so it can differ from the thickness: 5 mm slices spaced 7 mm
// apart leave a 2 mm gap.
constexpr uint32_t kTagSpacingBetweenSlices = DicomTag(0x0018, 0x0088);
constexpr uint32_t kTagEchoTrainLength = DicomTag(0x0018, 0x0091);
constexpr uint32_t kTagReconstructionDiameter = DicomTag(0x0018, 0x1100);
constexpr uint32_t kTagGantryDetectorTilt = DicomTag(0x0018, 0x1120);
constexpr uint32_t kTagTableHeight = DicomTag(0x0018, 0x1130);
constexpr uint32_t kTagExposureTime = DicomTag(0x0018, 0x1150);
constexpr uint32_t kTagXRayTubeCurrent = DicomTag(0x0018, 0x1151);
constexpr uint32_t kTagConvolutionKernel = DicomTag(0x0018, 0x1210);
constexpr uint32_t kTagPatientPosition = DicomTag(0x0018, 0x5100);
constexpr uint32_t kTagViewPosition = DicomTag(0x0018, 0x5101);

// Geometry.
constexpr uint32_t kTagPatientOrientation = DicomTag(0x0020, 0x0020);
// Three decimal values in mm, locating the centre of the first pixel in patient coordinates.
constexpr uint32_t kTagImagePositionPatient = DicomTag(0x0020, 0x0032);
// Six direction cosines, along a row first and then down a column; 1\0\0\0\1\0 is an axial slice.
constexpr uint32_t kTagImageOrientationPatient = DicomTag(0x0020, 0x0037);
constexpr uint32_t kTagSliceLocation = DicomTag(0x0020, 0x1041);

// Pixel description, rescale, windows and lookup tables.
constexpr uint32_t kTagSamplesPerPixel = DicomTag(0x0028, 0x0002);
constexpr uint32_t kTagPhotometricInterpretation = DicomTag(0x0028, 0x0004);
constexpr uint32_t kTagPlanarConfiguration = DicomTag(0x0028, 0x0006);
constexpr uint32_t kTagNumberOfFrames = DicomTag(0x0028, 0x0008);
constexpr uint32_t kTagRows = DicomTag(0x0028, 0x0010);
constexpr uint32_t kTagColumns = DicomTag(0x0028, 0x0011);
// The distance between rows comes first, then that between columns, so the vertical spacing
// precedes the horizontal one.
constexpr uint32_t kTagPixelSpacing = DicomTag(0x0028, 0x0030);
constexpr uint32_t kTagPixelAspectRatio = DicomTag(0x0028, 0x0034);
constexpr uint32_t kTagBitsAllocated = DicomTag(0x0028, 0x0100);
// Used together with the bits allocated and the high bit: 12 bits stored in 16 allocated usually
// have high bit 11.
constexpr uint32_t kTagBitsStored = DicomTag(0x0028, 0x0101);
constexpr uint32_t kTagHighBit = DicomTag(0x0028, 0x0102);
constexpr uint32_t kTagPixelRepresentation = DicomTag(0x0028, 0x0103);
// Signed or unsigned according to the pixel representation. A padding of -2000 read with ReadUs
// comes back as 63536.
constexpr uint32_t kTagPixelPaddingValue = DicomTag(0x0028, 0x0120);
// Centre and width may each list several values, which pair up by position.
constexpr uint32_t kTagWindowCenter = DicomTag(0x0028, 0x1050);
constexpr uint32_t kTagWindowWidth = DicomTag(0x0028, 0x1051);
constexpr uint32_t kTagRescaleIntercept = DicomTag(0x0028, 0x1052);
// Output is stored value times slope plus intercept: 1024 with slope 1 and intercept -1024 gives
// 0.
constexpr uint32_t kTagRescaleSlope = DicomTag(0x0028, 0x1053);
constexpr uint32_t kTagWindowExplanation = DicomTag(0x0028, 0x1055);
constexpr uint32_t kTagRedPaletteDescriptor = DicomTag(0x0028, 0x1101);
constexpr uint32_t kTagGreenPaletteDescriptor = DicomTag(0x0028, 0x1102);
constexpr uint32_t kTagBluePaletteDescriptor = DicomTag(0x0028, 0x1103);
constexpr uint32_t kTagRedPaletteData = DicomTag(0x0028, 0x1201);
constexpr uint32_t kTagGreenPaletteData = DicomTag(0x0028, 0x1202);
constexpr uint32_t kTagBluePaletteData = DicomTag(0x0028, 0x1203);
constexpr uint32_t kTagModalityLutSequence = DicomTag(0x0028, 0x3000);
// Descriptor, explanation and data stand inside the items of both LUT sequences, so the tag alone
// does not tell a modality table from a VOI table.
constexpr uint32_t kTagLutDescriptor = DicomTag(0x0028, 0x3002);
constexpr uint32_t kTagLutExplanation = DicomTag(0x0028, 0x3003);
constexpr uint32_t kTagLutData = DicomTag(0x0028, 0x3006);
constexpr uint32_t kTagVoiLutSequence = DicomTag(0x0028, 0x3010);

// Pixel data, items and delimiters.
constexpr uint32_t kTagPixelData = DicomTag(0x7FE0, 0x0010);
// Items and delimiters carry no VR even in explicit VR data; a 4-byte length follows the tag
// directly.
constexpr uint32_t kTagItem = DicomTag(0xFFFE, 0xE000);
constexpr uint32_t kTagItemDelimitation = DicomTag(0xFFFE, 0xE00D);
// Ends a sequence of undefined length, and also the fragments of encapsulated pixel data.
constexpr uint32_t kTagSequenceDelimitation = DicomTag(0xFFFE, 0xE0DD);
