/*
 * Pins the style helpers to exact strings and pixels: colour and size codes, the sheets for
 * labels, push buttons and tab buttons, and icons tinted in one colour. The sheet functions are
 * checked as text first, and the functions that style a widget are then checked against them.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "desktop/forms/styles.h"

namespace ov {
namespace {

TEST(Styles, PaletteAndTextSizeCodes) {
  struct row {
    int code;
    const char* hex;
    const char* size;
  };
  // One code is tried both as a colour and as a text size. Only sizes 1 and 2 differ from 10pt,
  // and codes outside the palette, such as 7 and -1, fall back to grey 333333.
  const std::vector<row> table = {
      {0, "ffffff", "font-size:10pt;padding:5pt;margin:5pt;"},  {1, "D7EDFF", "font-size:12pt;padding:5pt;margin:5pt;"},
      {2, "7CABC9", "font-size:18pt;padding:5pt;margin:5pt;"},  {3, "333333", "font-size:10pt;padding:5pt;margin:5pt;"},
      {4, "e0e0e0", "font-size:10pt;padding:5pt;margin:5pt;"},  {5, "9843D2", "font-size:10pt;padding:5pt;margin:5pt;"},
      {6, "ff0000", "font-size:10pt;padding:5pt;margin:5pt;"},  {7, "333333", "font-size:10pt;padding:5pt;margin:5pt;"},
      {-1, "333333", "font-size:10pt;padding:5pt;margin:5pt;"},
  };
  for (const auto& r : table) {
    EXPECT_EQ(palette_hex(r.code).toStdString(), r.hex) << r.code;
    EXPECT_EQ(color_css(r.code).toStdString(), std::string("color:#") + r.hex + ";") << r.code;
    EXPECT_EQ(text_size_css(r.code).toStdString(), r.size) << r.code;
  }
  EXPECT_STREQ(text_grey, "#333333");
}

TEST(Styles, SheetsAreBuiltExactly) {
  // The arguments are bold, colour code and size code: true, 6, 0 gives red, 10pt and a bold
  // weight at the end.
  EXPECT_EQ(label_sheet(true, 6, 0).toStdString(),
            "color:#ff0000;font-size:10pt;padding:5pt;margin:5pt;font-weight:bold;");
  EXPECT_EQ(label_sheet(false, 5, 2).toStdString(), "color:#9843D2;font-size:18pt;padding:5pt;margin:5pt;");
  EXPECT_EQ(push_button_sheet(1).toStdString(),
            "QPushButton{color:#ffffff;border:2px solid #7CABC9;}"
            "QPushButton:hover{background-color:#9843D2;border:2px solid #9843D2;color:#ffffff;}"
            "QPushButton:disabled{color:#ffffff;border:2px solid #e0e0e0;background-color:#e0e0e0;}"
            "font-size:12pt;padding:5pt;margin:5pt;");
  EXPECT_EQ(tab_button_sheet(2, 0).toStdString(),
            "QPushButton{border-top:none;border-right:none;border-left:none;border-bottom:2px solid #ffffff;"
            "color:#7CABC9;border-radius: 0px;background-color:#ffffff"
            "} QPushButton:hover{border-bottom:2px solid #9843D2;color: #9843D2"
            ";} QPushButton:pressed{color:white;border-bottom:2px solid white;}"
            "font-size:10pt;padding:5pt;margin:5pt;");

  QPushButton push, tab;
  style_push_button(&push, 1);
  // The tab takes colour code 2 and size code 0, the same pair as the sheet spelled out above.
  style_tab_button(&tab, 2, 0);
  EXPECT_EQ(push.styleSheet(), push_button_sheet(1));
  EXPECT_EQ(tab.styleSheet(), tab_button_sheet(2, 0));
  QWidget label;
  style_label(&label, true, 6, 0);
  EXPECT_EQ(label.styleSheet(), label_sheet(true, 6, 0));
}

TEST(Styles, TintedIconKeepsTheShapeInOneColour) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage image(8, 8, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is cleared before anything is saved or painted.
  image.fill(Qt::transparent);
  const QString clear = dir.filePath("clear.png");
  ASSERT_TRUE(image.save(clear));
  // Paints rows 0 to 3 opaque green and leaves rows 4 to 7 transparent, after the empty version
  // has been saved.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) image.setPixel(x, y, qRgba(10, 200, 30, 255));
  }
  const QString half = dir.filePath("half.png");
  ASSERT_TRUE(image.save(half));

  const QImage clear_tinted = tinted_icon(clear, 5).pixmap(8, 8).toImage();
  ASSERT_EQ(clear_tinted.size(), QSize(8, 8));
  // A fully transparent image must stay so: the tint may not fill the background.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(qAlpha(clear_tinted.pixel(x, y)), 0) << x << "," << y;
  }

  const QImage half_tinted = tinted_icon(half, 6).pixmap(8, 8).toImage();
  // Row 1 lies in the painted half, so its green becomes pure red, the colour of code 6, at full
  // opacity. Row 6 stays transparent.
  EXPECT_EQ(half_tinted.pixel(3, 1), qRgba(0xff, 0, 0, 255));
  EXPECT_EQ(qAlpha(half_tinted.pixel(3, 6)), 0);

  // A file that cannot be loaded gives a null icon, not a blank one.
  EXPECT_TRUE(tinted_icon(dir.filePath("missing.png"), 5).isNull());
}

}  // namespace
}  // namespace ov
