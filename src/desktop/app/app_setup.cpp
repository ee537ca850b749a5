#include "desktop/app/app_setup.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

// Outside any namespace, as Qt's resource initialisation requires.
static void init_kelvo_resources() { Q_INIT_RESOURCE(kelvo); }

namespace ov {

void register_resources() { init_kelvo_resources(); }

bool use_application_font(const QString& resource_path) {
  const int id = QFontDatabase::addApplicationFont(resource_path);
  if (id < 0) return false;
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return false;
  QApplication::setFont(QFont(families.front()));
  return true;
}

void prepare_application(QApplication& app) {
  app.setWindowIcon(QIcon(QStringLiteral(":/icons/icon.png")));
  // The names decide where the settings store and the data folder lie, so
  // they come before any settings object is made.
  QCoreApplication::setApplicationName(QStringLiteral("kelvo"));
  QCoreApplication::setOrganizationName(QStringLiteral("orvak"));
  QCoreApplication::setOrganizationDomain(QStringLiteral(KELVO_ORGANIZATION_DOMAIN));
  use_application_font(QStringLiteral(":/fonts/Nunito/Nunito-SemiBold.ttf"));
}

QString application_style_sheet() {
  QFile style(QStringLiteral(":/style/main.css"));
  if (!style.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(style.readAll());
}

std::string application_data_directory() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

}  // namespace ov
