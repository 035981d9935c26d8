// Fuzzes the element walk and what its users do with the result: item and
// pixel listings, item decoding, and the value helpers on every value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/parse/DicomDictionary.h"
#include "dicom/parse/DicomTinyDecoder.h"
#include "dicom/parse/DicomValueHelper.h"

namespace {

void UseValue(const TagAddress& a) {
  // Undefined lengths too: a consumer may read any recorded element as a value.
  if (a.value == nullptr) return;
  std::string text = GetDicomText(a.value, a.length);
  std::vector<std::string> pieces;
  SplitDicomValues(pieces, a.value, a.length);
  std::vector<double> numbers;
  ParseDicomDecimalList(numbers, a.value, a.length);
  ParseDicomIntegerString(a.value, a.length);
  GetSopClassIndex(a.value, a.length);
  GetTransferSyntaxCode(a.value, a.length);
  GetPhotometricCode(a.value, a.length);
  GetPatientSexCode(a.value, a.length);
  std::vector<std::string> alphabetic, ideographic, phonetic;
  SplitPersonName(&alphabetic, &ideographic, &phonetic, text.c_str());
  FormatPersonName(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BuildDicomDictionary();
  // An exact-size copy, so that a read past the end is caught.
  std::vector<uint8_t> buffer(data, data + size);
  DicomTinyDecoder decoder;
  TagAddressMap map;
  decoder.DecodeDataSet(buffer.data(), buffer.size(), map);
  for (const auto& [tag, address] : map) {
    UseValue(address);
    TagAddressList items;
    decoder.GetItemAddressList(address, items);
    for (const TagAddress& item : items) {
      TagAddressList elements;
      TagAddressMap itemMap;
      decoder.DecodeItem(&elements, &itemMap, item);
      for (const TagAddress& e : elements) UseValue(e);
    }
  }
  TagAddressList frames;
  decoder.GetPixelDataAddressList(map, frames);
  return 0;
}
