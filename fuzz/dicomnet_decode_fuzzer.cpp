// libFuzzer target for the receiver's data-set decoder: a C-STORE data set
// or a file from anywhere must fail or succeed, never read past its bytes,
// recurse without bound or crash. Re-encoding the decoded model must not
// crash either.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "receiver/dicomnet/ByteStream.h"
#include "receiver/dicomnet/DicomCodec.h"
#include "receiver/dicomnet/Part10File.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  for (int little : {1, 0}) {
    // The stream's buffer is exactly the input, so a read past it is caught.
    dicomnet::ByteStream stream(0, dicomnet::ByteStream::Kind::kFixed);
    if (size > 0) stream.Write(data, static_cast<int32_t>(size));
    stream.SetLittleEndian(little);
    std::vector<dicomnet::DicomDataSet> sets;
    if (dicomnet::DecodeDataSet(sets, stream, little, -1, 0) && !sets.empty()) {
      dicomnet::ByteStream out(0, dicomnet::ByteStream::Kind::kFixed);
      dicomnet::EncodeDataSet(out, sets, -1, dicomnet::kEncodePlain);
    }
  }
  dicomnet::ByteStream received(0, dicomnet::ByteStream::Kind::kFixed);
  if (size > 0) received.Write(data, static_cast<int32_t>(size));
  dicomnet::ByteStream header(0, dicomnet::ByteStream::Kind::kFixed);
  dicomnet::WritePart10Header(received, "1.2.840.10008.1.2.2", header, 1, 0);
  return 0;
}
