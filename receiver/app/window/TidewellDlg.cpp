/*
 * Runs the receiver's main window with its tray icon and menu, the settings and About boxes, and
 * the start of a replacement process. The queue's descriptor wakes TakeServiceEvents, which lets
 * the service handle its events, and the service reaches the screen through AppendLog and the
 * other view methods. Two timers drive the service and look for the file that asks the program to
 * end. The ways out go through End, which only quits the message loop; OnDestroy then stops the
 * timers, the watch and the service.
 */
#include "receiver/app/window/TidewellDlg.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "platform/sys/codepage.h"
#include "platform/sys/file_system.h"
#include "platform/sys/message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/service.h"
#include "receiver/app/FileHelpers.h"
#include "receiver/app/ReceiveConfig.h"

namespace {

using plat::ui::ControlKind;
using plat::ui::ControlTemplate;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

std::string P(std::u16string_view text) { return plat::ui::ToProgramText(std::u16string(text)); }

// x, y, width, height as the tables give them.
Rect Du(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }

// Places are left, top, width and height, which Du turns into edges: the log at 7 with width 306
// ends at 313, leaving 7 of the 320 on the right as on the left. The ids must match those in
// CTidewellDlg::OnCommand and the GetItem calls; the label has -1 because nothing looks it up.
DialogTemplate MainTemplate() {
  DialogTemplate t;
  t.width = 320;
  t.height = 200;
  t.caption = "Tidewell";
  t.font_face = "MS UI Gothic";
  t.font_points = 9;
  t.style = plat::ui::kDialogCaption | plat::ui::kDialogResizable | plat::ui::kDialogHidden;
  t.controls = {
      {2, ControlKind::Button, P(u"キャンセル"), Du(263, 10, 50, 14), 0},
      // The label and the check box have the room their texts take in the
      // stand-in font, whose letters are wider than those they were laid
      // out for: the label starts at the log's left edge, the box is wider.
      {-1, ControlKind::Static, "PortNo.", Du(7, 13, 28, 8), 0},
      {kIdcPort, ControlKind::Edit, "", Du(36, 10, 40, 14), plat::ui::kCtlReadOnly | plat::ui::kCtlBorder},
      {kIdcMaintenance, ControlKind::CheckBox, P(u"メンテナンスログ表示"), Du(92, 13, 85, 10), 0},
      {kIdcLog, ControlKind::Edit, "", Du(7, 33, 306, 160),
       plat::ui::kCtlMultiLine | plat::ui::kCtlReadOnly | plat::ui::kCtlBorder},
  };
  return t;
}

// Ids 1 and 2 are the ones CSettingsDlg::OnCommand tests for. The port field shares its id with
// the main dialog's, which does no harm as each dialog looks up its own controls.
DialogTemplate SettingsTemplate() {
  DialogTemplate t;
  t.width = 211;
  t.height = 62;
  t.caption = P(u"設定");
  t.font_face = "MS Shell Dlg";
  t.font_points = 8;
  t.style = plat::ui::kDialogCaption;
  t.controls = {
      {1, ControlKind::DefButton, "OK", Du(100, 41, 50, 14), 0},
      {2, ControlKind::Button, P(u"キャンセル"), Du(154, 41, 50, 14), 0},
      {-1, ControlKind::Static, "PortNo.", Du(11, 14, 27, 8), 0},  // one unit more for the stand-in font
      {kIdcPort, ControlKind::Edit, "", Du(46, 11, 40, 14), plat::ui::kCtlBorder},
  };
  return t;
}

DialogTemplate AboutTemplate() {
  DialogTemplate t;
  t.width = 170;
  t.height = 62;
  t.caption = P(u"バージョン情報 Tidewell");
  t.style = plat::ui::kDialogCaption | plat::ui::kDialogAboutBox;
  t.controls = {
      {-1, ControlKind::Static, "Tidewell, Version 1.0", Du(42, 14, 114, 8), 0},
      {1, ControlKind::DefButton, "OK", Du(113, 41, 50, 14), 0},
  };
  return t;
}

// Decimal value of a text as the dialog's integer exchange reads it: digits
// after an optional sign; anything else gives 0. Large values saturate.
long long DecimalOf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    // Stops growing once twelve digits are reached, so v cannot overflow however long the text is;
    // further digits are still consumed, so the text counts as a number and keeps a value far
    // above any port.
    if (v < 100000000000LL) v = v * 10 + (text[i] - '0');
  }
  // The whole text must have been used: "8080" gives 8080, while "80a", "8080 " with a space after
  // it, a lone sign and an empty text give 0.
  if (!any || i != text.size()) return 0;
  return negative ? -v : v;
}

// The receiver's icon: a dark teal square with a white "T" (a tide gauge).
plat::ui::IconPicture Icon() {
  plat::ui::IconPicture p{16, 16, std::vector<uint32_t>(256, 0xFF14606Cu)};
  // Pixels lie row by row, so x, y is at y * 16 + x. The bar takes rows 3 and 4 from column 3 to
  // 12; the stem below takes columns 7 and 8 down to row 12.
  for (int x = 3; x < 13; ++x) p.argb[static_cast<size_t>(3 * 16 + x)] = p.argb[static_cast<size_t>(4 * 16 + x)] = 0xFFFFFFFFu;
  for (int y = 5; y < 13; ++y) p.argb[static_cast<size_t>(y * 16 + 7)] = p.argb[static_cast<size_t>(y * 16 + 8)] = 0xFFFFFFFFu;
  return p;
}

// True when the next text appended to the log begins a new line and so needs a time stamp. It
// belongs to the process, not to a dialog object, hence the reset for tests.
bool g_lineStart = true;

}  // namespace

bool StartProcess(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
  // Built before the fork, because a child forked from a process with several threads should not
  // allocate memory before exec. The pointers borrow from program and args, which outlive the
  // call, and execv needs the null at the end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Started through an intermediate child that exits at once, so the new
  // program is no child of this one (which is about to end) and no zombie
  // is left behind.
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (fork() == 0) {
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
      execv(argv[0], argv.data());
      // _exit rather than exit: the child must not run the parent's exit handlers or flush its
      // copied output buffers.
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  // Reaps the intermediate child. This takes only a moment, since that child does not wait for the
  // program it started.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::u16string GetModuleFolder() {
  char buffer[PATH_MAX];
  // readlink writes no terminating null, so the text is taken by the length it returns.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path;
  if (n > 0) {
    path.assign(buffer, static_cast<size_t>(n));
    // Cuts off the file name: "/opt/tidewell/receiver" becomes "/opt/tidewell", and the backslash
    // is added after the conversion.
    path = path.substr(0, path.find_last_of('/'));
  } else if (getcwd(buffer, sizeof buffer) != nullptr) {
    path = buffer;
  }
  return tidewell::WindowsPathOf(path) + u"\\";
}

// ---------------------------------------------------------------- settings

CSettingsDlg::CSettingsDlg() : Dialog(SettingsTemplate()) {}

bool CSettingsDlg::OnInitDialog() {
  // The caller sets port before DoModal; the value is kept so that OK can tell whether it was
  // changed.
  m_port_at_opening = port;
  char text[16];
  // The longest int takes 11 characters with its sign, so 16 leave room for the null.
  std::snprintf(text, sizeof text, "%d", port);
  GetItem(kIdcPort)->SetText(text);
  return true;
}

void CSettingsDlg::OnCommand(int id, int code) {
  if (code != plat::ui::kBnClicked) return;
  if (id == 1) OnBnClickedOk();
  if (id == 2) EndDialog(2);
}

void CSettingsDlg::OnBnClickedOk() {
  const long long value = DecimalOf(GetItem(kIdcPort)->GetText());
  // Only a port that can be listened on is taken: 70000 would bind 4464.
  if (value < 1 || value > 65535) {
    plat::ui::Ui().MessageBox(this, P(u"ポート番号は1～65535の範囲で入力して下さい。"), "Tidewell",
                              plat::kMbOk | plat::kMbIconWarning);
    return;
  }
  // An unchanged port closes the dialog without a question. After No the dialog stays open with
  // port already holding the new number; that does no harm, as the caller reads it only when the
  // result is 1.
  port = static_cast<int>(value);
  if (port == m_port_at_opening ||
      plat::ui::Ui().MessageBox(this, P(u"プログラムを再起動します。\nよろしいですか？"), "Tidewell",
                                plat::kMbYesNo | plat::kMbIconWarning) != plat::kIdNo) {
    EndDialog(1);
  }
}

CAboutDlg::CAboutDlg() : Dialog(AboutTemplate()) {}

void CAboutDlg::OnCommand(int id, int code) {
  if (id == 1 && code == plat::ui::kBnClicked) EndDialog(1);
}

// ---------------------------------------------------------------- main dialog

CTidewellDlg::CTidewellDlg()
    : Dialog(MainTemplate()),
      m_menu(P(u"ポップアップメニュー"),
            {{kIdMenuShow, P(u"画面表示")}, {kIdMenuSettings, P(u"設定")}, {kIdMenuExit, P(u"終了")}}) {
  // The service keeps working with m_queue, which is declared before it and is therefore destroyed
  // after it.
  m_service = std::make_unique<tidewell::StorageService>(*this, m_queue);
  m_module_folder = GetModuleFolder();
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  m_module_name = n > 0 ? tidewell::FileNameOf(tidewell::WindowsPathOf(std::string(buffer, static_cast<size_t>(n))))
                      : u"Tidewell";
}

CTidewellDlg::~CTidewellDlg() {
  if (!m_destroyed && Exists()) Destroy();
  // The watch goes before the service, because its callback uses the service.
  m_watch.reset();
  m_service.reset();
  // The icon goes last, after everything it stood for.
  m_tray.Remove();
}

void CTidewellDlg::SetModuleFileForTesting(const std::u16string& folder, const std::u16string& name) {
  m_module_folder = folder;
  m_module_name = name;
}

void CTidewellDlg::ResetLineStartForTesting() { g_lineStart = true; }

bool CTidewellDlg::OnInitDialog() {
  // 0x0A ties the right and bottom edges to the parent's while left and top stay, so the log grows
  // with the window.
  m_resize.AddControl(GetItem(kIdcLog), 0x0A);
  // 0x32 ties the right edge and keeps width and height, so the button moves sideways with the
  // window's right side and never stretches.
  m_resize.AddControl(GetItem(2), 0x32);
  m_tray.Add(*this, kWmTrayNotify, 0, Icon(), "Tidewell");
  // Set up before the receiver starts, so that events posted from then on find a reader.
  m_watch = std::make_unique<plat::ui::FdWatch>(m_queue.Fd(), [this] { TakeServiceEvents(); });
  m_visible = false;
  Show(false);
  StartReceiver();
  return true;
}

void CTidewellDlg::TakeServiceEvents() {
  // Never inside another of the service's handlers; the descriptor stays
  // readable, so what waits is taken at the next turn of the loop.
  if (m_in_service || m_destroyed || !m_service) return;
  m_in_service = true;
  m_service->PumpEvents();
  m_in_service = false;
}

void CTidewellDlg::StartReceiver() {
  m_service->StartReceiver(m_module_folder, m_module_name);
  const char* tick = std::getenv("TIDEWELL_TICK_MS");
  // A missing variable, a text without a leading number, 0 and negative values all end in the
  // default of 5000 ms.
  long ms = tick != nullptr ? std::strtol(tick, nullptr, 10) : 0;
  SetTimer(kTimerTerminate, ms > 0 ? static_cast<unsigned>(ms) : 5000);
  SetTimer(kTimerService, 1000);
}

void CTidewellDlg::StopReceiver() { m_service->StopReceiver(); }

void CTidewellDlg::OnDestroy() {
  if (m_destroyed) return;
  // Set before anything is stopped: a second call returns at once, and TakeServiceEvents no longer
  // enters a service that is shutting down.
  m_destroyed = true;
  KillTimer(kTimerTerminate);
  KillTimer(kTimerService);
  m_watch.reset();
  if (m_service) m_service->Shutdown();
}

// Only records the result and asks the loop to quit. The window and the service stay alive until
// the dialog is destroyed after the loop, so callers may still finish their own work after this
// call.
void CTidewellDlg::End(int result) {
  m_result = result;
  plat::ui::App::Quit(result);
}

void CTidewellDlg::OnSize(int type, int cx, int cy) {
  Dialog::OnSize(type, cx, cy);
  // A size message may come before the controls exist; the log stands for them all here.
  if (GetItem(kIdcLog) != nullptr) m_resize.Relayout(this);
}

// ---------------------------------------------------------------- screen

void CTidewellDlg::AppendLog(std::u16string_view text) {
  std::u16string prefix;
  // Only the first piece of a line is stamped, in UTC. If "a" and then "b\n" are appended, the
  // stamp precedes "a" alone, and the line feed makes the next text start a new stamped line.
  if (g_lineStart) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    gmtime_r(&ts.tv_sec, &t);
    char b[64];
    std::snprintf(b, sizeof b, "%04u/%02u/%02u %02u:%02u:%02u %03u : ", t.tm_year + 1900u, t.tm_mon + 1u,
                  static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                  static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec),
                  static_cast<unsigned>(ts.tv_nsec / 1000000));
    prefix = plat::Utf8ToUtf16(b);
    g_lineStart = false;
  }
  if (!text.empty() && text.back() == u'\n') g_lineStart = true;
  // Checked before the new text is added, so the log may exceed the limit by one append. With the
  // default of 1048576 characters the cut falls after the first carriage return at or beyond
  // 524288, which drops about half at a time instead of trimming on each line; if there is none,
  // the old text goes entirely.
  if (m_log_text.size() > m_log_limit) {
    size_t cr = m_log_text.find(u'\r', m_log_limit / 2);
    m_log_text = cr == std::u16string::npos ? std::u16string() : m_log_text.substr(cr + 1);
  }
  m_log_text += prefix;
  m_log_text += text;
  if (plat::ui::Control* edit = GetItem(kIdcLog)) {
    edit->SetTextW(m_log_text);
    edit->SetSel(static_cast<int>(m_log_text.size()), -1);
  }
}

std::u16string CTidewellDlg::GetPortText() {
  plat::ui::Control* edit = GetItem(kIdcPort);
  return edit != nullptr ? edit->GetTextW() : std::u16string();
}

void CTidewellDlg::SetPortText(std::u16string_view text) {
  if (plat::ui::Control* edit = GetItem(kIdcPort)) edit->SetTextW(std::u16string(text));
}

void CTidewellDlg::SetMaintenanceCheck(bool checked) {
  if (plat::ui::Control* box = GetItem(kIdcMaintenance)) box->SetCheck(checked ? 1 : 0);
}

// ---------------------------------------------------------------- timer

std::vector<std::u16string> CTidewellDlg::GetFileList(const std::u16string& folder) {
  std::vector<std::u16string> out;
  std::u16string base = folder;
  if (base.empty() || (base.back() != u'\\' && base.back() != u'/')) base += u'\\';
  std::vector<plat::FolderEntry> entries;
  // A folder that cannot be listed gives an empty list, which to OnTimer looks the same as a
  // folder without the terminate file.
  if (!plat::ListFolder(plat::Utf16ToCp932(base), &entries)) {
    std::printf("%s\n", plat::Utf16ToUtf8(u"ファイル一覧を取得できませんでした").c_str());
    return out;
  }
  for (const plat::FolderEntry& e : entries) {
    // Hidden: a dot-name, as the file manager hides it.
    if (e.kind == plat::EntryKind::kFolder || e.name.empty() || e.name[0] == '.') continue;
    out.push_back(base + plat::Cp932ToUtf16(e.name));
  }
  return out;
}

void CTidewellDlg::OnTimer(unsigned id) {
  if (id == kTimerService) {
    m_service->Tick();
    return;
  }
  if (id != kTimerTerminate) return;
  tidewell::StorageService& s = *m_service;
  if (s.TerminateFlag()) {
    // Counts timer ticks since the end was asked for. From 0 the sixth tick is the first to pass,
    // 30 seconds at the default 5000 ms; if a slot is still connected then, each later tick tries
    // again, so a running association is not cut off.
    s.SetIdleTicks(s.IdleTicks() + 1);
    if (s.IdleTicks() > 5 && !s.AnySlotConnected()) {
      if (s.StatusBlock()) s.StatusBlock()->SetTick(0, 2);
      if (s.Log()) s.Log()->Write(1, u"Terminateファイルにより、Tidewellを終了します。");
      End(2);
      return;
    }
  }
  // Runs on each terminate tick, also while the flag is already set. The name must match exactly,
  // including case.
  for (const std::u16string& path : GetFileList(s.StoreFolder())) {
    if (tidewell::FileNameOf(path) != u"Terminate.Tidewell") continue;
    if (s.StatusBlock()) s.StatusBlock()->SetTick(0, 1);
    if (s.Log()) s.Log()->Write(1, u"Terminateファイルを検出しました。");
    // Deleted on detection, so that the file does not end the next run of the program as well; the
    // request lives on in the flag.
    plat::DeleteFile(plat::Utf16ToCp932(path));
    s.SetTerminateFlag(true);
    return;
  }
}

// ---------------------------------------------------------------- commands

void CTidewellDlg::OnCommand(int id, int code) {
  // Buttons, the check box and the popup menu's entries all arrive here. Only the controls are
  // tested for a click; the menu ids are acted on whatever the code.
  switch (id) {
    case 2:
      if (code == plat::ui::kBnClicked) OnBnClickedCancel();
      break;
    case kIdcMaintenance:
      if (code == plat::ui::kBnClicked) OnBnClickedMaintenanceLog();
      break;
    case kIdMenuShow:
      OnMenuShow();
      break;
    case kIdMenuSettings:
      OnMenuSettings();
      break;
    case kIdMenuExit:
      OnMenuExit();
      break;
    default:
      break;
  }
}

void CTidewellDlg::OnMessage(unsigned msg, uintptr_t, intptr_t lparam) {
  if (msg == kWmTrayNotify) OnTrayNotify(lparam);
}

bool CTidewellDlg::PreTranslateKey(const plat::ui::KeyMessage& key) {
  // Enter and Escape close nothing here.
  if (key.down && (key.vk == plat::ui::kVkReturn || key.vk == plat::ui::kVkEscape)) return false;
  return Dialog::PreTranslateKey(key);
}

void CTidewellDlg::OnTrayNotify(intptr_t mouseMessage) {
  // Only pressing the right button opens the menu; other mouse messages from the icon are ignored.
  if (mouseMessage != plat::ui::kWmRButtonDown) return;
  BringToTop();
  m_menu.TrackAtCursor(*this);
}

void CTidewellDlg::OnMenuShow() {
  m_visible = true;
  Show(true);
  BringToTop();
}

// Hides the window and nothing more: the receiver goes on, and the tray menu's first entry brings
// the window back.
void CTidewellDlg::OnBnClickedCancel() {
  m_visible = false;
  Show(false);
}

void CTidewellDlg::OnBnClickedMaintenanceLog() {
  plat::ui::Control* box = GetItem(kIdcMaintenance);
  m_service->SetMaintenance(box != nullptr && box->GetCheck() == 1);
}

void CTidewellDlg::OnSysCommand(unsigned id) {
  if (id >= 16 && id <= 31) {
    CAboutDlg about;
    about.DoModal(this);
  }
}

void CTidewellDlg::OnMenuExit() {
  // Counted from 0, entries 1 and 2 are settings and exit. They are off while the question is
  // open, because the tray icon still responds and could otherwise open a second dialog over the
  // first. OnMenuSettings does the same.
  m_menu.EnableItem(1, false);
  m_menu.EnableItem(2, false);
  int answer = plat::ui::Ui().MessageBox(this, P(u"プログラムを終了しますか？"), "Tidewell",
                                         plat::kMbYesNo | plat::kMbIconWarning);
  m_menu.EnableItem(1, true);
  m_menu.EnableItem(2, true);
  // Any answer but Yes keeps the program running. After Yes the receiver is stopped first, then
  // the loop is told to quit.
  if (answer != plat::kIdYes) return;
  StopReceiver();
  End(1);
}

void CTidewellDlg::OnMenuSettings() {
  m_menu.EnableItem(1, false);
  m_menu.EnableItem(2, false);
  CSettingsDlg settings;
  // The dialog opens with the port shown in the main window; a text that is no number shows as 0,
  // which OK then refuses.
  settings.port = static_cast<int>(DecimalOf(plat::ui::ToProgramText(GetPortText())));
  if (settings.DoModal(this) == 1) {
    tidewell::ReceiveConfig& config = tidewell::ReceiveConfig::Instance();
    const int before = config.PortNo;
    config.PortNo = settings.port;
    // The new process reads the port from the file: written now, so that a
    // failure is told here and this receiver keeps its port, rather than a
    // restart on the old port that looks like a change.
    if (m_service->SaveSettings()) {
      const std::string program = tidewell::SystemPathOf(m_module_folder + m_module_name);
      char cwd[PATH_MAX];
      const std::string folder = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
      // The process id lets the new process wait in CTidewellApp::Run for this one to end before
      // it takes the instance lock. The current folder is handed on so that it starts in the same
      // place.
      m_starter(program, {"/restart", std::to_string(static_cast<unsigned>(getpid()))}, folder);
      // The new process waits for this one to end.
      End(1);
    } else {
      // Puts the old number back in memory, so that the shared configuration agrees with the port
      // this receiver is still using.
      config.PortNo = before;
      plat::ui::Ui().MessageBox(
          this, P(u"設定ファイル[" + m_service->IniPath() + u"]の保存に失敗しました。\nポート番号は変更されません。"),
          "Tidewell", plat::kMbOk | plat::kMbIconError);
    }
  }
  m_menu.EnableItem(1, true);
  m_menu.EnableItem(2, true);
}
