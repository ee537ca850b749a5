#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <string>
#include <vector>

#include "desktop/forms/text_view.h"
#include "desktop/support/run_events.h"

namespace ov {
namespace {

constexpr int piece = text_view::piece_length;

// A text given in pieces reads as the same text given at once, wherever the
// pieces are cut: at line ends, inside a line longer than a piece, beside a
// character of two UTF-16 units, or beside the "\r" of a "\r\n".
TEST(TextView, ATextShownInPiecesReadsAsTheWholeText) {
  const QString face = QString::fromUtf8("\xf0\x9f\x98\x80");
  struct text_case {
    const char* name;
    QString text;
  };
  QString lines;
  for (int i = 0; lines.size() < 3 * piece + 17; ++i) lines += QStringLiteral("line %1 of the log\n").arg(i);
  const std::vector<text_case> cases = {
      {"empty", QString()},
      {"one short line", QStringLiteral("onload")},
      {"lines over three pieces", lines},
      {"lines without a last line end", lines + QStringLiteral("the end")},
      {"one line of three pieces", QString(3 * piece, QLatin1Char('n'))},
      {"a character of two units across a cut", QString(piece - 1, QLatin1Char('n')) + face + QStringLiteral("tail")},
      {"a \"\\r\\n\" across a cut", QString(piece - 1, QLatin1Char('n')) + QStringLiteral("\r\nnext\r\nlast")},
  };
  for (const text_case& c : cases) {
    QPlainTextEdit whole;
    whole.setPlainText(c.text);
    text_view view;
    view.show_text(c.text);
    ASSERT_TRUE(test::run_events_until([&] { return !view.loading(); })) << c.name;
    const QString shown = view.toPlainText();
    EXPECT_TRUE(shown == whole.toPlainText())
        << c.name << ": " << shown.size() << " units shown, not " << whole.toPlainText().size();
    EXPECT_EQ(view.blockCount(), whole.blockCount()) << c.name;
  }
}

// A new text replaces the one still coming in, and nothing of that one
// follows it.
TEST(TextView, ANewTextReplacesOneStillComingIn) {
  QString first;
  while (first.size() < 4 * piece) first += QStringLiteral("first text\n");
  text_view view;
  view.show_text(first);
  ASSERT_TRUE(view.loading());
  view.show_text(QStringLiteral("second text"));
  EXPECT_FALSE(view.loading());
  test::settle_events();
  EXPECT_EQ(view.toPlainText(), QStringLiteral("second text"));
  EXPECT_TRUE(view.isReadOnly());
}

}  // namespace
}  // namespace ov
