// Whether a received data set may become a stored file: the main program
// imports only what the receiver's own reader reads back, and an image whose
// pixel data contradicts the transfer syntax in its header is an image no
// viewer can show. Such a data set is answered "cannot understand" and
// nothing is stored, as for one that does not decode.
#pragma once
#include <string>

#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/DicomDataSet.h"

namespace tidewell {

// The syntax keeps its pixels as plain values (implicit, explicit little or
// big endian, deflated).
bool IsNativeSyntax(const std::string& transferSyntax);
// A standard syntax whose pixel data are encapsulated fragments (JPEG, RLE,
// JPEG-LS, JPEG 2000, MPEG, ...). Unknown private syntaxes are neither.
bool IsEncapsulatedSyntax(const std::string& transferSyntax);

// set: the data set decoded (successfully) from data under transferSyntax;
// header: the file's header built from it. True when the file of header and
// data reads back with the receiver's reader and its top-level pixel data
// (7FE0,0010) is encoded as the syntax says. The decoded set stands for the
// file wherever the two read alike (its first group lies above the meta
// group), so the usual data set is never decoded a second time.
bool StorableDataSet(const dicomnet::DicomDataSet& set, const std::string& transferSyntax,
                     dicomnet::ByteStream& header, dicomnet::ByteStream& data);

}  // namespace tidewell
