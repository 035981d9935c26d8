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
}
