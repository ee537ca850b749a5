#pragma once

#include <string>

#include <QString>

class QApplication;

namespace ov {

// Makes the compiled-in resources (icons, images, style sheet, fonts)
// available; before the application object exists.
void register_resources();

// What the application object gets before any object of the program exists:
// the window icon, the names that locate the settings store and the data
// folder, and the application font. Not the style sheet: that goes on the
// program's own windows (application_style_sheet).
void prepare_application(QApplication& app);

// main.css, read whole, for the program's own windows: the main window, and
// from it the dialogs and menus it opens. It is not the application's sheet,
// since Qt lets no window out of that one and the file choosers keep the
// platform's look. Empty when the resource cannot be read, which leaves the
// windows in the platform's look too.
QString application_style_sheet();

// Registers the font and makes its first family the font of every widget.
// False, with the font left as it was, when the font cannot be loaded.
bool use_application_font(const QString& resource_path);

// Qt's writable application-data location for the names set above, as UTF-8.
// Not created here: the OS layer makes it.
std::string application_data_directory();

}  // namespace ov
