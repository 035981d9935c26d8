// The setup program's windows: the setup dialog (102) and the About box
// (100), on the window layer. The install work itself is in
// installer/setup; the dialog gathers the folders, runs it and ends.
#pragma once
#include <memory>
#include <string>

#include "installer/setup/SetupEnvironment.h"
#include "installer/setup/SetupSequence.h"
#include "platform/ui/dialog.h"

namespace larkspan {

// Control ids of dialog 102.
enum : int {
  kIdcInstallFolder = 1001,
  kIdcDataFolder = 1002,
  kIdcBrowseInstallFolder = 1003,
  kIdcBrowseDataFolder = 1004,
  kIdcInstall = 1005,
  kIdcShortcut = 1006,
  kIdcCancel = 2,
  kIdcAboutOk = 1,
  kIdmAboutBox = 16,  // the About item's command
};

// The browser's initialisation: with data given, the folder it names
// becomes the browser's selection (returns 0); any other event or no data
// returns -1 and selects nothing.
enum class BrowseEvent { kInitialized, kSelectionChanged };
int BrowseFolderCallback(BrowseEvent event, const std::string* data, std::string* selection);

class PictureWindow;

class CAboutDlg : public plat::ui::Dialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override;
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;

 private:
  std::unique_ptr<PictureWindow> m_icon;
};

class CSetupDlg : public plat::ui::Dialog {
 public:
  explicit CSetupDlg(ISetupEnvironment& env);
  ~CSetupDlg() override;

  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnClose() override { OnCancel(); }
  bool PreTranslateKey(const plat::ui::KeyMessage& key) override;
  void OnRButtonUp(unsigned flags, plat::ui::Point p) override;

  // Enter: nothing. Cancel, Escape and the close box ask first.
  void OnOK() {}
  void OnCancel();
  // Commands 16 to 31 open the About box.
  void OnSysCommand(unsigned id);
  void OnBnClickedBrowseInstallFolder();
  void OnBnClickedBrowseDataFolder();
  void OnBnClickedInstall();

  // Fields <-> controls: true takes the edits into the fields.
  void DoDataExchange(bool save);
  const SetupFields& Fields() const { return m_fields; }

 private:
  void Browse(std::string* field, const char* title);

  ISetupEnvironment& m_env;
  SetupFields m_fields;
  std::unique_ptr<PictureWindow> m_banner;
  std::unique_ptr<PictureWindow> m_separator;
};

}  // namespace larkspan
