#include "receiver/app/StoreCheck.h"

#include <vector>

#include "receiver/app/StorageService.h"
#include "receiver/dicomnet/DicomCodec.h"

namespace tidewell {
namespace {

constexpr char kStandardSyntaxPrefix[] = "1.2.840.10008.1.2.";
constexpr int32_t kHeaderPreamble = 132;  // 128 zero bytes and "DICM"

// The header's meta group and the data set's bytes decoded together, as
// the reader decodes the stored file from its offset 132.
bool ReadsBack(dicomnet::ByteStream& header, dicomnet::ByteStream& data) {
  dicomnet::ByteStream file(0, dicomnet::ByteStream::Kind::kFixed);
  file.Allocate(header.Size() - kHeaderPreamble + data.Size());
  if (header.Size() > kHeaderPreamble) file.Write(header.Data() + kHeaderPreamble, header.Size() - kHeaderPreamble);
  if (data.Size() > 0) file.Write(data.Data(), data.Size());
  file.Seek(0, 0);
  file.SetLittleEndian(1);
  std::vector<dicomnet::DicomDataSet> decoded;
  return dicomnet::DecodeDataSet(decoded, file, 1, -1, kHeaderPreamble, StorageService::kKeptValueBytes) == 1 &&
         !decoded.empty();
}

}  // namespace

bool IsNativeSyntax(const std::string& ts) {
  return ts == "1.2.840.10008.1.2" || ts == "1.2.840.10008.1.2.1" || ts == "1.2.840.10008.1.2.2" ||
         ts == "1.2.840.10008.1.2.1.99";
}

bool IsEncapsulatedSyntax(const std::string& ts) {
  // Every standard syntax but the native ones and the two JPIP referenced
  // ones (whose pixels are fetched from elsewhere) encapsulates its pixels.
  return ts.compare(0, sizeof kStandardSyntaxPrefix - 1, kStandardSyntaxPrefix) == 0 && !IsNativeSyntax(ts) &&
         ts != "1.2.840.10008.1.2.4.94" && ts != "1.2.840.10008.1.2.4.95";
}

bool StorableDataSet(const dicomnet::DicomDataSet& set, const std::string& transferSyntax,
                     dicomnet::ByteStream& header, dicomnet::ByteStream& data) {
  if (const dicomnet::DicomElement* pixels = set.Get(0x7FE0, 0x0010)) {
    const bool fragments = pixels->Length() == dicomnet::kUndefinedLength;
    if (fragments ? IsNativeSyntax(transferSyntax) : IsEncapsulatedSyntax(transferSyntax)) return false;
  }
  if (set.Empty()) return true;
  const uint16_t firstGroup = set.Elements().begin()->second.Group();
  // A command element is no part of a data set (and sorts before the meta
  // group the header puts in front of it).
  if (firstGroup == 0x0000) return false;
  // Groups above 0002 follow the header's meta group in order, and the
  // reader switches to the syntax's byte order at the first of them, as the
  // set was decoded: nothing to read again. A set with its own meta group
  // elements is read back whole.
  return firstGroup > 0x0002 || ReadsBack(header, data);
}

}  // namespace tidewell
