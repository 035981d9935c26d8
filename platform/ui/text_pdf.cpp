/*
 * Turns lightly marked-up UTF-8 text into a paged PDF. Parse splits the text into blocks, and
 * WriteTextPdf measures each one and draws it at y, a running position in device pixels that falls
 * back to 0 on a new page. The application object must exist first, because fonts and their
 * metrics depend on it.
 */
#include "platform/ui/text_pdf.h"

#include <QFont>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTextOption>

#include "platform/ui/app.h"

namespace plat::ui {

namespace {

struct Block {
  enum Kind { kTitle, kHeading, kItem, kText, kPageBreak } kind;
  QString text;
};

std::vector<Block> Parse(const QString& text) {
  std::vector<Block> blocks;
  QString para;
  auto flush = [&] {
    if (!para.isEmpty()) blocks.push_back({Block::kText, para});
    para.clear();
  };
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) {
      flush();
    } else if (line == QLatin1String("---")) {
      flush();
      blocks.push_back({Block::kPageBreak, {}});
    } else if (line.startsWith(QLatin1String("## "))) {
      flush();
      blocks.push_back({Block::kHeading, line.mid(3)});
    } else if (line.startsWith(QLatin1String("# "))) {
      flush();
      blocks.push_back({Block::kTitle, line.mid(2)});
    } else if (line.startsWith(QLatin1String("- "))) {
      flush();
      blocks.push_back({Block::kItem, line.mid(2)});
    } else {
      // Joined with nothing between: the lines "ab" and "cd" give "abcd". A bare "#" or "-" also
      // lands here, since trimming took the space its marker needs.
      para += line;
    }
  }
  flush();
  return blocks;
}

}  // namespace

bool WriteTextPdf(const std::string& utf8Text, const std::string& path, const std::string& title) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(144);
  writer.setTitle(QString::fromStdString(title));
  writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  QPainter p;
  if (!p.begin(&writer)) return false;
  // At 144 dots an inch, A4 less 20 mm margins is about 963 x 1457 pixels, so a list entry is
  // indented by 963 / 25 = 38.
  const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
  const int width = page.width();
  const int height = page.height();
  auto font = [](int points, bool bold) {
    QFont f(QString::fromLatin1(App::FixedFontFace()));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
  };
  int y = 0;
  bool ok = true;
  auto newPage = [&] {
    if (!writer.newPage()) ok = false;
    y = 0;
  };
  for (const Block& b : Parse(QString::fromUtf8(utf8Text.data(), static_cast<int>(utf8Text.size())))) {
    if (b.kind == Block::kPageBreak) {
      newPage();
      continue;
    }
    QFont f = b.kind == Block::kTitle ? font(18, true) : b.kind == Block::kHeading ? font(13, true) : font(10, false);
    p.setFont(f);
    const int indent = b.kind == Block::kItem ? width / 25 : 0;
    const QString text = b.kind == Block::kItem ? QStringLiteral("・") + b.text : b.text;
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QRectF box(indent, 0, width - indent, height);
    const QRectF need = p.boundingRect(box, text, opt);
    const int before = b.kind == Block::kHeading ? QFontMetrics(f, &writer).height() / 2 : 0;
    // The y > 0 test keeps a block taller than the page from leaving an empty page before it.
    // After a break y is 0, so a heading drops its space above.
    if (y + before + need.height() > height && y > 0) newPage();
    y += y > 0 ? before : 0;
    p.drawText(QRectF(indent, y, width - indent, need.height() + 2), text, opt);
    // Half a line of space follows a block, but only a quarter follows a list entry, which keeps
    // lists tight.
    y += static_cast<int>(need.height()) + QFontMetrics(f, &writer).height() / (b.kind == Block::kItem ? 4 : 2);
  }
  p.end();
  return ok;
}

}  // namespace plat::ui
