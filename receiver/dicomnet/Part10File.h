// DICOM files: the header (preamble, "DICM", file meta group) that the
// receiver writes before the data-set bytes it received, and the reader of
// such files with or without a preamble.
#pragma once
#include <string>

#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/DicomDataSet.h"

namespace dicomnet {

constexpr size_t kMaxUidBytes = 4095;

// Appends to output (empty, little endian) 128 zero bytes, "DICM" and, with
// build set, a meta group of (0002,0000), (0002,0001), (0002,0002) and
// (0002,0003) from the data set's (0008,0016) and (0008,0018) when it has
// them, and (0002,0010) = transferSyntax. The data set is decoded in the byte
// order of that transfer syntax (little endian when the table does not know
// it). No meta group is built when the decode fails, or when keep is 0 and
// the data set holds its own (0002,0001) (its meta group follows in its
// bytes). UIDs are cut at their first zero byte (and at 4,095 bytes) and
// padded to an even length with a zero byte. The group has no (0002,0012)
// and (0002,0013). The data set stream's read position is back at 0.
void WritePart10Header(ByteStream& dataSet, const std::string& transferSyntax, ByteStream& output, int build,
                       int keep);
// The same header from a data set the caller has decoded already (as above,
// in the byte order of transferSyntax), so a receiver that decodes once to
// check and name a file does not decode the pixels a second time.
void WritePart10Header(const DicomDataSet& set, const std::string& transferSyntax, ByteStream& output, int build,
                       int keep);

// Reads a file (a Windows-form CP932 path): the data starts at 256 after the
// bytes 04 01 00 02 or 06 01 00 02, at 132 after a preamble and "DICM", else
// at 0. stream receives the bytes from the data start (meta group included)
// with its read position at 0; data set receives the decoded elements of
// meta group and data set, value offsets being file offsets. False when the
// file cannot be opened or does not decode (the data set is then unchanged).
bool ReadPart10File(const std::string& path, DicomDataSet& dataSet, ByteStream& stream);

}  // namespace dicomnet
