// Keeps registered controls at their margins from the parent's edges when
// the parent is resized, as flags say for each:
//   0x01 left edge at its margin, 0x02 right edge at its margin from the
//   right, 0x04 top edge, 0x08 bottom edge from the bottom, 0x10 keep the
//   width, 0x20 keep the height, 0x40 width in proportion to the parent's,
//   0x80 record the height proportion (not used by the layout).
#pragma once
#include <climits>
#include <vector>

#include "platform/ui/window.h"

class CAutoResize {
 public:
  static constexpr int kUnset = INT_MIN;
  struct Margins {
    int left = kUnset, top = kUnset, right = kUnset, bottom = kUnset;
  };
  struct ResizeSpec {
    plat::ui::Window* control = nullptr;
    int left = 0, top = 0, right = 0, bottom = 0;
    double widthRatio = 0, heightRatio = 0;
    int flags = 0;
  };

  virtual ~CAutoResize() = default;

  // False for no window and for the refused combinations (0x10 with 0x40;
  // 0x01 and 0x02 with 0x10; 0x04 and 0x08 with 0x20). Flags 0 remove the
  // control's entry (true when it had one). Margins all unset are taken
  // from the control's current place in the parent's client area.
  bool AddControl(plat::ui::Window* control, int flags, Margins margins);
  bool AddControl(plat::ui::Window* control, int flags) {
    return AddControl(control, flags, Margins{kUnset, kUnset, kUnset, kUnset});
  }
  bool AddRightAnchored(plat::ui::Window* control, int flags, int right);
  bool AddRightBottomAnchored(plat::ui::Window* control, int flags, int right, int bottom);
  // Moves every registered control that still exists, all computed first.
  bool Relayout(plat::ui::Window* parent);
  const std::vector<ResizeSpec>& Specs() const { return m_specs; }

 private:
  std::vector<ResizeSpec> m_specs;
};
