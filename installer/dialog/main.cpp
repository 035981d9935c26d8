// Larkspan: the setup program. One modal dialog; the program ends with it.
#include "installer/dialog/SetupDlg.h"
#include "installer/setup/SetupEnvironment.h"
#include "platform/ui/app.h"

// The application object of the setup program.
class CSetupApp {
 public:
  // Runs the setup dialog and ends the program when it closes, whichever
  // way it closed.
  int InitInstance(int& argc, char** argv) {
    plat::ui::App app(argc, argv);
    larkspan::SystemSetupEnvironment env;
    larkspan::CSetupDlg dlg(env);
    dlg.DoModal();
    return 0;
  }
};

int main(int argc, char** argv) {
  CSetupApp theApp;
  return theApp.InitInstance(argc, argv);
}
