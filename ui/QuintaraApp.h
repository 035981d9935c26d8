// The program Quintara: one running instance, the folders, settings and
// database through the controller, the main dialog run modally, and at the
// end the receiver's processes ended.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "platform/gfx/surface.h"
#include "platform/sys/process.h"
#include "platform/ui/dialog.h"

class AppController;

// What start-up derives from the program file (Windows form): the settings
// file name (the file name up to its last ".", or all of it, then ".ini")
// and the root (the program folder's parent with a trailing backslash;
// empty when the program folder holds no backslash).
struct StartupPaths {
  std::string ini_name;
  std::string root;
};
StartupPaths DeriveStartupPaths(const std::string& programPath);

// The About picture (resource 144) compiled into the program.
extern const unsigned char kAboutPng[];
extern const size_t kAboutPngSize;

class CAboutDlg : public plat::ui::Dialog {
 public:
  // png: the picture's bytes (the compiled-in one unless a test gives others).
  CAboutDlg(const void* png = kAboutPng, size_t size = kAboutPngSize);
  ~CAboutDlg() override;
  bool OnInitDialog() override;
  void OnPaint(plat::ui::Painter& painter) override;
  void OnCommand(int id, int code) override;
  // The picture, or null with the reason shown in a message box.
  std::unique_ptr<plat::gfx::Surface> LoadPngResource();
  const plat::gfx::Surface* Picture() const { return m_picture.get(); }

 private:
  const void* m_png;
  size_t m_size;
  // Loaded once: a picture that cannot be read is reported once, not at
  // every paint.
  std::unique_ptr<plat::gfx::Surface> m_picture;
};

class CQuintaraApp {
 public:
  explicit CQuintaraApp(AppController& controller);
  ~CQuintaraApp();

  // The whole program: the window layer, InitInstance, ExitInstance. The
  // exit status: 0, or 1 when another instance was running or the folder
  // settings were refused.
  int Run(int& argc, char** argv);

  // Start-up and the main dialog (modal); false once the dialog has ended or
  // start-up was refused.
  bool InitInstance();
  bool InitPaths();
  int ExitInstance();

  bool m_second_instance = false;
  // The data folder and the received-files folder were nested: refused,
  // nothing loaded or changed.
  bool m_refused_folders = false;
  plat::InstanceLock m_running_mutex;
  // Where the receiver's processes are looked for (tests name another tree).
  std::string m_proc_root = "/proc";
  // The program file; empty: this process's own.
  std::string m_program_path;
  // Set by tests: the main dialog is not run.
  bool m_skip_dialog = false;

 private:
  AppController& m_ctl;
  struct Services;
  std::unique_ptr<Services> m_services;
};
