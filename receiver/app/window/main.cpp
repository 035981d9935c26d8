// Tidewell: the DICOM storage receiver behind its notification-area icon.
#include "receiver/app/window/TidewellApp.h"

int main(int argc, char** argv) {
  CTidewellApp app;
  return app.Run(argc, argv);
}
