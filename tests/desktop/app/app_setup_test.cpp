/*
 * Checks the resources built into the program and the setup of the application object. The
 * resource tests walk fixed path lists and look at loading, size and compression, then at the
 * order of the style sheet's rules. The setup tests call use_application_font and
 * prepare_application and read the results back from Qt's global state, which persists between
 * tests in one process. Font checks depend on whether the font files were fetched, so a build
 * without them can still pass.
 */
#include "desktop/app/app_setup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QStandardPaths>
#include <QStringList>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov {
namespace {

// The cast is unchecked: a QApplication, not just a QCoreApplication, must exist before a test
// calls this.
QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// Every resource the screens and the style sheet name.
const std::vector<const char*> svg_icons = {
    ":/icons/file-upload.svg",
    ":/icons/folder-upload.svg",
    ":/icons/ic_create_new_folder_24px.svg",
    ":/icons/rename-box.svg",
    ":/icons/ic_save_24px.svg",
    ":/icons/ic_cloud_download_24px.svg",
    ":/icons/ic_delete_forever_24px.svg",
    ":/icons/ic_cloud_upload_24px.svg",
    ":/icons/alert.svg",
    ":/icons/sim-alert.svg",
    ":/icons/folder-outline.svg",
    ":/icons/file.svg",
    ":/icons/file-outline.svg",
    ":/icons/file-image.svg",
    ":/icons/file-image-outline.svg",
    ":/icons/movie-open.svg",
    ":/icons/movie-open-outline.svg",
    ":/icons/file-document.svg",
    ":/icons/file-document-outline.svg",
    ":/icons/ic_cloud_done_24px.svg",
    ":/icons/baseline-chevron_left-24px.svg",
    ":/icons/ic_lock_open_24px.svg",
    ":/icons/ic_not_interested_24px.svg",
    ":/icons/ic_settings_applications_24px.svg",
    ":/icons/file-pdf.svg",
    ":/icons/file-pdf-outline.svg",
    ":/upload.svg",
    ":/download.svg",
};
// Raster images, checked by decoding them with QImage; unlike the icons they have no common size.
const std::vector<const char*> png_images = {
    ":/icons/icon.png",
    ":/user.png",
    ":/images/branch-open.png",
    ":/images/branch-closed.png",
    ":/images/checkbox_checked.png",
    ":/images/checkbox_checked_hover.png",
    ":/images/checkbox_checked_pressed.png",
    ":/images/checkbox_unchecked.png",
    ":/images/checkbox_unchecked_hover.png",
    ":/images/checkbox_unchecked_pressed.png",
};
// Looked at only when the fonts were fetched. A file added to the resources has to be added here
// too, or its absence would go unnoticed.
const std::vector<const char*> fonts = {
    ":/fonts/Nunito/Nunito-SemiBold.ttf",
    ":/fonts/Nunito/Nunito-Regular.ttf",
    ":/fonts/Nunito/Nunito-Italic.ttf",
    ":/fonts/Nunito/Nunito-Light.ttf",
    ":/fonts/Nunito/Nunito-LightItalic.ttf",
    ":/fonts/Nunito/Nunito-ExtraLight.ttf",
    ":/fonts/Nunito/Nunito-ExtraLightItalic.ttf",
    ":/fonts/Nunito/Nunito-SemiBoldItalic.ttf",
    ":/fonts/Nunito/Nunito-Bold.ttf",
    ":/fonts/Nunito/Nunito-BoldItalic.ttf",
    ":/fonts/Nunito/Nunito-ExtraBold.ttf",
    ":/fonts/Nunito/Nunito-ExtraBoldItalic.ttf",
    ":/fonts/Nunito/Nunito-Black.ttf",
    ":/fonts/Nunito/Nunito-BlackItalic.ttf",
    ":/fonts/Roboto/Roboto-Light.ttf",
    ":/fonts/Roboto/Roboto-Medium.ttf",
    ":/fonts/Ubuntu_Mono/UbuntuMono-Regular.ttf",
};

// The trace names the path in a failure message, since the same expectations run for many files.
// EXPECT is used rather than ASSERT so that one bad file does not hide others.
TEST(Resources, EveryIconAndImageLoadsAndOnlyTheStyleSheetIsCompressed) {
  for (const char* path : svg_icons) {
    SCOPED_TRACE(path);
    // The renderer parses the SVG directly, while QIcon below needs the image or icon plugin to be
    // found at run time. An icon can pass the first check and still fail the second where the
    // plugin is absent.
    QSvgRenderer renderer{QString::fromLatin1(path)};
    EXPECT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(24, 24));
    EXPECT_FALSE(QIcon(QString::fromLatin1(path)).pixmap(24, 24).isNull()) << "the SVG image plugin renders it";
    // An uncompressed resource can be read in place, without unpacking it first.
    EXPECT_EQ(QResource(QString::fromLatin1(path)).compressionAlgorithm(), QResource::NoCompression);
  }
  for (const char* path : png_images) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(QImage(QString::fromLatin1(path)).isNull());
    EXPECT_EQ(QResource(QString::fromLatin1(path)).compressionAlgorithm(), QResource::NoCompression);
  }
  EXPECT_EQ(QImage(":/images/checkbox_checked.png").size(), QSize(13, 13)) << "the indicator's size in main.css";
  // The style sheet is the one entry here expected to be compressed, with zlib in particular and
  // not another algorithm.
  EXPECT_EQ(QResource(":/style/main.css").compressionAlgorithm(), QResource::ZlibCompression);
}

TEST(Resources, FontsLoadWhenFetched) {
  // One file stands for the whole set: if it is absent the test is skipped, and if it is present
  // the full list below must exist, so a partial fetch fails.
  if (!QFile::exists(":/fonts/Nunito/Nunito-SemiBold.ttf")) GTEST_SKIP() << "fonts not fetched (scripts/setup)";
  // One file per family is enough to check the name that Qt reports. That name comes from inside
  // the font and may differ from the path: the folder is Ubuntu_Mono, the family "Ubuntu Mono".
  const std::vector<std::pair<const char*, const char*>> families = {
      {":/fonts/Nunito/Nunito-SemiBold.ttf", "Nunito"},
      {":/fonts/Roboto/Roboto-Medium.ttf", "Roboto"},
      {":/fonts/Ubuntu_Mono/UbuntuMono-Regular.ttf", "Ubuntu Mono"},
  };
  for (const char* path : fonts) EXPECT_TRUE(QFile::exists(QString::fromLatin1(path))) << path;
  for (const auto& [path, family] : families) {
    // addApplicationFont answers -1 when loading fails. The assertion ends the test there, because
    // the family lookup needs a valid id.
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    ASSERT_GE(id, 0) << path;
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QString::fromLatin1(family))) << path;
  }
}

// The rules of main.css in the order they must stand: later rules win over
// earlier ones of equal weight.
TEST(Resources, StyleSheetRulesStandInOrder) {
  QFile file(":/style/main.css");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString css = QString::fromUtf8(file.readAll());
  QStringList selectors;
  // Captures the text before each opening brace. In "QWidget { color: red; } QLabel {" the first
  // match is "QWidget"; the declarations are followed by a closing brace and so do not match, and
  // the next match is "QLabel". A comment between two rules would become part of the captured
  // selector, and nested blocks would add entries of their own.
  auto rules = QRegularExpression(R"(([^{}]+)\{)").globalMatch(css);
  while (rules.hasNext()) selectors << rules.next().captured(1).trimmed();
  // Order matters where two rules can apply together. A pressed button is normally also under the
  // pointer, so QPushButton:pressed has to come after QPushButton:hover to show. The same holds
  // for the checkbox indicator states.
  const QStringList expected = {"*",
                                "QWidget",
                                "QScrollArea",
                                "QAction",
                                "QIcon",
                                "QToolBar",
                                "QToolButton",
                                "QToolButton:hover",
                                "QToolTip",
                                "QTabBar",
                                "#main",
                                "QStatusBar",
                                "QDialog",
                                "QHeaderView",
                                "QTreeView",
                                "QTreeView::branch:closed:adjoins-item:has-children",
                                "QTreeView::branch:open:adjoins-item",
                                "QLabel",
                                "QLineEdit",
                                "QCheckBox",
                                "QCheckBox::indicator",
                                "QCheckBox::indicator:unchecked",
                                "QCheckBox::indicator:unchecked:hover",
                                "QCheckBox::indicator:unchecked:pressed",
                                "QCheckBox::indicator:checked",
                                "QCheckBox::indicator:checked:hover",
                                "QCheckBox::indicator:checked:pressed",
                                "QPushButton",
                                "QLineEdit:focus",
                                "QPushButton#quit",
                                "QPushButton:hover",
                                "QPushButton:pressed",
                                "QMenu",
                                "QMenu::item",
                                "QMenu::item:disabled",
                                "QMenu::item:selected"};
  // Comparing whole lists catches a missing, added, repeated or moved rule alike.
  EXPECT_EQ(selectors, expected);
}

// The font is compared with a copy taken just before the call, so the test holds whether or not
// another test has already set the application font.
TEST(ApplicationSetup, AMissingFontLeavesTheFontAsItWas) {
  const QFont before = QApplication::font();
  EXPECT_FALSE(use_application_font(":/fonts/Nunito/Nunito-Missing.ttf"));
  EXPECT_EQ(QApplication::font(), before);
}

// prepare_application changes the shared application object, and nothing here restores it, so
// tests that run later in the same process see these names, icon and font.
TEST(ApplicationSetup, NamesIconStyleSheetFontAndDataFolder) {
  prepare_application(app());
  EXPECT_EQ(QCoreApplication::applicationName(), "kelvo");
  EXPECT_EQ(QCoreApplication::organizationName(), "orvak");
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  // The sheet is for the program's own windows: on the application it would
  // reach the file choosers too.
  EXPECT_EQ(app().styleSheet(), "");
  // The first rule and one from the end of the sheet are both looked for, so text cut off halfway
  // would fail.
  EXPECT_TRUE(application_style_sheet().startsWith("* {")) << "the whole of main.css";
  EXPECT_TRUE(application_style_sheet().contains("QMenu::item:selected"));
  // Without the fetched font the family depends on the machine, so it is checked only when the
  // file is present.
  if (QFile::exists(":/fonts/Nunito/Nunito-SemiBold.ttf")) {
    EXPECT_EQ(QApplication::font().family(), "Nunito");
    // Qt can hold a separate font for a widget class, which would win over the application's
    // default; asking for one class by name shows that the new font reaches it.
    EXPECT_EQ(QApplication::font("QLineEdit").family(), "Nunito") << "every widget class";
  }
  // The run must set XDG_DATA_HOME, as the expected path is built from it: with "/tmp/data" the
  // result has to be "/tmp/data/orvak/kelvo", organization before application. Separators are
  // turned into forward slashes first, the form Qt uses for paths.
  const QString data_home = QDir::fromNativeSeparators(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
  EXPECT_EQ(QString::fromStdString(application_data_directory()), data_home + "/orvak/kelvo");
}

}  // namespace
}  // namespace ov
