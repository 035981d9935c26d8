// The built-in data dictionary: the value representation of each standard
// element, used to recognise sequences in implicit VR data sets.
#pragma once
#include <cstdint>

struct DicomDictionaryEntry {
  uint32_t tag;         // group in the high 16 bits
  uint16_t vr;          // the two VR letters, first in the high byte; lower-case
                        // codes ("xs", "ox", "up", "na", "lt") where the VR depends on context
  uint16_t zero;        // always 0
  const char* keyword;  // the attribute's keyword; informational only
};

// The generated table, ended by a row with tag 0xFFFFFFFF.
extern const DicomDictionaryEntry kDicomDictionaryTable[];

// Fills the process-wide dictionary map on first use. Safe to call from
// several threads: concurrent first callers wait until the map is complete.
void BuildDicomDictionary();

// The entry of a tag, or null. Builds the dictionary when needed.
const DicomDictionaryEntry* FindDicomDictionaryEntry(uint32_t tag);
