// Release helpers for the lookup-table records of an image.
#pragma once
#include "dicom/image/RawImageLut.h"

// Frees the record's four data arrays, sets its data count to 0 and
// empties its name.
void ReleaseRawImageLut(RawImageLut& lut);
// Releases and deletes every record of the list; the list is empty and its
// storage freed afterwards.
void ClearRawImageLutList(RawImageLutList& list);
