// The element walk: records where the elements of a loaded DICOM buffer lie,
// without copying or converting any value.
//
// Every read is bounded by the buffer: a truncated or corrupt buffer ends the
// walk (or the listing) early, keeping what was recorded before; an element
// whose value would extend past the end is not recorded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dicom/parse/TagAddress.h"

struct DicomTinyDecoder {
  int transferSyntaxCode = 0;  // TransferSyntaxCode
  bool explicitVR = false;
  bool bigEndian = false;  // elements outside group 0002 in big endian order
  bool encapsulated = false;

  // Settings for a transfer syntax code: 0 implicit little, 1 implicit big,
  // 2 explicit little, 3 explicit big, every other known code explicit
  // little encapsulated; an unknown code is read as explicit little endian.
  void SetTransferSyntax(int code);

  // Empties the map, resets the decoder to implicit VR little endian, walks
  // the buffer (from byte 132 when bytes 128..131 are "DICM") and records
  // the top-level elements of even groups. Sets the decoder from (0002,0010)
  // when met. Returns the number of entries in the map.
  int DecodeDataSet(const uint8_t* buffer, size_t size, TagAddressMap& map);

  // The items that are direct children of a sequence element, or the
  // fragments of Pixel Data of undefined length, appended to list. Returns
  // the number of entries in the list. When closed is given, it tells
  // whether the element's value ended inside the buffer (its length or its
  // delimiter reached): false for a cut buffer, whose listing may lack items.
  int GetItemAddressList(const TagAddress& element, TagAddressList& list,
                         bool* closed = nullptr);
  // Looks the tag up and lists its items; true when the list is not empty.
  bool FindItemAddressList(const TagAddressMap& map, uint32_t tag, TagAddressList& list);
  // Walks one item (taken from an item list) and records its even-group
  // elements, its own header and the elements of nested sequences included,
  // into list and/or map. Returns the list's size when a list is given, else
  // the map's size, else 0.
  int DecodeItem(TagAddressList* list, TagAddressMap* map, const TagAddress& item);
  // Appends the frames (native) or the offset table and fragments
  // (encapsulated) of Pixel Data; false only when the map has no Pixel Data.
  bool GetPixelDataAddressList(const TagAddressMap& map, TagAddressList& list);

  // Reads a 16-bit or 32-bit value of an element in the decoder's byte order
  // (little endian for group 0002); 0 when the value is shorter.
  uint16_t ReadUInt16(const TagAddress& address) const;
  uint32_t ReadUInt32(const TagAddress& address) const;

  // The buffer the last DecodeDataSet walked; the listings never read past it.
  const uint8_t* buffer = nullptr;
  size_t size = 0;
};
