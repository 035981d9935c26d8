// Turns one DICOM Part-10 file into a filled RawImage: the file is read whole,
// its top-level elements are indexed by the element walk, about sixty
// attributes are copied into the image, the pixel size, field of view and
// image centre are derived, and the uncompressed pixel data is decoded into
// 16-bit grey or 3-byte colour frames.
//
// Compressed (encapsulated) pixel data is refused. Every read is bounded by
// the element it belongs to: a truncated frame, a lookup table shorter than
// its descriptor claims, or an image too large for one block makes the load
// fail with an "[ERROR]" line; nothing throws. A failed load may leave part
// of the attributes in the image, which its owner then discards.
//
// The loader keeps only the status of its last operation: one loader per
// call may run on any thread.
#pragma once
#include <cstdint>

#include "core/FileController.h"
#include "core/PathInfo.h"
#include "dicom/parse/DicomTinyDecoder.h"
#include "dicom/image/RawImage.h"
#include "dicom/parse/TagAddress.h"

// Why a load or decode failed, beside its boolean result, so that a caller
// can show the cause rather than the log lines.
enum class DicomDecodeStatus : int {
  kOk = 0,
  kReadFailed,              // the file could not be read
  kNotDicom,                // no element could be walked
  kSopClassMissing,
  kSopClassUnknown,         // not a storage class the program knows
  kDeflated,                // deflated transfer syntax
  kCompressed,              // encapsulated pixel data
  kNoPixelData,
  kUnsupportedPhotometric,  // not MONOCHROME1/2, PALETTE COLOR or RGB
  kInvalidBitDepth,         // bits stored 0 or above bits allocated
  kTruncated,               // frames missing or shorter than the image
  kTooLarge,                // more pixels than one block can hold
  kBadLookupTable,          // a LUT shorter than its descriptor
  kBadPalette,              // palette not red, green and blue
  kNoMemory,
};

// One short English phrase per status ("deflated transfer syntax is not
// supported", ...).
const char* GetDicomDecodeStatusText(DicomDecodeStatus status);

class DicomLoader : public IFileControllerNotify {
 public:
  DicomLoader() = default;
  ~DicomLoader() override = default;

  // Reads the file (a local path, or a path of the FTP kind on its server)
  // and decodes it into the image. False without decoding when the file
  // cannot be read.
  bool LoadImageFile(RawImage* image, const PathInfo& location);

  // Every load of the loader is synchronous: the completion is never called.
  void FileControllerNotifyLoadDone(int32_t key, FileController* controller, void* user) override;

  // Decodes a whole file held in memory.
  bool DecodeDicomData(RawImage* image, const uint8_t* data, int size);

  // Copies the attributes (after the walk) and derives the geometry. False
  // when the SOP class is missing or unknown, or a value is malformed.
  bool DecodeDicomSummary(RawImage* image, const DicomTinyDecoder& decoder,
                          const TagAddressMap& map);

  // Builds the frame list and runs the decoder that fits the photometric
  // interpretation and bits allocated.
  bool DecodePixelData(RawImage* image, DicomTinyDecoder& decoder, const TagAddressMap& map);

  bool DecodeUnencapsulatedMonochrome16(RawImage* image, const TagAddressList& frames, bool swap);
  bool DecodeUnencapsulatedMonochrome8(RawImage* image, const TagAddressList& frames);
  bool DecodeUnencapsulatedRgb(RawImage* image, const TagAddressList& frames);
  // The 16-bit indexes are read in the file's byte order.
  bool DecodeUnencapsulatedPalette16(RawImage* image, const TagAddressList& frames);
  bool DecodeUnencapsulatedPalette8(RawImage* image, const TagAddressList& frames);

  // The cause of the last failed operation of this loader; kOk after a
  // success.
  DicomDecodeStatus GetStatus() const { return m_status; }

 private:
  bool Fail(DicomDecodeStatus status);
  bool DecodeBuffer(RawImage* image, const BufferAllocator& buffer);

  DicomDecodeStatus m_status = DicomDecodeStatus::kOk;
};
