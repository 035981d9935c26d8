// A small DICOM writer for test fixtures: builds a data set element by
// element in any uncompressed encoding, then wraps it into a Part-10 file
// with or without preamble and file meta information.
//
//   DicomWriter w(DicomWriter::kExplicitLittle);
//   w.Text(0x0008, 0x0060, "CS", "CT").UInt16(0x0028, 0x0010, 512);
//   w.BeginSequence(0x0008, 0x1140).BeginItem().Text(0x0008, 0x1150, "UI", "1.2").EndItem()
//    .EndSequence();
//   w.PixelData(pixels);
//   std::string file = w.File();  // preamble, "DICM", meta header, data set
//
// Values are padded to even length (texts with a blank, UI and binary with
// NUL). Sequences and items have undefined length unless asked otherwise;
// defined lengths are filled in when they are ended.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DicomWriter {
 public:
  enum Encoding { kImplicitLittle, kExplicitLittle, kExplicitBig, kImplicitBig };

  static constexpr const char* kCtImageStorage = "1.2.840.10008.5.1.4.1.1.2";

  explicit DicomWriter(Encoding encoding = kExplicitLittle);

  // The transfer syntax UID of the encoding (implicit big endian has none: "").
  std::string TransferSyntaxUid() const;

  // One element with the given value bytes (padded with pad to even length
  // unless pad is negative). In implicit VR the VR is not written.
  DicomWriter& Element(uint16_t group, uint16_t element, const char* vr, std::string_view value,
                       int pad = 0);
  // A text value padded with a blank (UI: with NUL).
  DicomWriter& Text(uint16_t group, uint16_t element, const char* vr, std::string_view text);
  // Binary numbers in the data set's byte order.
  DicomWriter& UInt16(uint16_t group, uint16_t element, uint16_t value, const char* vr = "US");
  DicomWriter& UInt32(uint16_t group, uint16_t element, uint32_t value, const char* vr = "UL");
  // Raw bytes appended as they are (for malformed fixtures).
  DicomWriter& Raw(std::string_view bytes);
  // An element header with an arbitrary length field and no value.
  DicomWriter& Header(uint16_t group, uint16_t element, const char* vr, uint32_t length);

  DicomWriter& BeginSequence(uint16_t group, uint16_t element, bool undefinedLength = true,
                             const char* vr = "SQ");
  DicomWriter& EndSequence();  // delimiter for undefined length, else fills the length
  DicomWriter& BeginItem(bool undefinedLength = true);
  DicomWriter& EndItem();

  // Native pixel data (OW unless given).
  DicomWriter& PixelData(std::string_view bytes, const char* vr = "OW");
  // Encapsulated pixel data: an empty offset table, one item per fragment,
  // the sequence delimiter.
  DicomWriter& EncapsulatedPixelData(const std::vector<std::string>& fragments);

  // The data set written so far.
  const std::string& DataSet() const { return m_data; }
  // The offset of the next element within the data set.
  size_t Position() const { return m_data.size(); }

  // A Part-10 file: 128-byte preamble and "DICM" (optional), file meta
  // information (explicit VR little endian, with its group length) naming
  // the transfer syntax (the encoding's UID unless given) and the SOP class,
  // then the data set.
  std::string File(bool preamble = true, bool metaHeader = true,
                   const std::string& sopClassUid = kCtImageStorage,
                   const std::string& transferSyntaxUid = std::string()) const;

  // Writes bytes to a file; false on failure.
  static bool Save(const std::string& path, std::string_view bytes);

  // Byte helpers in a chosen order.
  static std::string U16(uint16_t v, bool bigEndian);
  static std::string U32(uint32_t v, bool bigEndian);

 private:
  struct Open {
    size_t lengthAt;  // where the 4-byte length field is
    size_t valueAt;   // first byte of the value
    bool undefined;
    bool item;
  };
  bool m_explicit_vr;
  bool m_big_endian;
  Encoding m_encoding;
  std::string m_data;
  std::vector<Open> m_open;

  void Tag(std::string& out, uint16_t group, uint16_t element, bool bigEndian) const;
  // Ends the innermost open item or sequence: a delimiter for an undefined
  // length, else its length filled in.
  DicomWriter& Close(bool item);
  // Appends a header; returns the offset of its length field.
  size_t AppendHeader(uint16_t group, uint16_t element, const char* vr, uint32_t length);
};
