/*
 * Keeps a list of child controls with their distances from the parent's edges and works out their
 * rectangles anew from the parent's current client size. AddControl checks the flags and stores
 * one entry per control; Relayout reads the entries without changing them, so the margins first
 * recorded hold through repeated resizes. Entries keep plain pointers that Relayout dereferences,
 * so a control object must outlive its entry.
 */
#include "receiver/app/window/AutoResize.h"

#include <utility>

bool CAutoResize::AddControl(plat::ui::Window* control, int flags, Margins m) {
  if (control == nullptr || !control->Exists()) return false;
  auto it = m_specs.begin();
  while (it != m_specs.end() && it->control != control) ++it;
  if (flags == 0) {
    if (it == m_specs.end()) return false;
    m_specs.erase(it);
    return true;
  }
  if ((flags & 0x10) && (flags & 0x40)) return false;
  if ((flags & 0x01) && (flags & 0x02) && (flags & 0x10)) return false;
  if ((flags & 0x04) && (flags & 0x08) && (flags & 0x20)) return false;
  ResizeSpec entry;
  entry.control = control;
  entry.flags = flags;
  entry.left = m.left;
  entry.top = m.top;
  entry.right = m.right;
  entry.bottom = m.bottom;
  const plat::ui::Rect r = control->GetWindowRect();
  plat::ui::Rect client;
  if (plat::ui::Window* parent = control->Parent()) client = parent->GetClientRect();
  if (m.left == kUnset && m.top == kUnset && m.right == kUnset && m.bottom == kUnset) {
    // Right and bottom are kept as distances inward: a right edge at 380 in a client area 400 wide
    // gives 20, so at 500 wide Relayout puts that edge at 480.
    entry.left = r.left;
    entry.top = r.top;
    entry.right = client.right - r.right;
    entry.bottom = client.bottom - r.bottom;
  }
  if (flags & (0x40 | 0x80)) {
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    // A client area without width gives 0 instead of a division by zero. A control 120 wide in 400
    // gives 0.3, which 0x40 turns into 150 when the parent is 500 wide.
    entry.widthRatio = cw > 0 ? static_cast<double>(r.right - r.left) / cw : 0;
    entry.heightRatio = ch > 0 ? static_cast<double>(r.bottom - r.top) / ch : 0;
  }
  if (it != m_specs.end()) {
    *it = entry;
  } else {
    m_specs.push_back(entry);
  }
  return true;
}

bool CAutoResize::AddRightAnchored(plat::ui::Window* control, int flags, int right) {
  return AddControl(control, flags | 0x02, Margins{kUnset, kUnset, right, kUnset});
}

bool CAutoResize::AddRightBottomAnchored(plat::ui::Window* control, int flags, int right, int bottom) {
  return AddControl(control, flags | 0x0A, Margins{kUnset, kUnset, right, bottom});
}

bool CAutoResize::Relayout(plat::ui::Window* parent) {
  if (parent == nullptr || !parent->Exists()) return false;
  const plat::ui::Rect client = parent->GetClientRect();
  // One batch: every place is computed before any control moves.
  std::vector<std::pair<plat::ui::Window*, plat::ui::Rect>> moves;
  for (const ResizeSpec& s : m_specs) {
    if (s.control == nullptr || !s.control->Exists()) continue;
    plat::ui::Rect r = s.control->GetWindowRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    if (s.flags & 0x01) {
      r.left = client.left + s.left;
      if (s.flags & 0x10) {
        r.right = r.left + w;
      } else if (s.flags & 0x40) {
        r.right = r.left + static_cast<int>(cw * s.widthRatio);
      }
    }
    // Comes after the left edge: with 0x01 and 0x02 and no width flag both edges are pinned and
    // the control stretches. With 0x02 alone the left edge stays where it is, so the width changes
    // as well.
    if (s.flags & 0x02) {
      r.right = client.right - s.right;
      if (s.flags & 0x10) {
        r.left = r.right - w;
      } else if (s.flags & 0x40) {
        r.left = r.right - static_cast<int>(cw * s.widthRatio);
      }
    }
    if (s.flags & 0x04) {
      r.top = client.top + s.top;
      if (s.flags & 0x20) r.bottom = r.top + h;
    }
    if (s.flags & 0x08) {
      r.bottom = client.bottom - s.bottom;
      if (s.flags & 0x20) r.top = r.bottom - h;
    }
    (void)ch;
    moves.emplace_back(s.control, r);
  }
  for (auto& [control, r] : moves) control->Move(r);
  return true;
}
