// Conversion between the data set model and the byte encoding of DICOM
// data sets held in a ByteStream.
//
// The decoder is tolerant, because the receiver stores what it gets:
//   - the VR is found per element: two capital letters where the VR would
//     stand mean explicit VR, anything else implicit VR (so an implicit
//     element whose length starts with two capitals is read as explicit);
//   - OB, OW, OD, OF, OL, OV, SQ, SV, UC, UN, UR, UT, UV carry a reserved word
//     and a 32-bit length, every other VR a 16-bit length;
//   - in implicit VR only sequences of undefined length are sequences;
//   - tags must ascend per level, each item restarting the order; equal
//     tags pass and the later element replaces the earlier one;
//   - at the top level, the kept Transfer Syntax UID (0002,0010) decides the
//     byte order of everything after group 0002, and group FFFE is an
//     ordinary element; nested, (FFFE,E000) starts an item and (FFFE,E0DD)
//     ends the sequence;
//   - in big endian, only a value that is exactly one number of OW, SS, US,
//     FL, SL, UL or FD is turned into little endian; other values stay as
//     received;
//   - encapsulated pixel data ends the top level (nothing after it is read);
//     inside an item it ends only the pixel element;
//   - a sequence without items decodes to one empty item, and a sequence
//     whose delimiter is missing at the end of the input ends with it;
//   - every read is bounded: input that ends inside an element header, or a
//     value longer than the bytes left, fails the decode, as does nesting of
//     more than 64 levels of sequences (a peer cannot exhaust the stack).
// Value offsets are the positions of the value bytes in the stream plus the
// base offset, at every level.
//
// The encoder writes only small sets built in memory: group 0002 in
// explicit VR (OB, OW, SQ, UN, UT with a 32-bit length), every other group in
// implicit VR, sequences and items always with undefined length.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/DicomDataSet.h"

namespace dicomnet {

struct TransferSyntaxRow {
  const char* uid;
  int implicitVr;
  int littleEndian;
};
constexpr int kTransferSyntaxCount = 24;
extern const TransferSyntaxRow TransferSyntaxTable[kTransferSyntaxCount];

// 1 and the row's flags when uid equals a UID of the table exactly, else 0.
int LookupTransferSyntax(const std::string& uid, int* implicitVr = nullptr, int* littleEndian = nullptr);

constexpr int kMaxNesting = 64;

// Encoder modes: low four bits for group lengths, high four bits for items.
enum : int {
  kEncodePlain = 0x00,
  kEncodeNoGroupLengths = 0x01,  // leave out (xxxx,0000) of every group but 0002
  kEncodeGroupLengths = 0x02,    // compute every group length
  kEncodeNoItems = 0x10,         // leave out every element with items
  kEncodeFlattenFirst = 0x20,    // flatten sequences (first occurrence wins), then leave them out
  kEncodeFlattenLast = 0x30,     // flatten sequences (last occurrence wins), then leave them out
};

// Decodes from the stream's read position to its end and leaves the read
// position where the decode stopped. The caller sets the stream's byte order
// and passes the same value; depth -1 for a top-level call, which appends
// exactly one data set to out on success. base is added to every value
// offset. 1 on success, 0 on failure (out must then be discarded). Values
// longer than keepValueBytes are checked like any other but not copied:
// their elements keep tag, VR, length and offset with an empty value (for
// a reader that wants the small values of a set holding megabytes of pixels).
int DecodeDataSet(std::vector<DicomDataSet>& out, ByteStream& stream, int littleEndian, int depth,
                  uint32_t baseOffset, uint32_t keepValueBytes = kUndefinedLength);
// The fragment items of encapsulated pixel data, up to the sequence delimiter.
int DecodePixelFragments(std::vector<DicomDataSet>& out, ByteStream& stream, int depth);

void EncodeDataSet(ByteStream& stream, const std::vector<DicomDataSet>& sets, int depth, int mode);
void EncodeDataSet(ByteStream& stream, const DicomDataSet& set, int depth, int mode);
void EncodePixelFragments(ByteStream& stream, const std::vector<DicomDataSet>& items, int depth, int mode);
void EncodePixelFragments(ByteStream& stream, const DicomDataSet& item, int depth, int mode);
// Copies the elements of nested items into target (with depth -1: every data
// set of the list collects from its own sequences).
void FlattenSequences(DicomDataSet& target, std::vector<DicomDataSet>& sets, int depth, int mode);
// Moves the read position past the group-0002 elements at the front; the
// stream is little endian afterwards.
void SkipMetaGroup(ByteStream& stream);

}  // namespace dicomnet
