/*
 * Builds the setup and About windows from templates held in code and runs the setup dialog from
 * its system check to its end code. m_fields holds the chosen values: defaults are pushed to the
 * controls at the start, a browse button changes one field and shows it, and Install pulls the
 * controls back in before the install sequence uses them. The dialog ends with 1 after a completed
 * installation and with 2 after a failed system check or a confirmed cancel. The pictures are not
 * part of the templates; they are child windows added when a dialog initialises.
 */
#include "installer/dialog/SetupDlg.h"

#include <algorithm>
#include <cstring>

#include "installer/dialog/Images.h"
#include "installer/setup/SetupTexts.h"
#include "platform/sys/message_box.h"
#include "platform/sys/process.h"
#include "platform/ui/service.h"

namespace larkspan {

using plat::ui::ControlKind;
using plat::ui::ControlTemplate;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

namespace {

// Labels and pictures have ids of their own: the layer refuses a template
// that names one id twice.
enum : int {
  kIdcInstallLabel = 1010,
  kIdcDataLabel = 1011,
  kIdcNotice = 1012,
  kIdcAboutText = 1020,
};

constexpr char kAboutMenuText[] = "バージョン情報 Quintara Setup(&A)...";  // string 101

// Dialog units of the pictures' places.
constexpr Rect kBannerRect{0, 0, 260, 28};
constexpr Rect kSeparatorRect{0, 130, 260, 131};
constexpr Rect kAboutIconRect{10, 10, 30, 30};

DialogTemplate SetupTemplate() {
  DialogTemplate t;
  t.width = 260;
  t.height = 158;
  t.caption = "Quintara Setup";
  t.font_face = "MS UI Gothic";
  t.font_points = 9;
  t.style = plat::ui::kDialogCaption;
  // The shortcut box (98 to 108) and the notice (104 to 126) share 4 units of height, which works
  // only while the box stays hidden.
  t.controls = {
      {kIdcInstallLabel, ControlKind::Static, "インストールフォルダ", {10, 36, 200, 46}},
      {kIdcInstallFolder, ControlKind::Edit, "", {10, 47, 200, 60}, plat::ui::kCtlBorder},
      {kIdcBrowseInstallFolder, ControlKind::Button, "参照", {206, 46, 250, 61}},
      {kIdcDataLabel, ControlKind::Static, "データフォルダ", {10, 68, 200, 78}},
      {kIdcDataFolder, ControlKind::Edit, "", {10, 79, 200, 92}, plat::ui::kCtlBorder},
      {kIdcBrowseDataFolder, ControlKind::Button, "参照", {206, 78, 250, 93}},
      {kIdcShortcut, ControlKind::CheckBox, "デスクトップへショートカットを作成する", {10, 98, 250, 108},
       plat::ui::kCtlHidden},
      {kIdcNotice, ControlKind::Static,
       "このプログラムは著作権法により保護されています。本プログラムの全部\n"
       "または一部を許可なく複製し、または配布することを禁じます。",
       {10, 104, 250, 126}},
      {kIdcCancel, ControlKind::Button, "キャンセル", {142, 137, 194, 151}},
      {kIdcInstall, ControlKind::DefButton, "インストール", {198, 137, 250, 151}},
  };
  return t;
}

DialogTemplate AboutTemplate() {
  DialogTemplate t;
  t.width = 170;
  t.height = 62;
  t.caption = "バージョン情報 Quintara Setup";
  t.style = plat::ui::kDialogCaption | plat::ui::kDialogAboutBox;
  t.controls = {
      {kIdcAboutText, ControlKind::Static, "Quintara Setup Version 1.0", {40, 14, 160, 24}},
      {kIdcAboutOk, ControlKind::DefButton, "OK", {113, 41, 163, 55}},
  };
  return t;
}

}  // namespace

// A child window that shows one of the compiled-in pictures at its top
// left corner, cut to the window's size.
class PictureWindow : public plat::ui::Window {
 public:
  explicit PictureWindow(const ImageResource& image) : m_surface(MakeSurface(image)) {}
  void OnPaint(plat::ui::Painter& painter) override {
    // MakeSurface gives null when no surface could be created; the window then stays without a
    // picture.
    if (!m_surface) return;
    const Rect c = GetClientRect();
    // The smaller of window and picture is copied: a picture 200 wide in a window 150 wide shows
    // its left 150 columns, and in one 300 wide it leaves the right 100 unpainted.
    painter.Blit(0, 0, std::min(c.right, m_surface->Width()), std::min(c.bottom, m_surface->Height()), *m_surface, 0, 0);
  }

 private:
  std::unique_ptr<plat::gfx::Surface> m_surface;
};

std::unique_ptr<plat::gfx::Surface> MakeSurface(const ImageResource& image) {
  plat::gfx::BitmapHeader h{};
  h.size = sizeof h;
  h.width = image.width;
  // A negative height asks for a top-down bitmap, matching the top-first rows of the resource, so
  // row y is copied to row y without flipping.
  h.height = -image.height;
  h.planes = 1;
  h.bit_count = 24;
  auto s = plat::gfx::Surface::Create(&h);
  if (!s) return nullptr;
  for (int y = 0; y < image.height; ++y) {
    // Rows are copied singly because the source has no padding while the surface may have some: 5
    // pixels take 15 bytes, but a row aligned to 4 bytes takes 16.
    std::memcpy(s->Bits() + y * s->Stride(), image.bgr + static_cast<size_t>(y) * image.width * 3,
                static_cast<size_t>(image.width) * 3);
  }
  return s;
}

int BrowseFolderCallback(BrowseEvent event, const std::string* data, std::string* selection) {
  if (event == BrowseEvent::kInitialized && data) {
    *selection = *data;
    return 0;
  }
  return -1;
}

// ---- About box

CAboutDlg::CAboutDlg() : Dialog(AboutTemplate()) {}
CAboutDlg::~CAboutDlg() = default;

bool CAboutDlg::OnInitDialog() {
  m_icon = std::make_unique<PictureWindow>(kIconImage);
  m_icon->Create(this, MapDialogRect(kAboutIconRect), plat::ui::kStyleVisible);
  return true;
}

void CAboutDlg::OnCommand(int id, int code) {
  if (id == kIdcAboutOk && code == plat::ui::kBnClicked) EndDialog(1);
}

// ---- Setup dialog

CSetupDlg::CSetupDlg(ISetupEnvironment& env) : Dialog(SetupTemplate()), m_env(env) {}
CSetupDlg::~CSetupDlg() = default;

bool CSetupDlg::OnInitDialog() {
  m_banner = std::make_unique<PictureWindow>(kBannerImage);
  m_banner->Create(this, MapDialogRect(kBannerRect), plat::ui::kStyleVisible);
  m_separator = std::make_unique<PictureWindow>(kSeparatorImage);
  m_separator->Create(this, MapDialogRect(kSeparatorRect), plat::ui::kStyleVisible);

  // Hidden by its template; said once more, as the layer shows every child
  // that was not hidden explicitly when the dialog appears.
  if (auto* shortcut = GetItem(kIdcShortcut)) shortcut->Show(false);

  // On failure the fields are never filled and the edits stay empty, since the dialog is already
  // told to end with 2.
  if (!CheckSystem(m_env)) {
    EndDialog(2);
    return true;
  }
  m_fields = DefaultFields(m_env);
  DoDataExchange(false);
  return true;
}

void CSetupDlg::DoDataExchange(bool save) {
  auto* install = GetItem(kIdcInstallFolder);
  auto* data = GetItem(kIdcDataFolder);
  auto* shortcut = GetItem(kIdcShortcut);
  // All three controls must be there before anything moves, so an exchange is done whole or not at
  // all.
  if (!install || !data || !shortcut) return;
  if (save) {
    m_fields.installFolder = install->GetText();
    m_fields.dataFolder = data->GetText();
    // The user cannot reach the hidden box, so this brings back the value that was last put into
    // it from the fields.
    m_fields.shortcut = shortcut->GetCheck();
  } else {
    install->SetText(m_fields.installFolder);
    data->SetText(m_fields.dataFolder);
    shortcut->SetCheck(m_fields.shortcut);
  }
}

void CSetupDlg::OnCommand(int id, int code) {
  // Other notifications, such as those of an edit, are dropped here; typed text therefore reaches
  // m_fields only when Install is clicked.
  if (code != plat::ui::kBnClicked) return;
  switch (id) {
    case kIdcBrowseInstallFolder: OnBnClickedBrowseInstallFolder(); break;
    case kIdcBrowseDataFolder: OnBnClickedBrowseDataFolder(); break;
    case kIdcInstall: OnBnClickedInstall(); break;
    case kIdcCancel: OnCancel(); break;
    default: break;
  }
}

// Enter is consumed on press and release and OnOK does nothing, so the default button Install is
// not set off by the keyboard's Enter. Escape acts on the press alone, which keeps the release
// from asking the cancel question a second time.
bool CSetupDlg::PreTranslateKey(const plat::ui::KeyMessage& key) {
  if (key.vk == plat::ui::kVkReturn) {
    if (key.down) OnOK();
    return true;
  }
  if (key.vk == plat::ui::kVkEscape) {
    if (key.down) OnCancel();
    return true;
  }
  return false;
}

// The desktop has no system menu to reach: the About item is a click of the
// right button in the dialog.
void CSetupDlg::OnRButtonUp(unsigned, plat::ui::Point) {
  if (std::strlen(kAboutMenuText) != 0) OnSysCommand(kIdmAboutBox);
}

void CSetupDlg::OnSysCommand(unsigned id) {
  // The ids 0x10 to 0x1F differ only in their low four bits, so kIdmAboutBox (16) is recognised
  // whatever those bits hold.
  if (id >= 16 && id <= 31) {
    CAboutDlg about;
    about.DoModal(this);
  }
}

void CSetupDlg::OnCancel() {
  // Any answer but Yes leaves the dialog open with its contents untouched.
  if (plat::MessageBox(text::kConfirmCancel, text::kCaption, plat::kMbIconQuestion | plat::kMbYesNo) ==
      plat::kIdYes)
    EndDialog(2);
}

void CSetupDlg::Browse(std::string* field, const char* title) {
  // The working directory is put back after the picker closes, whether or not a folder was chosen,
  // so browsing cannot shift what relative paths refer to.
  const std::string saved = plat::GetCurrentDirectory();
  // The browser opens at the stored value, not at what the edit shows now.
  std::string initial;
  BrowseFolderCallback(BrowseEvent::kInitialized, field, &initial);
  std::string chosen;
  if (plat::ui::Ui().PickFolder(this, title, initial, &chosen)) {
    *field = chosen;
    // The field pointer leads into m_fields, so the choice is already stored and this only brings
    // it to the screen.
    DoDataExchange(false);
  }
  if (!saved.empty()) plat::SetCurrentDirectory(saved);
}

void CSetupDlg::OnBnClickedBrowseInstallFolder() { Browse(&m_fields.installFolder, text::kBrowseInstallTitle); }
void CSetupDlg::OnBnClickedBrowseDataFolder() { Browse(&m_fields.dataFolder, text::kBrowseDataTitle); }

void CSetupDlg::OnBnClickedInstall() {
  DoDataExchange(true);
  // Any other result keeps the dialog open, so the folders can be changed and Install clicked
  // again.
  if (RunInstallSequence(m_env, m_fields) != InstallResult::kCompleted) return;
  // The controls are read once more, so Fields() gives the caller what they showed when the dialog
  // ended.
  DoDataExchange(true);
  EndDialog(1);
}

}  // namespace larkspan
