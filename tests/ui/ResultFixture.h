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

// Hosts a ResultPage of 1008 x 561 in a window of the same size, with a controller rooted in a
// fresh temporary folder. A test calls Analysed to fill the controller with images, sets further
// controller values, and then calls Show, which sets the page up and lets pending events run.
// After that it reaches the controls through Panel and Item.
class ResultFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::ui::testing::StartApp());
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/result_page_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    m_ctl = std::make_unique<AppController>();
    m_ctl->SetupFolders(plat::FromSystemPath(m_root) + "\\");
    plat::ui::SetUiService(&m_ui);
    m_host.Create(nullptr, plat::ui::Rect{0, 0, 1008, 561}, plat::ui::kStyleVisible);
    m_page = std::make_unique<ResultPage>(*m_ctl);
    ASSERT_TRUE(m_page->CreateChild(&m_host));
    m_page->Move(0, 0, 1008, 561);
    m_page->Show(true);
  }
  void TearDown() override {
    // The page is a child of the host and was built on the controller, so it goes before both. The
    // folder is removed last.
    m_page.reset();
    m_host.Destroy();
    plat::ui::SetUiService(nullptr);
    m_ctl.reset();
    std::filesystem::remove_all(m_root);
  }

  // n analysed images of item `item` (planes, test images).
  void Analysed(int item, int n) {
    m_ctl->m_test_item = item;
    for (int i = 0; i < n; ++i) {
      phantom::PhantomRecipe recipe;
      recipe.columns = recipe.rows = 128;
      recipe.pixelSize = 2.0;
      recipe.instanceNumber = i + 1;
      recipe.noiseSigma = 5.0 + i;
      m_ctl->m_plane_images.AddPlaneImage(phantom::MakePlaneImage(recipe).release());
      m_images.push_back(std::make_unique<DicomImageInfo>());
      m_ctl->m_test_images.push_back(m_images.back().get());
    }
  }

  void Show() {
    m_page->SetupPage(true);
    plat::ui::testing::ProcessEvents();
  }

  ResultPanel& Panel() { return m_page->Panel(); }
  plat::ui::Control& Item(int id) {
    plat::ui::Control* c = Panel().GetItem(id);
    EXPECT_NE(c, nullptr) << id;
    return *c;
  }

  std::string m_root;
  std::unique_ptr<AppController> m_ctl;
  plat::ui::testing::ScriptedUi m_ui;
  plat::ui::Window m_host;
  std::unique_ptr<ResultPage> m_page;
  // Owns the images that m_test_images only points to.
  std::vector<std::unique_ptr<DicomImageInfo>> m_images;
};
