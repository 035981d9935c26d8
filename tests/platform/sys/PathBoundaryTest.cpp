/*
 * Converts paths between Windows form in CP932 and system form in UTF-8 and compares both
 * directions with fixed tables. Separators must be told from trail bytes of the same value.
 */
#include "platform/sys/path_boundary.h"

#include <gtest/gtest.h>

namespace {

// CP932 "表" is 0x95 0x5C, "ポ" 0x83 0x7C, "ソ" 0x83 0x5C; their UTF-8 forms.
#define HYO "\x95\x5C"
#define PO "\x83\x7C"
#define SO "\x83\x5C"
#define HYO8 "\xE8\xA1\xA8"
#define PO8 "\xE3\x83\x9D"
#define SO8 "\xE3\x82\xBD"

struct Case {
  const char* windows;
  const char* system;
};

// A drive prefix is dropped: "C:\\data\\a.dcm" becomes "/data/a.dcm", "d:rel\\a" stays relative,
// and a bare "C:" becomes ".". An empty path stays empty.
TEST(PathBoundary, ToSystemPath) {
  const Case cases[] = {
      {"\\tmp\\a.dcm", "/tmp/a.dcm"},
      {"C:\\data\\a.dcm", "/data/a.dcm"},
      {"d:rel\\a", "rel/a"},
      {"C:", "."},
      {"rel\\a", "rel/a"},
      {"a/b\\c", "a/b/c"},
      {"\\\\host\\share", "//host/share"},
      {"", ""},
      // Trail bytes 0x5C and 0x7C stay inside their characters.
      {"\\tmp\\" HYO "\\" SO SO "\\" PO ".txt", "/tmp/" HYO8 "/" SO8 SO8 "/" PO8 ".txt"},
      {HYO, HYO8},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::ToSystemPath(c.windows), c.system) << c.windows;
}

// The table is read from right to left here. It has no drive letters, since a system path cannot
// give a dropped one back.
TEST(PathBoundary, SystemPathsComeBackInWindowsFormAndRoundTrip) {
  const Case cases[] = {
      {"\\tmp\\a.dcm", "/tmp/a.dcm"},
      {"\\tmp\\" HYO "\\" SO "\\" PO ".txt", "/tmp/" HYO8 "/" SO8 "/" PO8 ".txt"},
      {"rel\\a", "rel/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::FromSystemPath(c.system), c.windows) << c.system;
    EXPECT_EQ(plat::ToSystemPath(plat::FromSystemPath(c.system)), c.system) << c.system;
  }
}

}  // namespace
