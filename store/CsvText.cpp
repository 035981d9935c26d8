/*
 * Builds quoted text cells and CR LF line ends for CSV output. A cell is tested for a formula-like
 * start before its characters are copied; line ends are handled in a separate pass over the
 * content.
 */
#include "store/CsvText.h"

namespace {

// An optional sign, digits, and optionally "." and more digits.
bool IsPlainNumber(const std::string& text) {
  // The text must not be empty, which StartsLikeAFormula ensures. "+3" and "-0.52" pass; "-.5",
  // "5." and "1e3" do not.
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  if (i < text.size() && text[i] == '.') {
    const size_t fraction = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == fraction) return false;
  }
  return i == text.size();
}

bool StartsLikeAFormula(const std::string& text) {
  if (text.empty()) return false;
  switch (text[0]) {
    case '=':
    case '@':
    case '\t':
    case '\r':
      return true;
    case '+':
    case '-':
      return !IsPlainNumber(text);
    default:
      return false;
  }
}

}  // namespace

std::string CsvTextCell(const std::string& text) {
  std::string out = "\"";
  if (StartsLikeAFormula(text)) out += '\'';
  for (char ch : text) {
    out += ch;
    if (ch == '"') out += '"';
  }
  out += '"';
  return out;
}

std::string CsvLineEnds(const std::string& content) {
  std::string bytes;
  bytes.reserve(content.size() + content.size() / 16);
  for (size_t i = 0; i < content.size(); ++i) {
    // "a\nb" gains a CR, while "a\r\nb" is unchanged.
    if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r')) bytes += '\r';
    bytes += content[i];
  }
  return bytes;
}
