/*
 * Writes the header that turns received data-set bytes into a DICOM file, and reads such files
 * back. Writing puts out the preamble and "DICM", then a meta group derived from the decoded data
 * set; the caller adds the data-set bytes itself. Reading probes for where the data starts, loads
 * everything from there and decodes it as little endian.
 */
#include "receiver/dicomnet/Part10File.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sys/path_boundary.h"
#include "receiver/dicomnet/DicomCodec.h"

namespace dicomnet {
namespace {

// The cut comes before the padding, so the result can be one byte above the maximum: 5,000
// characters become 4,095 and then 4,096 with the zero byte.
DicomElement UidElement(uint16_t element, const std::string& text) {
  std::string uid = text.substr(0, text.find('\0'));
  if (uid.size() > kMaxUidBytes) uid.resize(kMaxUidBytes);
  if (uid.size() % 2 != 0) uid += '\0';
  return DicomElement(0x0002, element, kVrUI, static_cast<uint32_t>(uid.size()), uid.data());
}

void AppendPart10Meta(const DicomDataSet& set, const std::string& transferSyntax, ByteStream& output, int build,
                      int keep) {
  if (build == 0) return;
  if (keep == 0 && set.Get(0x0002, 0x0001) != nullptr) return;

  DicomDataSet meta;
  const unsigned char version[2] = {0x00, 0x01};
  meta.Insert(DicomElement(0x0002, 0x0001, kVrOB, 2, version));
  if (const DicomElement* sopClass = set.Get(0x0008, 0x0016)) meta.Insert(UidElement(0x0002, sopClass->Text()));
  if (const DicomElement* sopInstance = set.Get(0x0008, 0x0018)) {
    meta.Insert(UidElement(0x0003, sopInstance->Text()));
  }
  meta.Insert(UidElement(0x0010, transferSyntax));
  // The group is encoded on its own first, because (0002,0000) must state the number of bytes
  // after it and is written ahead of them.
  ByteStream body(0, ByteStream::Kind::kFixed);
  EncodeDataSet(body, meta, -1, kEncodePlain);

  DicomDataSet lengthOnly;
  lengthOnly.Insert(DicomElement::UInt32(0x0002, 0x0000, kVrUL, static_cast<uint32_t>(body.Size())));
  EncodeDataSet(output, lengthOnly, -1, kEncodePlain);
  if (body.Size() > 0) output.Write(body.Data(), body.Size());
}

}  // namespace

void WritePart10Header(ByteStream& dataSet, const std::string& transferSyntax, ByteStream& output, int build,
                       int keep) {
  static const unsigned char kPreamble[128] = {};
  output.Write(kPreamble, 128);
  output.Write("DICM", 4);

  // The data set arrives in the byte order of its transfer syntax.
  int little = 1;
  if (!LookupTransferSyntax(transferSyntax, nullptr, &little)) little = 1;
  dataSet.Seek(0, 0);
  dataSet.SetLittleEndian(little);
  std::vector<DicomDataSet> decoded;
  const int ok = DecodeDataSet(decoded, dataSet, little, -1, 0);
  dataSet.Seek(0, 0);
  // The 132 bytes of preamble and "DICM" are already in output and stay there.
  if (!ok || decoded.empty()) return;
  AppendPart10Meta(decoded[0], transferSyntax, output, build, keep);
}

void WritePart10Header(const DicomDataSet& set, const std::string& transferSyntax, ByteStream& output, int build,
                       int keep) {
  static const unsigned char kPreamble[128] = {};
  output.Write(kPreamble, 128);
  output.Write("DICM", 4);
  AppendPart10Meta(set, transferSyntax, output, build, keep);
}

bool ReadPart10File(const std::string& path, DicomDataSet& dataSet, ByteStream& stream) {
  std::FILE* f = std::fopen(plat::ToSystemPath(path).c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char head[4] = {};
  long start = 0;
  // A file too short for either probe falls through to start 0 and is left to the decoder to
  // judge.
  if (std::fread(head, 1, 4, f) == 4 && head[1] == 0x01 && head[2] == 0x00 && head[3] == 0x02 &&
      (head[0] == 0x04 || head[0] == 0x06)) {
    start = 256;
  } else if (std::fseek(f, 128, SEEK_SET) == 0 && std::fread(head, 1, 4, f) == 4 &&
             std::memcmp(head, "DICM", 4) == 0) {
    start = 132;
  }
  // The probes have moved the file position, so it is set again in every case.
  std::fseek(f, start, SEEK_SET);
  stream.Reset();
  stream.AppendFile(f, 0);
  std::fclose(f);
  stream.Seek(0, 0);
  stream.SetLittleEndian(1);
  std::vector<DicomDataSet> decoded;
  // Passing start as the base turns stream positions into file offsets: position 8 after a
  // preamble is reported as 140.
  const int ok = DecodeDataSet(decoded, stream, 1, -1, static_cast<uint32_t>(start));
  stream.Seek(0, 0);
  // On this failure stream has already been overwritten, unlike dataSet.
  if (!ok || decoded.empty()) return false;
  dataSet = std::move(decoded[0]);
  return true;
}

}  // namespace dicomnet
