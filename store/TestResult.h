// The result of one test of one equipment, its rows, and the rows of the two
// test tables ("TestInfo.tbl", "TestImageInfo.tbl").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One recorded value of the worksheet.
struct TestItemResult {
  int32_t test_item = -1;    // TestItemType
  int32_t sub_item = 0;      // 0, or 1 for the second value of an item that records two
  int32_t thickness_um = 0;  // nominal slice thickness in micrometres
  std::string value_text;    // as the worksheet shows it
  std::string image_path;    // result image, relative to the data folder

  bool operator==(const TestItemResult&) const = default;
};

// The rows of a result in worksheet order: test item ascending, then nominal
// slice thickness descending, then sub-item ascending; one row per key.
class TestItemResultList {
 public:
  TestItemResultList() = default;
  TestItemResultList(const TestItemResultList&) = default;
  TestItemResultList& operator=(const TestItemResultList&) = default;
  TestItemResultList(TestItemResultList&&) = default;
  TestItemResultList& operator=(TestItemResultList&&) = default;
  virtual ~TestItemResultList() = default;

  // A row with the key of an existing one replaces that row's value text and
  // image path; any other row is inserted at its place in the order.
  void SetTestItemResult(const TestItemResult& row);

  const std::vector<TestItemResult>& Items() const { return m_items; }
  size_t GetCount() const { return m_items.size(); }
  void Clear() { m_items.clear(); }

  // True when a goes before b in worksheet order.
  static bool SortsBefore(const TestItemResult& a, const TestItemResult& b);

 private:
  std::vector<TestItemResult> m_items;
};

// TestCategory
enum : int32_t { kTestCategoryNone = -1, kAcceptance = 0, kConstancy = 1, kSemiAcceptance = 2 };

struct TestResult {
  int32_t equipment_id = 0;
  int32_t test_no = 0;  // 0 until the test is saved
  int32_t category = kTestCategoryNone;
  std::string test_date;    // "%04d/%02d/%02d" of the first record
  std::string update_date;  // of the last saving record
  std::string fix_date;     // of approval; empty while not approved
  std::string safety_manager;
  std::string performer;
  TestItemResultList rows;
};

// One row of the test table.
struct TestInfo {
  int32_t test_no = 0;
  int32_t equipment_id = 0;
  std::string path;  // the test's "TestResult.dat", relative to the data folder

  bool operator==(const TestInfo&) const = default;
};

// One image file used by a saved result.
struct TestImageRecord {
  int32_t test_no = 0;
  int32_t test_item = -1;
  int32_t thickness_um = 0;
  std::string path;

  bool operator==(const TestImageRecord&) const = default;
};
