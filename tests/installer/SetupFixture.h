// What the installer tests share: a temporary tree, packages made with gcab,
// a scripted environment, and message boxes answered from a script that
// fails the test on any box it does not expect.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "installer/setup/SetupSequence.h"
#include "platform/sys/codepage.h"
#include "platform/sys/file_system.h"
#include "platform/sys/message_box.h"
#include "platform/sys/system_info.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/CabinetWriter.h"

namespace setuptest {

// The exact texts, written here once more so that a changed text in the
// program fails the tests.
inline const std::string kCreate = "インストールフォルダが存在しません。\n作成しますか？";
inline const std::string kExisting = "インストールフォルダが存在します。\nインストールしてよろしいですか？";
inline const std::string kFailed = "インストール中に異常が発生しました。\nインストールを中止します。";
inline const std::string kDone = "インストールが終了しました。";
inline const std::string kNoShortcut = "Quintaraのショートカットが作成できませんでした。\n手動で作成してください。";
// The folder goes into the text byte for byte, so a test must pass it in the spelling the program
// shows in the box.
inline std::string Installed(const std::string& folder) {
  return "インストールフォルダには[Quintara]が既にインストールされています。\nデータフォルダは既存の設定[" + folder +
         "]を使用します。";
}

// One step of the script: text and type are compared with the box that comes, and answer is handed
// back to the code that opened it.
struct ExpectedBox {
  std::string text;
  unsigned type;
  int answer;
};

// The handler captures this, so the object must stay at its address while boxes can come; the
// destructor takes the handler out before the script and the list of shown texts are gone.
class ScriptedBoxes {
 public:
  ScriptedBoxes() {
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned type) -> int {
      m_shown.push_back(text);
      // ADD_FAILURE does not end the test, so the caller still needs an answer. Cancel is returned
      // and the sequence runs on to its end instead of waiting for a user.
      if (m_script.empty()) {
        ADD_FAILURE() << "unexpected message box: " << plat::Cp932ToUtf8(text);
        return plat::kIdCancel;
      }
      // The step is taken off before the comparisons, so a wrong text or type uses up its own step
      // and the next box is still compared with the step meant for it.
      ExpectedBox e = m_script.front();
      m_script.pop_front();
      EXPECT_EQ(plat::Cp932ToUtf8(text), plat::Cp932ToUtf8(e.text));
      EXPECT_EQ(type, e.type) << plat::Cp932ToUtf8(text);
      return e.answer;
    });
  }
  ~ScriptedBoxes() { plat::SetMessageBoxHandler(nullptr); }

  // Steps are used up in the order of these calls. The default answer is OK, so a yes/no question
  // needs kIdYes or kIdNo given here.
  void Expect(const std::string& text, unsigned type, int answer = plat::kIdOk) {
    m_script.push_back({text, type, answer});
  }
  // Checks that every expected box came, and forgets what was shown.
  void Verify() {
    EXPECT_TRUE(m_script.empty()) << m_script.size() << " expected box(es) not shown, first: "
                                 << (m_script.empty() ? "" : plat::Cp932ToUtf8(m_script.front().text));
    // A test may call Verify() between two runs. Without this clear, SetupTest::TearDown would
    // report the same leftover steps again.
    m_script.clear();
    m_shown.clear();
  }
  const std::vector<std::string>& Shown() const { return m_shown; }

 private:
  std::deque<ExpectedBox> m_script;
  std::vector<std::string> m_shown;
};

// Answers come straight from the public fields, so a test changes a field and the next run sees
// it. The defaults are version 6.1, AMD64 and an empty process list.
class FakeEnvironment : public larkspan::ISetupEnvironment {
 public:
  bool snapshot = true;
  std::vector<std::string> processes;
  uint32_t major = 6, minor = 1;
  uint16_t architecture = plat::kProcessorArchitectureAmd64;
  std::string home;
  std::string desktop;  // Windows form; made when missing
  std::string package;  // Windows form

  // The list is filled even when snapshot is false, so the return value alone tells failure from a
  // table without processes.
  bool ListProcessNames(std::vector<std::string>* names) override {
    *names = processes;
    return snapshot;
  }
  void GetSystemVersion(uint32_t* ma, uint32_t* mi) override {
    *ma = major;
    *mi = minor;
  }
  uint16_t GetNativeProcessorArchitecture() override { return architecture; }
  std::string GetHomeFolder() override { return home; }
  // The kind is asked twice on purpose: a missing folder is made first, then the result is
  // checked. If a plain file stands at that path, nothing is made, the second check returns false
  // and *folder stays as it was.
  bool GetDesktopFolder(std::string* folder) override {
    if (plat::GetEntryKind(desktop) == plat::EntryKind::kNone) plat::CreateFolderTree(desktop);
    if (plat::GetEntryKind(desktop) != plat::EntryKind::kFolder) return false;
    *folder = desktop;
    return true;
  }
  std::string GetPackagePath() override { return package; }
};

// The package's members as the build lays them out, in small.
inline const std::string kBat = "#!/bin/sh\nexec \"$(dirname \"$0\")/Quintara\"\n";
inline const std::string kTidewellTemplate = "[Receive]\r\nPortNo=11112\r\nDiskLimitSize=10\r\n";

class SetupTest : public ::testing::Test {
 protected:
  TempTree t;
  ScriptedBoxes boxes;
  FakeEnvironment env;

  void SetUp() override {
    env.home = t.Win("home");
    // Just the path is set. The folder itself is not made here but by the first GetDesktopFolder()
    // call that finds it missing.
    env.desktop = t.Win("home\\Desktop");
    env.package = t.Win("media\\Quintara.package");
    t.Folder("home");
    // Must come before MakePackage(), because gcab writes the package into this folder.
    t.Folder("media");
    MakePackage("media\\Quintara.package");
  }
  void TearDown() override { boxes.Verify(); }

  // A package of the given members (name, content) made with gcab.
  void MakePackageOf(const std::string& rel, const std::vector<std::pair<std::string, std::string>>& members) {
    // A fresh stage folder per call keeps the members of two packages apart: SetUp uses stage-0,
    // and a package made by the test itself starts at stage-1.
    const std::string stage = "stage-" + std::to_string(m_stage_count++);
    t.Folder(stage);
    std::vector<std::string> files;
    for (const auto& [name, content] : members) {
      t.File(stage + "\\" + name, content);
      files.push_back(t.Sys(stage + "\\" + name));
    }
    // ASSERT_EQ leaves just this helper. A gcab failure is recorded, but the test that called it
    // goes on.
    ASSERT_EQ(cabtest::RunGcab(t.Sys(rel), files), 0);
  }
  void MakePackage(const std::string& rel, bool withHelp = true) {
    // "\x7F" stands as a literal of its own because a hex escape takes all hex digits that follow:
    // in "\x7FELF" the E would become part of the number.
    std::vector<std::pair<std::string, std::string>> m = {
        {"Quintara", "\x7F" "ELF main program"},
        {"Tidewell", "\x7F" "ELF receiver"},
        {"Quintara.bat", kBat},
        {"Quintara.ico", "icon"},
        {"Saltmere.ini", "[Implementation]\r\n*/V\r\n"},
        {"Tidewell.ini", kTidewellTemplate},
    };
    if (withHelp) m.push_back({"Help.pdf", "%PDF-1.4 guide"});
    MakePackageOf(rel, m);
  }

  larkspan::SetupFields Fields(const std::string& install, const std::string& data) {
    larkspan::SetupFields f;
    f.installFolder = install;
    f.dataFolder = data;
    return f;
  }
  larkspan::InstallResult Run(const larkspan::SetupFields& f) { return larkspan::RunInstallSequence(env, f); }

 private:
  int m_stage_count = 0;
};

}  // namespace setuptest
