#pragma once

#include <QIcon>
#include <QString>

class QPushButton;
class QWidget;

namespace ov {

// The text grey, for rows drawn outside the styled form widgets.
inline constexpr char text_grey[] = "#333333";

// Six hexadecimal digits of a palette colour code; unknown codes are the text grey.
QString palette_hex(int colour);
// "color:#<digits>;"
QString color_css(int colour);
// The font size, padding and margin declarations of a text size code (10 pt unless 1 or 2).
QString text_size_css(int size);

// The sheets the setters below apply, built from the same pieces.
QString label_sheet(bool bold, int colour, int size);
QString push_button_sheet(int size);
QString tab_button_sheet(int colour, int size);

void style_label(QWidget* widget, bool bold, int colour, int size);
void style_push_button(QPushButton* button, int size);
void style_tab_button(QPushButton* button, int colour, int size);

// The image's shape in one flat palette colour; an empty icon when the image does not load.
QIcon tinted_icon(const QString& resource_path, int colour);

}  // namespace ov
