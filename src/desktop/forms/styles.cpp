/*
 * Turns small integer codes for colours and text sizes into Qt style sheet text and sets it on
 * widgets. The builders join pieces from palette_hex and text_size_css, and each setter replaces
 * the widget's own sheet, so a second call drops what the first one set. tinted_icon uses the same
 * palette but paints pixels. No state is kept between calls.
 */
#include "desktop/forms/styles.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

namespace ov {

// The digits come without the "#", which the callers here put in front. Code 3 has no case and
// gives 333333.
QString palette_hex(int colour) {
  switch (colour) {
    case 0:
      return QStringLiteral("ffffff");
    case 1:
      return QStringLiteral("D7EDFF");
    case 2:
      return QStringLiteral("7CABC9");
    case 4:
      return QStringLiteral("e0e0e0");
    case 5:
      return QStringLiteral("9843D2");
    case 6:
      return QStringLiteral("ff0000");
    default:
      return QStringLiteral("333333");
  }
}

QString color_css(int colour) { return QStringLiteral("color:#") + palette_hex(colour) + QStringLiteral(";"); }

QString text_size_css(int size) {
  switch (size) {
    case 1:
      return QStringLiteral("font-size:12pt;padding:5pt;margin:5pt;");
    case 2:
      return QStringLiteral("font-size:18pt;padding:5pt;margin:5pt;");
    default:
      return QStringLiteral("font-size:10pt;padding:5pt;margin:5pt;");
  }
}

// For example (true, 6, 2) gives
// "color:#ff0000;font-size:18pt;padding:5pt;margin:5pt;font-weight:bold;". With no selector, these
// declarations reach the widget's children too.
QString label_sheet(bool bold, int colour, int size) {
  QString sheet = color_css(colour) + text_size_css(size);
  if (bold) sheet += QStringLiteral("font-weight:bold;");
  return sheet;
}

QString push_button_sheet(int size) {
  const QString white = palette_hex(0);
  const QString steel = palette_hex(2);
  const QString purple = palette_hex(5);
  const QString light = palette_hex(4);
  return QStringLiteral("QPushButton{color:#") + white + QStringLiteral(";border:2px solid #") + steel +
         QStringLiteral(";}") + QStringLiteral("QPushButton:hover{background-color:#") + purple +
         QStringLiteral(";border:2px solid #") + purple + QStringLiteral(";color:#") + white + QStringLiteral(";}") +
         QStringLiteral("QPushButton:disabled{color:#") + white + QStringLiteral(";border:2px solid #") + light +
         QStringLiteral(";background-color:#") + light + QStringLiteral(";}") + text_size_css(size);
}

// The colour code sets only the resting text; the hover and pressed rules bring their own fixed
// colours.
QString tab_button_sheet(int colour, int size) {
  const QString white = palette_hex(0);
  const QString purple = palette_hex(5);
  return QStringLiteral("QPushButton{border-top:none;border-right:none;border-left:none;border-bottom:2px solid #") +
         white + QStringLiteral(";color:#") + palette_hex(colour) +
         QStringLiteral(";border-radius: 0px;background-color:#") + white +
         QStringLiteral("} QPushButton:hover{border-bottom:2px solid #") + purple + QStringLiteral(";color: #") +
         purple + QStringLiteral(";} QPushButton:pressed{color:white;border-bottom:2px solid white;}") +
         text_size_css(size);
}

void style_label(QWidget* widget, bool bold, int colour, int size) {
  widget->setStyleSheet(label_sheet(bold, colour, size));
}

void style_push_button(QPushButton* button, int size) { button->setStyleSheet(push_button_sheet(size)); }

void style_tab_button(QPushButton* button, int colour, int size) {
  button->setStyleSheet(tab_button_sheet(colour, size));
}

QIcon tinted_icon(const QString& resource_path, int colour) {
  QPixmap pixmap(resource_path);
  if (pixmap.isNull()) return QIcon();
  {
    // The inner block ends the painter before the pixmap is copied into the icon.
    QPainter painter(&pixmap);
    // SourceIn keeps the image's alpha and takes only the colour from the tint: a clear pixel
    // stays clear, a half-transparent one stays half-transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const QColor tint(QStringLiteral("#") + palette_hex(colour));
    painter.setBrush(tint);
    // drawRect strokes an outline as well, and the default pen would leave it black.
    painter.setPen(tint);
    painter.drawRect(pixmap.rect());
  }
  return QIcon(pixmap);
}

}  // namespace ov
