/*
 * Fills two store lists in a scrambled order and checks what they hold afterwards. Both identify
 * an entry by item, sub-item and thickness: setting a key again replaces the entry's other fields,
 * and the entries come out sorted whatever order they were set in. The second list is also copied,
 * compared and reduced by deletion.
 */
#include <gtest/gtest.h>

#include <vector>

#include "store/ReferenceValue.h"
#include "store/TestResult.h"

namespace {

TEST(TestItemResultList, KeepsWorksheetOrderAndOneRowPerKey) {
  TestItemResultList list;
  // item, sub-item, thickness in an order that is not the worksheet's.
  const TestItemResult rows[] = {
      {6, 1, 1000, "10%", "\\a"}, {0, 0, 5000, "n5", "\\b"}, {0, 0, 10000, "n10", "\\c"},
      {6, 0, 1000, "50%", "\\d"}, {3, 0, 5000, "ax", "\\e"}, {0, 0, 5000, "n5 again", "\\f"},
  };
  for (const TestItemResult& r : rows) list.SetTestItemResult(r);
  std::vector<std::string> texts;
  for (const TestItemResult& r : list.Items()) texts.push_back(r.value_text);
  // Within one item and sub-item the larger thickness comes first, so 10000 precedes 5000, while
  // item and sub-item ascend. Six calls leave five rows because "n5 again" takes the place of
  // "n5".
  EXPECT_EQ(texts, (std::vector<std::string>{"n10", "n5 again", "ax", "50%", "10%"}));
  EXPECT_EQ(list.Items()[1].image_path, "\\f");
}

TEST(ReferenceValueList, InsertsDeletesAndCompares) {
  ReferenceValueList list;
  list.SetReferenceValue({6, 1, 1000, "0.9"});
  list.SetReferenceValue({0, 0, 5000, "5"});
  list.SetReferenceValue({0, 0, 10000, "4"});
  list.SetReferenceValue({6, 0, 1000, "0.5"});
  list.SetReferenceValue({0, 0, 5000, "5.5"});
  ASSERT_EQ(list.GetCount(), 4u);
  EXPECT_EQ(list.Values()[0], (ReferenceValue{0, 0, 10000, "4"}));
  EXPECT_EQ(list.Values()[1].value_text, "5.5");
  EXPECT_EQ(list.Values()[3], (ReferenceValue{6, 1, 1000, "0.9"}));

  ReferenceValueList copy(list);
  EXPECT_TRUE(EqualReferenceValues(list.Values().begin(), list.Values().end(), copy.Values().begin()));
  copy.SetReferenceValue({6, 1, 1000, "0.90"});
  EXPECT_FALSE(EqualReferenceValues(list.Values().begin(), list.Values().end(), copy.Values().begin()));

  // Deletion ignores the text, so "other text" still removes the "0.5" entry. The same key then
  // finds nothing, and thickness 2000 never matched.
  EXPECT_TRUE(list.DeleteReferenceValue({6, 0, 1000, "other text"}));
  EXPECT_FALSE(list.DeleteReferenceValue({6, 0, 1000, ""}));
  EXPECT_FALSE(list.DeleteReferenceValue({6, 0, 2000, "0.9"}));
  EXPECT_EQ(list.GetCount(), 3u);
}

}  // namespace
