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
    m_root = templ;
    for (const char* f : {"bin", "Conf", "Data", "Help"}) std::filesystem::create_directories(m_root + "/" + f);
    plat::SetDebugOutputSink([this](std::string_view line) { m_log.emplace_back(line); });
    m_ui = std::make_unique<plat::ui::testing::ScriptedUi>();
    plat::ui::SetUiService(m_ui.get());
    m_ctl = std::make_unique<AppController>();
  }
  void TearDown() override {
    plat::ui::testing::ProcessEvents();
    m_ctl.reset();
    plat::ui::SetUiService(nullptr);
    m_ui.reset();
    plat::SetDebugOutputSink({});
    if (!m_root.empty()) std::filesystem::remove_all(m_root);
  }
  // The root in the program's form, with its trailing backslash.
  std::string WinRoot() const { return plat::FromSystemPath(m_root) + "\\"; }
  // Folders and settings as start-up makes them.
  void StartController() {
    m_ctl->SetupFolders(WinRoot());
    m_ctl->LoadConfig("Quintara.ini");
  }
  bool Logged(const std::string& part) const {
    for (const auto& l : m_log) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string ReadFile(const std::string& rel) const {
    std::ifstream in(m_root + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string m_root;
  std::vector<std::string> m_log;
  std::unique_ptr<plat::ui::testing::ScriptedUi> m_ui;
  std::unique_ptr<AppController> m_ctl;
};
