#include "desktop/forms/breakable_text.h"

#include <QTextBoundaryFinder>

namespace ov {

namespace {

// Longer than any word a person writes; URLs, paths and hashes are longer.
constexpr int longest_whole_run = 30;

const QChar zero_width_space(0x200B);

}  // namespace

QString breakable_text(const QString& text) {
  QString out;
  int run_start = -1;
  const auto end_run = [&](int end) {
    if (run_start < 0) return;
    const QString run = text.mid(run_start, end - run_start);
    run_start = -1;
    if (run.size() <= longest_whole_run) {
      out += run;
      return;
    }
    // Between characters as a person sees them: an accent stays on its letter.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
    int from = 0;
    for (int to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
      out += run.midRef(from, to - from);
      if (to < run.size()) out += zero_width_space;
      from = to;
    }
  };
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i).isSpace()) {
      end_run(i);
      out += text.at(i);
    } else if (run_start < 0) {
      run_start = i;
    }
  }
  end_run(text.size());
  return out;
}

QString plain_tooltip(const QString& text) {
  // Kept as typed: every space, line break and character of markup.
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + breakable_text(text).toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace ov
