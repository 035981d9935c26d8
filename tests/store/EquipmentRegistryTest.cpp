/*
 * Drives EquipmentInfoContainer, alone and through EquipmentManager, with entries made in memory,
 * so no table or folder is involved. Entries go in through AddEquipmentInfo or
 * CreateEquipmentInfo, and the checks read them back by id, by text and by list position. Three
 * pieces of container state must agree throughout: the ordered m_list, the id-to-position map, and
 * the next id. Sorting moves entries in the list, so the tests compare the map with the list after
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/EquipmentInfo.h"
#include "store/EquipmentManager.h"

namespace {

// Leaves id at 0 by default, which asks the container to issue one; any other value is kept as
// given. The tests hand the new object to AddEquipmentInfo and never delete it themselves.
EquipmentInfo* Make(const std::string& m, const std::string& model, const std::string& station,
                    int32_t id = 0) {
  auto* e = new EquipmentInfo();
  e->m_equipment_info_id = id;
  e->m_manufacturer = m;
  e->m_model_name = model;
  e->m_station_name = station;
  return e;
}

std::vector<int32_t> Ids(EquipmentInfoContainer& c) {
  std::vector<int32_t> ids;
  for (EquipmentInfo* e : c.m_list) ids.push_back(e->GetId());
  return ids;
}

// Every entry is found through the map at its own position.
void ExpectMapMatchesList(EquipmentInfoContainer& c) {
  // Compares pointers, not ids, so a map position left over from before a sort shows up. With a
  // repeated id the map may point elsewhere, but then to a smaller index holding the same id.
  for (size_t i = 0; i < c.m_list.size(); ++i) {
    auto it = c.m_id_index_map.find(c.m_list[i]->GetId());
    ASSERT_NE(it, c.m_id_index_map.end());
    if (c.m_list[static_cast<size_t>(it->second)] != c.m_list[i]) {
      // A repeated id maps to its first entry.
      EXPECT_LT(it->second, static_cast<int32_t>(i));
      EXPECT_EQ(c.m_list[static_cast<size_t>(it->second)]->GetId(), c.m_list[i]->GetId());
    }
  }
}

TEST(EquipmentRegistry, IssuesIdsAndKeepsTheFirstCurrent) {
  EquipmentManager manager;
  EquipmentInfoContainer& c = *manager.GetContainer();
  EXPECT_EQ(c.AddEquipmentInfo(Make("A", "1", "s")), 1);
  EXPECT_EQ(c.AddEquipmentInfo(Make("B", "2", "s")), 2);
  EXPECT_EQ(c.AddEquipmentInfo(Make("C", "3", "s")), 3);
  EXPECT_EQ(c.GetCurrentEquipmentInfo()->GetId(), 1);
  EXPECT_EQ(c.GetCount(), 3);
  // A stored id is kept and does not move the next id.
  EXPECT_EQ(c.AddEquipmentInfo(Make("D", "4", "s", 9)), 9);
  EXPECT_EQ(c.m_next_id, 4);
  // A repeated id (a damaged table) is appended; look-ups find the first.
  EquipmentInfo* twin = Make("E", "5", "s", 2);
  EXPECT_EQ(c.AddEquipmentInfo(twin), 2);
  EXPECT_EQ(c.GetEquipmentInfo(2)->m_manufacturer, "B");
  EXPECT_EQ(c.GetCount(), 5);
  // At this point ids 1, 2, 3 and 9 are taken, so the search from 1 stops at 4 and the next id
  // becomes 5.
  c.m_next_id = 0;  // counts as 1; the ids in use are passed over
  EXPECT_EQ(c.AddEquipmentInfo(Make("F", "6", "s")), 4);
  EXPECT_EQ(c.m_next_id, 5);
  c.Clear();
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(c.GetCurrentEquipmentInfo(), nullptr);
  EXPECT_EQ(c.AddEquipmentInfo(Make("G", "7", "s")), 1) << "after clearing ids start again";
}

TEST(EquipmentRegistry, FindsByTheThreeTexts) {
  EquipmentInfoContainer c;
  EXPECT_EQ(c.FindEquipmentInfo("", "", ""), nullptr);
  c.AddEquipmentInfo(Make("Maker", "Model", "ST1"));
  c.AddEquipmentInfo(Make("Maker", "Model", "ST2"));
  // This entry and the next differ from the first by letter case and by one trailing space. Both
  // must stay separate entries.
  c.AddEquipmentInfo(Make("maker", "Model", "ST1"));
  c.AddEquipmentInfo(Make("Maker ", "Model", "ST1"));
  struct Case {
    const char *m, *model, *station;
    int32_t id;  // 0: none
  } cases[] = {
      {"", "", "", 1},           {"Maker", "Model", "", 1}, {"Maker", "Model", "ST2", 2},
      {"maker", "Model", "", 3}, {"Maker ", "", "", 4},     {"MAKER", "Model", "ST1", 0},
      {"Maker", "Model", "ST", 0}, {"", "", "ST2", 2},
  };
  // An empty search text matches any value, and the first match in list order wins: all three
  // empty give 1, while only "ST2" gives 2. Non-empty texts must be equal in full, so "ST" does
  // not find "ST1".
  for (const Case& k : cases) {
    EquipmentInfo* e = c.FindEquipmentInfo(k.m, k.model, k.station);
    EXPECT_EQ(e ? e->GetId() : 0, k.id) << "[" << k.m << "][" << k.model << "][" << k.station << "]";
  }
  // Creating known texts returns the known entry, whatever id is passed.
  EXPECT_EQ(c.CreateEquipmentInfo(7, "Maker", "Model", "ST2")->GetId(), 2);
  EXPECT_EQ(c.GetCount(), 4);
  EquipmentInfo* made = c.CreateEquipmentInfo(7, "New", "Model", "ST1");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetId(), 7);
  EXPECT_EQ(made->m_created, 0u);
  // The explicit id 7 above left the counter alone. Four ids were issued before, so the next is 5.
  EXPECT_EQ(c.CreateEquipmentInfo(0, "Newer", "M", "S")->GetId(), 5);
}

TEST(EquipmentRegistry, SortsStablyByTheChosenText) {
  EquipmentInfoContainer c;
  c.AddEquipmentInfo(Make("Beta", "x", "3"));     // 1
  c.AddEquipmentInfo(Make("Alpha", "y", "1"));    // 2
  c.AddEquipmentInfo(Make("Alphabet", "x", "2")); // 3
  c.AddEquipmentInfo(Make("\x88\x9F", "x", "2")); // 4: a two-byte text sorts after ASCII
  c.AddEquipmentInfo(Make("Alpha", "x", "0"));    // 5
  c.m_current_id = 3;
  struct Case {
    int32_t key;
    bool ascending;
    std::vector<int32_t> order;
  } cases[] = {
      {EquipmentInfoSorter::kManufacturer, true, {2, 5, 3, 1, 4}},
      {EquipmentInfoSorter::kManufacturer, false, {4, 1, 3, 2, 5}},
      // Each sort starts from the order the one before left.
      {EquipmentInfoSorter::kModelName, true, {4, 1, 3, 5, 2}},
      {EquipmentInfoSorter::kStationName, false, {1, 4, 3, 2, 5}},
      {EquipmentInfoSorter::kNone, true, {1, 4, 3, 2, 5}},  // no key: the order stays
  };
  // Equal texts keep their order in both directions, so descending is no plain reversal: the two
  // "Alpha" entries stay 2, 5. By model name, 4, 1, 3, 5 share "x" and keep the order of the
  // previous case, with 2 ("y") last.
  for (const Case& k : cases) {
    c.m_sorter.m_key = k.key;
    c.m_sorter.m_ascending = k.ascending;
    c.Sort();
    EXPECT_EQ(Ids(c), k.order) << k.key << (k.ascending ? " asc" : " desc");
    ExpectMapMatchesList(c);
    // The current entry is held by id, not by position, so it stays entry 3 wherever the sort puts
    // it.
    EXPECT_EQ(c.GetCurrentEquipmentInfo()->GetId(), 3);
  }
}

TEST(EquipmentRegistry, ARepeatedIdMapsToItsFirstEntryAfterSorting) {
  EquipmentInfoContainer c;
  c.AddEquipmentInfo(Make("B", "", "", 4));
  c.AddEquipmentInfo(Make("A", "", "", 4));
  c.m_sorter.m_key = EquipmentInfoSorter::kManufacturer;
  // The sort swaps the twins, so the map must be rebuilt from the new order: id 4 led to "B"
  // before and leads to "A" now.
  c.Sort();
  EXPECT_EQ(c.m_list[0]->m_manufacturer, "A");
  EXPECT_EQ(c.GetEquipmentInfo(4)->m_manufacturer, "A");
  EXPECT_EQ(c.m_id_index_map.size(), 1u);
}

}  // namespace
