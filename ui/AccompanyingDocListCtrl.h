// The accompanying-document values of the current equipment as an editable
// list: per test item its stored values (the wire item's two values of a
// thickness side by side), then empty entry rows for a new thickness. Edits
// change a working copy only; the page writes it back when it is left.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/ReferenceValue.h"
#include "ui/ListCtrl.h"

enum : int { kIdAccompanyingDocList = 1094 };

// The text as a thickness in micrometres: its longest leading decimal
// number (after white space) times 1000, rounded half away from zero. 0 for
// no number, for "nan", "inf" or hexadecimal texts, for a value that is not
// finite and for anything above 65,535 micrometres, which the worksheet's
// packing cannot hold.
int32_t ParseThicknessUm(const std::string& text);

class AccompanyingDocListCtrl : public EditListCtrl {
 public:
  static constexpr Colour kEntryColour = plat::ui::Rgb(171, 225, 250);
  static constexpr Colour kOddItemColour = plat::ui::Rgb(230, 230, 230);
  static constexpr Colour kEvenItemColour = plat::ui::Rgb(203, 203, 203);

  AccompanyingDocListCtrl();

  void InitializeColumn();
  void InitializeListItem();
  bool UpdateAccompanyingDocData(int row, int col, const std::string& prev, bool& endEdit, bool& updateList);
  bool CheckInputData(int row, int col, bool isEntryRow, int32_t& thicknessUm, std::string& text);

  // The row's item and sub-item (item data: sub-item x 65536 + item).
  int64_t GetItemData(int row) const;
  bool IsEntryCell(int row, int col) const;

  // The working copy of the values.
  ReferenceValueList m_values;
  // Where boxes are shown from (the page).
  plat::ui::Window* m_box_owner = nullptr;

 private:
  struct RowKey {
    int32_t item = 0;
    int32_t sub_item = 0;
  };
  void AddRow(int32_t item, int32_t subItem, bool firstOfItem, const ReferenceValue* value, bool entry);
  int Box(const std::string& text, unsigned type);
  std::vector<RowKey> m_row_keys;
};
