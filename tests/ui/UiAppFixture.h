// A fresh controller over a temporary installed tree (bin, Conf, Data,
// Help), the window layer started offscreen, scripted answers for every
// prompt and the trace lines captured.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/debug_output.h"
#include "platform/sys/path_boundary.h"
#include "platform/ui/service.h"
#include "platform/ui/testing/ui_testing.h"
#include "store/AppController.h"

class UiAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!plat::ui::testing::StartApp()) GTEST_SKIP() << "no font";
    char templ[] = "/tmp/quintara-ui-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    for (const char* f : {"bin", "Conf", "Data", "Help"}) std::filesystem::create_directories(root_ + "/" + f);
    plat::SetDebugOutputSink([this](std::string_view line) { log_.emplace_back(line); });
    ui_ = std::make_unique<plat::ui::testing::ScriptedUi>();
    plat::ui::SetUiService(ui_.get());
    ctl_ = std::make_unique<AppController>();
  }
  void TearDown() override {
    plat::ui::testing::ProcessEvents();
    ctl_.reset();
    plat::ui::SetUiService(nullptr);
    ui_.reset();
    plat::SetDebugOutputSink({});
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  // The root in the program's form, with its trailing backslash.
  std::string WinRoot() const { return plat::FromSystemPath(root_) + "\\"; }
  // Folders and settings as start-up makes them.
  void StartController() {
    ctl_->SetupFolders(WinRoot());
    ctl_->LoadConfig("Quintara.ini");
  }
  bool Logged(const std::string& part) const {
    for (const auto& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string ReadFile(const std::string& rel) const {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  std::vector<std::string> log_;
  std::unique_ptr<plat::ui::testing::ScriptedUi> ui_;
  std::unique_ptr<AppController> ctl_;
};
