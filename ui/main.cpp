// Quintara: the main application.
#include "store/AppController.h"
#include "ui/QuintaraApp.h"

int main(int argc, char** argv) {
  CQuintaraApp theApp(AppController::GetInstance());
  return theApp.Run(argc, argv);
}
