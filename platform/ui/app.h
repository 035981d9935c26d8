// The window layer's application object: starts the toolkit, then pins
// LC_NUMERIC to "C" (numbers are always written and read in the C locale),
// loads the toolkit's Japanese translation, makes IPAPGothic the font of every
// window and makes the UI service's message box the one plat::MessageBox
// shows.
#pragma once
#include <memory>
#include <string>

namespace plat::ui {

class App {
 public:
  App(int& argc, char** argv);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop until Quit.
  int Run();
  // Whether closing the last shown window ends Run as well (so it does at
  // first). A program that lives behind its notification-area icon with
  // every window hidden turns it off: closing one of its dialogs is no end.
  static void SetQuitOnLastWindowClosed(bool on);
  static void Quit(int code = 0);
  // Handles every pending event, posted messages included.
  static void ProcessEvents();
  static bool Exists();
  // The face a proportional template font is shown in, and the one of the
  // fixed-pitch "MS Gothic" (both in the package fonts-ipafont-gothic).
  static const char* FontFace() { return "IPAPGothic"; }
  static const char* FixedFontFace() { return "IPAGothic"; }
  // Both faces are installed.
  static bool FontInstalled();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace plat::ui
