/*
 * Binds the equipment table to the shared record_file functions, which do the reading and writing;
 * added here are the table kind, the log name and the last issued id.
 */
#include "store/EquipmentTableHandler.h"

#include "store/RecordTable.h"

bool EquipmentTableHandler::LoadEquipmentTable(const std::string& path, std::vector<EquipmentRecord>& list,
                                               int32_t* lastId) {
  return record_file::LoadTable(path, record_file::kEquipment, "EquipmentTableHandler::LoadEquipmentTable",
                                list, true, lastId);
}

bool EquipmentTableHandler::SaveEquipmentTable(const std::string& path,
                                               const std::vector<EquipmentRecord>& list, int32_t lastId) {
  // The id is stored as an unsigned word, its bits unchanged.
  return record_file::SaveTable(path, record_file::kEquipment, "EquipmentTableHandler::SaveEquipmentTable",
                                list, static_cast<uint32_t>(lastId), false);
}
