// The receiver's main dialog: hidden behind its notification-area icon, it
// owns the storage service and shows its screen lines in the on-screen log
// (edit 1003), the port (edit 1000) and the maintenance-log switch (check
// box 1004). The service's events are taken on this thread whenever the
// queue's descriptor is readable, also while a message box, the settings
// dialog or the popup menu runs.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/event_queue.h"
#include "platform/ui/dialog.h"
#include "platform/ui/shell.h"
#include "receiver/app/StorageService.h"
#include "receiver/app/window/AutoResize.h"

enum : int {
  kIdcPort = 1000,
  kIdcLog = 1003,
  kIdcMaintenance = 1004,
  kIdMenuShow = 32773,
  kIdMenuExit = 32774,
  kIdMenuSettings = 32775,
  kTimerTerminate = 1,
  kTimerService = 2,
};
constexpr unsigned kWmTrayNotify = plat::ui::kWmApp + 1002;

// Starts the program file with its arguments in a folder; false when it
// could not be started. Tests replace it.
using ProcessStarter =
    std::function<bool(const std::string& program, const std::vector<std::string>& args, const std::string& folder)>;
bool StartProcess(const std::string& program, const std::vector<std::string>& args, const std::string& folder);

// The folder of the program file (/proc/self/exe) with a trailing backslash,
// in the Windows form; the current folder when it cannot be read.
std::u16string GetModuleFolder();

class CSettingsDlg : public plat::ui::Dialog {
 public:
  CSettingsDlg();
  int port = 0;
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnBnClickedOk();

 private:
  int portAtOpening_ = 0;
};

class CAboutDlg : public plat::ui::Dialog {
 public:
  CAboutDlg();
  void OnCommand(int id, int code) override;
};

class CTidewellDlg : public plat::ui::Dialog, public tidewell::ServiceView {
 public:
  CTidewellDlg();
  ~CTidewellDlg() override;

  bool OnInitDialog() override;
  void OnDestroy() override;
  void OnClose() override {}  // the close box and Alt+F4 do nothing
  void OnSize(int type, int cx, int cy) override;
  void OnTimer(unsigned id) override;
  void OnCommand(int id, int code) override;
  void OnMessage(unsigned msg, uintptr_t wparam, intptr_t lparam) override;
  bool PreTranslateKey(const plat::ui::KeyMessage& key) override;

  // ServiceView.
  void AppendLog(std::u16string_view text) override;
  std::u16string GetPortText() override;
  void SetPortText(std::u16string_view text) override;
  void SetMaintenanceCheck(bool checked) override;

  void StartReceiver();
  void StopReceiver();
  void OnTrayNotify(intptr_t mouseMessage);
  void OnMenuShow();
  void OnMenuSettings();
  void OnMenuExit();
  void OnBnClickedCancel();
  void OnBnClickedMaintenanceLog();
  void OnSysCommand(unsigned id);
  std::vector<std::u16string> GetFileList(const std::u16string& folder);

  // How the dialog ended: 1 (IDOK) or 2 (IDCANCEL); 0 while it runs.
  int Result() const { return result_; }
  bool VisibleFlag() const { return visible_; }
  tidewell::StorageService& Service() { return *service_; }
  plat::ui::PopupMenu& Menu() { return menu_; }
  plat::ui::TrayIcon& Tray() { return tray_; }
  CAutoResize& Resizer() { return resize_; }
  const std::u16string& LogText() const { return logText_; }

  // Test hooks: the program file, the process starter, the log limit.
  void SetModuleFileForTesting(const std::u16string& folder, const std::u16string& name);
  void SetProcessStarterForTesting(ProcessStarter starter) { starter_ = std::move(starter); }
  void SetLogLimitForTesting(size_t characters) { logLimit_ = characters; }
  // Whether the next text starts a line (process-wide, as the log is).
  static void ResetLineStartForTesting();

 private:
  void End(int result);
  void TakeServiceEvents();

  plat::EventQueue queue_;
  std::unique_ptr<tidewell::StorageService> service_;
  std::unique_ptr<plat::ui::FdWatch> watch_;
  plat::ui::TrayIcon tray_;
  plat::ui::PopupMenu menu_;
  CAutoResize resize_;
  ProcessStarter starter_ = StartProcess;
  std::u16string moduleFolder_;
  std::u16string moduleName_;
  std::u16string logText_;
  size_t logLimit_ = 1024 * 1024;
  bool visible_ = false;
  bool inService_ = false;
  bool destroyed_ = false;
  int result_ = 0;
};
