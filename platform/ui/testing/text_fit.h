// Whether the texts of a window show whole: every label, button, check box,
// radio button and group box title, and every column header and cell of a
// report list, among its child windows, measured in the font it is drawn
// in against the room the control leaves it.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace plat::ui::testing {

// One line per text that does not fit: the text (UTF-8), the room it needs
// and the room it has, in pixels. Hidden controls count too (a page shows
// them later); empty when everything fits.
std::vector<std::string> CutTexts(Window& window);

}  // namespace plat::ui::testing
