/*
 * Shows one saved picture under a caption in a modal dialog. ShowReferResultDlg builds the dialog
 * on the stack and runs it; OnInitDialog loads the file once and sizes the window from it, and
 * each paint asks ImageRect where the picture goes and scales it there. m_loaded links these
 * steps: after a failed load it is false, and the dialog still opens but draws no picture.
 */
#include "ui/ReferResultDlg.h"

#include <algorithm>

#include "core/DebugLog.h"
#include "platform/sys/message_box.h"
#include "platform/ui/paint.h"
#include "platform/ui/service.h"
#include "ui/WorksheetListCtrl.h"

namespace {
constexpr int kImageTop = 50;  // the image starts below the caption and the button
}

plat::ui::DialogTemplate ReferResultDlgTemplate() {
  plat::ui::DialogTemplate t;
  t.width = 200;
  t.height = 40;
  t.caption = "結果参照";
  t.style = plat::ui::kDialogCaption;
  t.controls = {
      {kIdReferResultCaption, plat::ui::ControlKind::Static, "", {7, 7, 140, 25}, 0},
      {plat::kIdOk, plat::ui::ControlKind::DefButton, "閉じる", {143, 7, 193, 21}, 0},
  };
  return t;
}

ReferResultDlg::ReferResultDlg(std::string path, std::string caption)
    : Dialog(ReferResultDlgTemplate()), m_path(std::move(path)), m_caption(std::move(caption)) {}

bool ReferResultDlg::OnInitDialog() {
  DEBUG_LOG("called", "ReferResultDlg::OnInitDialog", "path= %s", m_path.c_str());
  // An image of zero width or height counts as failed, because ImageRect divides by both sizes.
  m_loaded = m_dib.LoadFile(m_path) && m_dib.GetWidth() > 0 && m_dib.GetHeight() > 0;
  if (!m_loaded) {
    DEBUG_LOG("[ERROR]", "ReferResultDlg::OnInitDialog", "LoadFile failed. [%s]", m_path.c_str());
    plat::ui::Ui().MessageBox(this, "結果を表示できません。", "Quintara", plat::kMbOk | plat::kMbIconError);
  }
  const plat::ui::Rect templ = MapDialogRect({0, 0, Template().width, Template().height});
  const plat::ui::Rect win = GetWindowRect();
  // A 400 x 300 image gives a window 410 wide and 300 taller than the template.
  const int width = m_loaded ? m_dib.GetWidth() + 10 : templ.Width();
  const int height = templ.Height() + (m_loaded ? m_dib.GetHeight() : 0);
  Move(win.left, win.top, width, height);

  const plat::ui::Rect client = GetClientRect();
  if (plat::ui::Control* ok = GetItem(plat::kIdOk)) {
    const plat::ui::Rect r = ok->GetWindowRect();
    // The button ends 10 pixels from the right edge and the caption 10 pixels before the button;
    // the max keeps the caption's width from going negative.
    const int x = client.right - 10 - r.Width();
    ok->Move(x, 10, r.Width(), r.Height());
    if (plat::ui::Control* cap = GetItem(kIdReferResultCaption)) {
      cap->Move(10, 10, std::max(0, x - 20), 30);
      cap->SetText(m_caption);
    }
  }
  return true;
}

plat::ui::Rect ReferResultDlg::ImageRect() const {
  if (!m_loaded) return {};
  const plat::ui::Rect client = GetClientRect();
  const int availH = client.Height() - kImageTop;
  if (client.Width() <= 0 || availH <= 0) return {};
  const double sx = static_cast<double>(client.Width()) / m_dib.GetWidth();
  const double sy = static_cast<double>(availH) / m_dib.GetHeight();
  // The smaller ratio fits both sides and keeps the proportions. A 400 x 300 image in a 410 x 350
  // client has 300 pixels of height left: sx is 1.025, sy is 1, so it is drawn 400 x 300.
  const double s = std::min(sx, sy);
  const int w = static_cast<int>(m_dib.GetWidth() * s);
  const int h = static_cast<int>(m_dib.GetHeight() * s);
  return {0, kImageTop, w, kImageTop + h};
}

void ReferResultDlg::OnPaint(plat::ui::Painter& painter) {
  Dialog::OnPaint(painter);
  const plat::ui::Rect r = ImageRect();
  if (r.Width() <= 0 || r.Height() <= 0) return;
  plat::ui::MemoryDc mem(r.Width(), r.Height());
  if (!mem.Valid()) return;
  m_dib.StretchDraw(mem.dc(), 0, 0, r.Width(), r.Height(), m_dib.GetWidth(), m_dib.GetHeight());
  painter.Blit(r.left, r.top, r.Width(), r.Height(), *mem.surface(), 0, 0);
}

void ReferResultDlg::OnCommand(int id, int code) {
  if (id == plat::kIdOk && code == plat::ui::kBnClicked) EndDialog(plat::kIdOk);
}

void ShowReferResultDlg(plat::ui::Window* owner, const std::string& path, const std::string& caption) {
  ReferResultDlg dlg(path, caption);
  dlg.DoModal(owner);
}
