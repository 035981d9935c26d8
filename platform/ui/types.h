// Values shared by the window layer's headers: geometry, colours, message
// numbers, key codes and mouse flags with the numbers the program's window
// code was written against. No toolkit type appears here.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"

namespace plat::ui {

using Point = plat::gfx::Point;
using Rect = plat::gfx::Rect;
using Colour = plat::gfx::Colour;
using plat::gfx::kNoColour;
using plat::gfx::Rgb;

struct Size {
  int cx = 0;
  int cy = 0;
};

// The rectangle test of the system: right and bottom edges excluded.
inline bool PtInRect(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Message numbers a window can post to itself or to another window.
enum : unsigned {
  kWmApp = 0x8000,
  kWmUser = 0x0400,
};

// Mouse key-state flags.
enum : unsigned {
  kMkLButton = 0x0001,
  kMkRButton = 0x0002,
  kMkShift = 0x0004,
  kMkControl = 0x0008,
  kMkMButton = 0x0010,
  kMkXButton1 = 0x0020,
  kMkXButton2 = 0x0040,
};

enum class MouseButton { Left, Middle, Right };

// Virtual key codes.
enum : unsigned {
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkNumpad0 = 0x60,
  kVkMultiply = 0x6A,
  kVkAdd = 0x6B,
  kVkSubtract = 0x6D,
  kVkDecimal = 0x6E,
  kVkDivide = 0x6F,
  kVkF1 = 0x70,
  kVkF12 = 0x7B,
};

// A key-down or key-up as the pre-translation hook sees it. `flags` is the
// message's low 32 bits of lParam: repeat count in bits 0-15, bit 30 set for
// an auto-repeated key, bit 31 for a key-up.
struct KeyMessage {
  bool down = true;
  unsigned vk = 0;
  unsigned flags = 1;
};

// Font as a logical description: a negative height is the character height
// in pixels, a positive one the cell height; 0 the layer's default size.
struct Font {
  std::string face;  // CP932
  int height = 0;
  int weight = 400;
  bool italic = false;
};

// Notification codes a control sends to its parent's OnCommand.
enum : int {
  kBnClicked = 0,
  kCbnSelChange = 1,
  kCbnDblClk = 2,
  kCbnSetFocus = 3,
  kCbnKillFocus = 4,
  kCbnEditChange = 5,
  kCbnDropDown = 7,
  kCbnCloseUp = 8,
  kEnSetFocus = 0x0100,
  kEnKillFocus = 0x0200,
  kEnChange = 0x0300,
};

// Notification codes of list views (OnNotify).
enum : int {
  kNmClick = -2,
  kNmDblClk = -3,
  kLvnItemChanged = -101,
  kLvnColumnClick = -108,
  kLvnItemActivate = -114,
};

// System metrics asked of the service.
enum : int {
  kSmCxScreen = 0,
  kSmCyScreen = 1,
  kSmCxVScroll = 2,
  kSmCyHScroll = 3,
  kSmCxIcon = 11,
  kSmCyIcon = 12,
  kSmCxSmIcon = 49,
  kSmCySmIcon = 50,
};

// System colours asked of the service.
enum : int {
  kColorWindow = 5,
  kColorWindowText = 8,
  kColorHighlight = 13,
  kColorHighlightText = 14,
  kColorBtnFace = 15,
  kColorGrayText = 17,
};

}  // namespace plat::ui
