// A short document (a guide) written as a PDF file with the layer's font
// (IPAGothic, embedded by the writer), A4, on the toolkit's PDF writer.
//
// The text is UTF-8 lines: "# " starts a title, "## " a heading, "- " a
// list entry; an empty line ends a paragraph; "---" starts a new page. Other
// lines are paragraph text, joined and wrapped to the page width.
#pragma once
#include <string>

namespace plat::ui {

// Needs the application object (App). False when the file cannot be written.
bool WriteTextPdf(const std::string& utf8Text, const std::string& path, const std::string& title);

}  // namespace plat::ui
