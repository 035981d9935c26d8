// The saved result image of a worksheet cell, with its caption, in a modal
// dialog sized to the image.
#pragma once
#include <string>

#include "core/image/DIB.h"
#include "platform/ui/dialog.h"

enum : int { kIdReferResultDlg = 137, kIdReferResultCaption = 1096 };

plat::ui::DialogTemplate ReferResultDlgTemplate();

class ReferResultDlg : public plat::ui::Dialog {
 public:
  ReferResultDlg(std::string path, std::string caption);
  bool OnInitDialog() override;
  void OnPaint(plat::ui::Painter& painter) override;
  void OnCommand(int id, int code) override;

  bool ImageLoaded() const { return m_loaded; }
  // Where the image is drawn in the client area (empty without an image).
  plat::ui::Rect ImageRect() const;

 private:
  std::string m_path;
  std::string m_caption;
  DIB m_dib;
  bool m_loaded = false;
};
