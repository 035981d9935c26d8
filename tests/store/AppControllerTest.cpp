#include <gtest/gtest.h>

#include "store/AppController.h"

TEST(AppControllerTest, OneInstanceWhoseAnonymousSettingTestsCanSet) {
  AppController& a = AppController::GetInstance();
  AppController& b = AppController::GetInstance();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.m_config.m_anonymous, 0);  // default until the settings file says otherwise
  a.m_config.m_anonymous = 1;
  EXPECT_EQ(AppController::GetInstance().m_config.m_anonymous, 1);
  a.m_config.m_anonymous = 0;
  EXPECT_NE(&a.m_study_db, &a.m_worklist);
  EXPECT_EQ(a.m_study_db.GetDicomStudyInfoCount(), 0);
  EXPECT_EQ(a.m_raw_images.GetCount(), 0);
}
