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
  int m_port_at_opening = 0;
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
  int Result() const { return m_result; }
  bool VisibleFlag() const { return m_visible; }
  tidewell::StorageService& Service() { return *m_service; }
  plat::ui::PopupMenu& Menu() { return m_menu; }
  plat::ui::TrayIcon& Tray() { return m_tray; }
  CAutoResize& Resizer() { return m_resize; }
  const std::u16string& LogText() const { return m_log_text; }

  // Test hooks: the program file, the process starter, the log limit.
  void SetModuleFileForTesting(const std::u16string& folder, const std::u16string& name);
  void SetProcessStarterForTesting(ProcessStarter starter) { m_starter = std::move(starter); }
  void SetLogLimitForTesting(size_t characters) { m_log_limit = characters; }
  // Whether the next text starts a line (process-wide, as the log is).
  static void ResetLineStartForTesting();

 private:
  void End(int result);
  void TakeServiceEvents();

  plat::EventQueue m_queue;
  std::unique_ptr<tidewell::StorageService> m_service;
  std::unique_ptr<plat::ui::FdWatch> m_watch;
  plat::ui::TrayIcon m_tray;
  plat::ui::PopupMenu m_menu;
  CAutoResize m_resize;
  ProcessStarter m_starter = StartProcess;
  std::u16string m_module_folder;
  std::u16string m_module_name;
  std::u16string m_log_text;
  size_t m_log_limit = 1024 * 1024;
  bool m_visible = false;
  bool m_in_service = false;
  bool m_destroyed = false;
  int m_result = 0;
};
