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
// folder, the style sheet and the application font.
void prepare_application(QApplication& app);

// Registers the font and makes its first family the font of every widget.
// False, with the font left as it was, when the font cannot be loaded.
bool use_application_font(const QString& resource_path);

// Qt's writable application-data location for the names set above, as UTF-8.
// Not created here: the OS layer makes it.
std::string application_data_directory();

}  // namespace ov
