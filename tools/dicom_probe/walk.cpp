// walk FILE: one line per element of the address map, in file order:
//   <depth> (<GGGG>,<EEEE>) <VR> <length> <offset>
// (length -1 when undefined), then transfer_syntax=<code>.
#include <cstdio>

#include "dicom/parse/DicomDictionary.h"
#include "dicom/parse/DicomTinyDecoder.h"
#include "tools/dicom_probe/ProbeCommands.h"

namespace probe {

namespace {

// The two VR letters; "--" for items and delimiters, "??" when unknown.
std::string VrText(uint16_t vr) {
  if (vr == kVrNone) return "--";
  char a = static_cast<char>(vr >> 8), b = static_cast<char>(vr & 0xFF);
  auto printable = [](char c) { return c >= 0x21 && c <= 0x7E; };
  if (vr == kVrUnknown || !printable(a) || !printable(b)) return "??";
  return std::string{a, b};
}

}  // namespace

int RunWalk(const Args& args) {
  if (args.size() != 1) return Fail("usage: dicom_probe walk FILE");
  std::vector<uint8_t> data;
  std::string reason;
  if (!ReadWholeFile(args[0], data, reason)) return Fail(reason);
  BuildDicomDictionary();
  DicomTinyDecoder decoder;
  TagAddressMap map;
  if (decoder.DecodeDataSet(data.data(), data.size(), map) == 0) {
    return Fail("no DICOM element found in " + args[0]);
  }
  for (const TagAddress& a : map.InFileOrder()) {
    long long length = a.length == kUndefinedLength ? -1 : static_cast<long long>(a.length);
    std::printf("0 (%04X,%04X) %s %lld %d\n", DicomTagGroup(a.tag), DicomTagElement(a.tag),
                VrText(a.vr).c_str(), length, a.offset);
  }
  std::printf("transfer_syntax=%d\n", decoder.transferSyntaxCode);
  return 0;
}

}  // namespace probe
