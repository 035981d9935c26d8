// Starts the window layer once per test binary (offscreen unless told
// otherwise) and gives each test a top-level host window.
#pragma once
#include <gtest/gtest.h>

#include "platform/ui/testing/ui_testing.h"
#include "platform/ui/window.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!plat::ui::testing::StartApp()) GTEST_SKIP() << "no font";
  }
  void TearDown() override { plat::ui::testing::ProcessEvents(); }
};
