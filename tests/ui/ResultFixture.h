// A result page on a fresh controller inside a top-level host window,
// offscreen, with scripted prompts; the data folder is a temporary tree.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/PlaneImage.h"
#include "dicom/tree/DicomImageInfo.h"
#include "platform/sys/path_boundary.h"
#include "platform/ui/testing/ui_testing.h"
#include "store/AppController.h"
#include "tests/support/Phantom.h"
#include "ui/ResultPage.h"

class ResultFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::ui::testing::StartApp());
    char tmpl[] = "/tmp/result_page_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ctl_ = std::make_unique<AppController>();
    ctl_->SetupFolders(plat::FromSystemPath(root_) + "\\");
    plat::ui::SetUiService(&ui_);
    host_.Create(nullptr, plat::ui::Rect{0, 0, 1008, 561}, plat::ui::kStyleVisible);
    page_ = std::make_unique<ResultPage>(*ctl_);
    ASSERT_TRUE(page_->CreateChild(&host_));
    page_->Move(0, 0, 1008, 561);
    page_->Show(true);
  }
  void TearDown() override {
    page_.reset();
    host_.Destroy();
    plat::ui::SetUiService(nullptr);
    ctl_.reset();
    std::filesystem::remove_all(root_);
  }

  // n analysed images of item `item` (planes, test images).
  void Analysed(int item, int n) {
    ctl_->m_test_item = item;
    for (int i = 0; i < n; ++i) {
      phantom::PhantomRecipe recipe;
      recipe.columns = recipe.rows = 128;
      recipe.pixelSize = 2.0;
      recipe.instanceNumber = i + 1;
      recipe.noiseSigma = 5.0 + i;
      ctl_->m_plane_images.AddPlaneImage(phantom::MakePlaneImage(recipe).release());
      images_.push_back(std::make_unique<DicomImageInfo>());
      ctl_->m_test_images.push_back(images_.back().get());
    }
  }

  void Show() {
    page_->SetupPage(true);
    plat::ui::testing::ProcessEvents();
  }

  ResultPanel& Panel() { return page_->Panel(); }
  plat::ui::Control& Item(int id) {
    plat::ui::Control* c = Panel().GetItem(id);
    EXPECT_NE(c, nullptr) << id;
    return *c;
  }

  std::string root_;
  std::unique_ptr<AppController> ctl_;
  plat::ui::testing::ScriptedUi ui_;
  plat::ui::Window host_;
  std::unique_ptr<ResultPage> page_;
  std::vector<std::unique_ptr<DicomImageInfo>> images_;
};
