// Reads and writes "AccompanyingDocInfo.dat" and "BasicValueInfo.dat", the
// reference values of one equipment (both share one layout).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/EquipmentInfo.h"
#include "store/ReferenceValue.h"

class ReferenceValueHandler {
 public:
  ReferenceValueHandler() = default;
  virtual ~ReferenceValueHandler() = default;

  // The block into equipment (id and three texts; nothing is compared with
  // the caller's equipment) and every slot, in file order, into the emptied
  // list. On failure the list is empty and equipment unchanged.
  bool LoadReferenceValue(const std::string& path, EquipmentInfo& equipment, ReferenceValueList& list);
  bool SaveReferenceValue(const std::string& path, const EquipmentInfo& equipment,
                          const ReferenceValueList& list);
};
