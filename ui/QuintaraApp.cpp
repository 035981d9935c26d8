/*
 * Takes the program from its file path to the modal main window and out again. Run creates the
 * window layer if none exists, then calls InitInstance and ExitInstance once each, the second even
 * when start-up was refused. Start-up keeps a fixed order: instance lock, prompt and shell, paths
 * and settings, folder check, database, dialog. Two flags set on refusal carry the outcome to
 * ExitInstance and to the exit status. The About dialog stands apart and is opened from the main
 * window.
 */
#include "ui/QuintaraApp.h"

#include "core/DebugLog.h"
#include "platform/gfx/png_codec.h"
#include "platform/sys/codepage.h"
#include "platform/sys/message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "ui/QuintaraDlg.h"
#include "ui/UiPrompt.h"

using plat::ui::ControlKind;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

namespace {

constexpr char kRunningMutex[] = "Quintara.running.mutex";
constexpr char kReceiverImage[] = "Tidewell";
constexpr int kReceiverWaitMs = 500;
constexpr int kIdcAboutPicture = 1088;
constexpr int kIdcAboutName = 1089;
constexpr int kIdcAboutCopyright = 1090;

DialogTemplate AboutTemplate() {
  DialogTemplate t;
  t.width = 224;
  t.height = 80;
  t.caption = "バージョン情報 Quintara";
  t.style = plat::ui::kDialogCaption | plat::ui::kDialogAboutBox;
  t.controls = {
      {kIdcAboutPicture, ControlKind::Picture, "", Rect{8, 8, 40, 40}, plat::ui::kCtlHidden},
      {kIdcAboutName, ControlKind::Static, "Quintara, Version 1.03", Rect{62, 14, 214, 24}},
      {kIdcAboutCopyright, ControlKind::Static, "CT装置 画像品質・線量試験", Rect{62, 30, 214, 40}},
      {1, ControlKind::DefButton, "OK", Rect{164, 58, 214, 72}},
  };
  return t;
}

// Positions of the last backslash (Shift-JIS read forwards: a trail byte is
// never a separator) and of the last "." after it.
size_t LastSeparator(const std::string& s) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // A trail byte can be 0x5C, the code of the backslash: 表 is 95 5C. The lead byte therefore
    // takes its partner with it. A lead byte at the very end has none and is compared like any
    // other byte.
    if (plat::IsSjisLeadByte(b) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (b == '\\') last = i;
  }
  return last;
}

}  // namespace

// "C:\App\bin\Quintara.exe" gives "Quintara.ini" and the root "C:\App\". With "C:\Quintara.exe"
// the folder is "C:", which holds no backslash, so the root stays empty, as it does for a bare
// file name.
StartupPaths DeriveStartupPaths(const std::string& programPath) {
  StartupPaths out;
  const size_t sep = LastSeparator(programPath);
  const std::string name = sep == std::string::npos ? programPath : programPath.substr(sep + 1);
  // Searching the name alone keeps a dot in a folder name out of it. A plain byte search is
  // enough, as Shift-JIS trail bytes start at 0x40, above the dot's 0x2E.
  const size_t dot = name.rfind('.');
  out.ini_name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".ini";
  if (sep != std::string::npos) {
    const std::string folder = programPath.substr(0, sep);
    const size_t up = LastSeparator(folder);
    if (up != std::string::npos) out.root = folder.substr(0, up + 1);
  }
  return out;
}

// ---------------------------------------------------------------- CAboutDlg

CAboutDlg::CAboutDlg(const void* png, size_t size) : Dialog(AboutTemplate()), m_png(png), m_size(size) {}
CAboutDlg::~CAboutDlg() = default;

// The checks run in order and the first that fails picks the text, which goes to the log and the
// box alike. The dialog then opens without a picture, as OnPaint returns early on null.
std::unique_ptr<plat::gfx::Surface> CAboutDlg::LoadPngResource() {
  const char* failure = nullptr;
  std::unique_ptr<plat::gfx::Surface> picture;
  if (m_png == nullptr) {
    failure = "Fail FindResource";
  } else if (m_size == 0) {
    failure = "Fail SizeofResource";
  } else {
    picture = plat::gfx::ReadPngMemory(m_png, m_size);
    if (!picture) failure = "Fail CreateStreamOnHGlobal";
  }
  if (failure != nullptr) {
    DEBUG_LOG("[ERROR]", "CAboutDlg::LoadPngResource", "%s", failure);
    plat::ui::Ui().MessageBox(this, failure, "Quintara", plat::kMbOk);
  }
  return picture;
}

bool CAboutDlg::OnInitDialog() {
  // The mark only says where the picture goes; hidden once more, as the
  // layer shows every child not hidden explicitly.
  if (auto* mark = GetItem(kIdcAboutPicture)) mark->Show(false);
  m_picture = LoadPngResource();
  return true;
}

void CAboutDlg::OnPaint(plat::ui::Painter& painter) {
  // The base paints first, so that the picture lies on top of the dialog's background.
  Dialog::OnPaint(painter);
  auto* mark = GetItem(kIdcAboutPicture);
  if (!m_picture || mark == nullptr) return;
  const Rect r = mark->GetWindowRect();
  painter.Blit(r.left, r.top, m_picture->Width(), m_picture->Height(), *m_picture, 0, 0);
}

void CAboutDlg::OnCommand(int id, int code) {
  if (id == 1 && code == plat::ui::kBnClicked) EndDialog(1);
}

// ---------------------------------------------------------------- CQuintaraApp

struct CQuintaraApp::Services {
  UiUserPrompt prompt;
  UiShell shell;
};

CQuintaraApp::CQuintaraApp(AppController& controller) : m_ctl(controller), m_services(std::make_unique<Services>()) {}

CQuintaraApp::~CQuintaraApp() {
  // The controller is only referenced here and holds pointers into m_services, which is destroyed
  // with this object, so both are taken back first.
  m_ctl.SetUserPrompt(nullptr);
  m_ctl.SetShell(nullptr);
}

int CQuintaraApp::Run(int& argc, char** argv) {
  // Tests run the program inside their own application object.
  std::unique_ptr<plat::ui::App> app;
  if (!plat::ui::App::Exists()) app = std::make_unique<plat::ui::App>(argc, argv);
  InitInstance();
  const int code = ExitInstance();
  // The condition covers both flags: either one gives 1, whatever ExitInstance returned.
  return m_second_instance || m_refused_folders ? 1 : code;
}

bool CQuintaraApp::InitInstance() {
  // The lock comes before everything else, so a second instance leaves without loading settings or
  // database.
  switch (m_running_mutex.Acquire(kRunningMutex)) {
    case plat::InstanceLockResult::kFailed:
      DEBUG_LOG("[ERROR]", "CQuintaraApp::InitInstance", "CreateMutex failed.");
      return false;
    case plat::InstanceLockResult::kHeldElsewhere:
      m_second_instance = true;
      plat::ui::Ui().MessageBox(nullptr, "Already running.", "Quintara", plat::kMbOk);
      return false;
    case plat::InstanceLockResult::kAcquired: break;
  }
  m_ctl.SetUserPrompt(&m_services->prompt);
  m_ctl.SetShell(&m_services->shell);
  InitPaths();
  std::string refusal;
  // Needs the settings read by InitPaths, and must come before LoadDB so that a refusal leaves the
  // database unopened.
  if (!m_ctl.CheckFolderSettings(&refusal)) {
    m_refused_folders = true;
    plat::ui::Ui().MessageBox(nullptr, refusal, "Quintara", plat::kMbOk | plat::kMbIconError);
    return false;
  }
  // A failed load is only logged; the main dialog still opens.
  if (!m_ctl.LoadDB()) DEBUG_LOG("[ERROR]", "CQuintaraApp::InitInstance", "LoadDB failed.");
  if (m_skip_dialog) return false;
  CQuintaraDlg dlg(m_ctl);
  m_services->prompt.SetOwner(&dlg);
  dlg.DoModal();
  // dlg ends with this function while the prompt lives on in m_services, so the owner is taken
  // back before it would dangle.
  m_services->prompt.SetOwner(nullptr);
  return false;
}

bool CQuintaraApp::InitPaths() {
  const std::string program = m_program_path.empty() ? plat::GetModuleFileName() : m_program_path;
  const StartupPaths paths = DeriveStartupPaths(program);
  DEBUG_LOG("called", "CQuintaraApp::InitPaths", "program= %s, ini= %s, root= %s", program.c_str(),
            paths.ini_name.c_str(), paths.root.c_str());
  m_ctl.SetupFolders(paths.root);
  m_ctl.LoadConfig(paths.ini_name);
  return true;
}

int CQuintaraApp::ExitInstance() {
  // A second instance must leave the receivers alone, as the first one is still running and may
  // need them.
  if (!m_second_instance && !m_refused_folders) {
    const int ended = plat::TerminateProcessesNamed(kReceiverImage, kReceiverWaitMs, m_proc_root);
    DEBUG_LOG("called", "CQuintaraApp::ExitInstance", "receivers ended= %d", ended);
  }
  return 0;
}
