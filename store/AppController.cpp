#include "store/AppController.h"

AppController& AppController::GetInstance() {
  // Function-local static: constructed on first use (thread-safe), destroyed
  // at program exit.
  static AppController instance;
  return instance;
}

AppController::AppController() = default;

AppController::~AppController() = default;
