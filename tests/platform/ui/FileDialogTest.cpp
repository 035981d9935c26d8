// The real open-file dialog of the service (the toolkit's widgets,
// offscreen), driven as a user would: what it lists, what its filter box
// and name field show, what it answers for a typed name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "platform/ui/service.h"
#include "platform/ui/testing/ui_testing.h"
#include "tests/support/TempTree.h"

using namespace plat::ui;
namespace t = plat::ui::testing;

namespace {

bool RunOpenDialog(const FileDialogRequest& request, const std::string& typed, t::FileDialogSight* seen,
                   std::vector<std::string>* paths) {
  t::AnswerNextFileDialog(4, typed, seen);
  return RealUi().OpenFiles(request, paths);
}

}  // namespace

// The image-add dialog's request: "All Files(*.*)" lists names without a
// dot too, each filter text shows once, the initial name stands in the
// name field and is found whatever its case on the disk; a name typed
// without its extension is found with the default one.
TEST_F(UiTest, TheOpenDialogTakesTheSystemsMeanings) {
  TempTree tree;
  for (const char* f : {"IM0001", "DICOMDIR", "a.dcm", "b.txt"}) tree.File(f);
  FileDialogRequest r;
  r.title = "ファイルを選択";
  r.folder = tree.Win();
  r.file_name = "dicomdir";
  r.default_ext = "*";
  r.filter = "All Files(*.*)|*.*|DICOMDIR|dicomdir|DICOM Files(*.dcm)|*.dcm||";

  t::FileDialogSight seen;
  std::vector<std::string> paths;
  EXPECT_TRUE(RunOpenDialog(r, "", &seen, &paths));
  std::sort(seen.listed.begin(), seen.listed.end());
  EXPECT_EQ(seen.listed, (std::vector<std::string>{"DICOMDIR", "IM0001", "a.dcm", "b.txt"}));
  EXPECT_EQ(seen.filters, (std::vector<std::string>{"All Files(*.*)", "DICOMDIR", "DICOM Files(*.dcm)"}));
  EXPECT_EQ(seen.name, "dicomdir");
  EXPECT_EQ(paths, std::vector<std::string>{tree.Win("DICOMDIR")}) << "the initial name, found case-blind";

  struct Case {
    const char* ext;
    const char* typed;
    std::vector<std::string> want;  // empty: refused
  } cases[] = {
      {"*", "IM0001", {"IM0001"}},
      {"dcm", "a", {"a.dcm"}},
      {"dcm", "IM0001", {"IM0001"}},
      {"*", "a", {}},
      {"", "im0001", {"IM0001"}},
      {"", "\"IM0001\" \"a.dcm\"", {"IM0001", "a.dcm"}},
  };
  for (const Case& c : cases) {
    r.default_ext = c.ext;
    t::FileDialogSight s;
    std::vector<std::string> got;
    const bool ok = RunOpenDialog(r, c.typed, &s, &got);
    std::vector<std::string> want;
    for (const std::string& n : c.want) want.push_back(tree.Win(n));
    EXPECT_EQ(ok, !want.empty()) << c.typed;
    if (ok) EXPECT_EQ(got, want) << c.typed;
  }
}
