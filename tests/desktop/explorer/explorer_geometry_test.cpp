#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QList>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItem>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

#include <string>
#include <utility>
#include <vector>

#include "desktop/app/app_setup.h"
#include "desktop/support/explorer_browser.h"
#include "desktop/support/run_events.h"

// How far the explorer's rows and tooltips reach, in the program's sheet and
// font; run on a real display too.

namespace ov::test {
namespace {

// A name of a thousand bytes in an open folder, and a name with markup in
// it, in the window's sheet and font.
class ExplorerLongNameTest : public ExplorerBrowserTest {
 protected:
  static std::string long_name() { return std::string(996, 'n') + ".txt"; }
  static std::string markup_name() { return "z <b>bold <i>&amp;  two spaces.txt"; }
  static void SetUpTestSuite() { use_application_font(QStringLiteral(":/fonts/Nunito/Nunito-SemiBold.ttf")); }
  void SetUp() override {
    window.setStyleSheet(application_style_sheet());
    ExplorerBrowserTest::SetUp();
  }
  std::vector<std::pair<std::string, unsigned long long>> account() const override {
    return {{"a.txt", 1234}, {"docs/", 0}, {"docs/" + long_name(), 1500000}, {markup_name(), 10}};
  }
  // The folder of the long name, opened; its row.
  QModelIndex open_docs() {
    const QModelIndex docs = rows().index(0, 0, root_index());
    explorer->tree()->expand(docs);
    settle();
    settle_events();
    return docs;
  }
  // The tooltip the tree shows over the row, as a person lets the pointer
  // rest on it.
  QWidget* tooltip_over(const QModelIndex& row) {
    QTreeView& tree = *explorer->tree();
    const QPoint at = tree.visualRect(row).center();
    QHelpEvent help(QEvent::ToolTip, at, tree.viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree.viewport(), &help);
    QWidget* tip = nullptr;
    run_events_until([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
      }
      return tip != nullptr;
    });
    return tip;
  }
};

// However long the name, its tooltip wraps within the screen, and it shows
// the name exactly as typed: markup, entities and spaces included.
TEST_F(ExplorerLongNameTest, TheTooltipOfANameWrapsWithinTheScreenAndShowsItAsTyped) {
  const QModelIndex docs = open_docs();
  ASSERT_EQ(text(0, 0, docs), long_name());
  const QList<QStandardItem*> markup = rows().findItems(QString::fromStdString(markup_name()), Qt::MatchRecursive);
  ASSERT_EQ(markup.size(), 1);
  for (const QModelIndex& row : {rows().index(0, 0, docs), markup.front()->index()}) {
    const std::string name = row.data().toString().toStdString();
    const std::string what = name.substr(0, 20);
    auto* tip = qobject_cast<QLabel*>(tooltip_over(row));
    ASSERT_NE(tip, nullptr) << what;
    const QRect available = tip->screen()->availableGeometry();
    EXPECT_LE(tip->frameGeometry().width(), available.width()) << what;
    EXPECT_TRUE(available.contains(tip->frameGeometry())) << what;
    QTextDocument shown;
    shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText().remove(QChar(0x200B)).toStdString(), name) << what;
    QToolTip::hideText();
    settle_events();
  }
  // The long name takes lines of its own, not one line off the screen.
  auto* tip = qobject_cast<QLabel*>(tooltip_over(rows().index(0, 0, docs)));
  ASSERT_NE(tip, nullptr);
  EXPECT_GT(tip->height(), 4 * tip->fontMetrics().lineSpacing());
  QToolTip::hideText();
}

TEST_F(ExplorerLongNameTest, TheSizeColumnStaysInSightAtTheRightEdge) {
  const QModelIndex docs = open_docs();
  ASSERT_EQ(text(0, 0, docs), long_name());
  QTreeView& tree = *explorer->tree();
  const QRect viewport = tree.viewport()->rect();
  for (const QModelIndex& size : {rows().index(0, 1, docs), rows().index(1, 1, root_index())}) {
    const QRect cell = tree.visualRect(size);
    EXPECT_TRUE(viewport.contains(cell)) << size.data().toString().toStdString();
    EXPECT_GE(cell.width(), tree.fontMetrics().horizontalAdvance(size.data().toString()));
  }
  EXPECT_EQ(tree.header()->sectionPosition(1) + tree.header()->sectionSize(1), viewport.width());
  EXPECT_EQ(tree.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(tree.textElideMode(), Qt::ElideMiddle);
}

}  // namespace
}  // namespace ov::test
