/*
 * Fills the icon set from SVG files in the program's Qt resources, one fixed name per icon.
 */
#include "desktop/explorer/explorer_icons.h"

#include <QFile>
#include <QString>

namespace ov {

namespace {

// The name "alert" becomes ":/icons/alert.svg". The path is tested first because QIcon accepts a
// path with nothing behind it and need not report itself null then; the test makes a missing file
// a plainly null icon.
QIcon resource_icon(const char* name) {
  const QString path = QStringLiteral(":/icons/") + QLatin1String(name) + ".svg";
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace

explorer_icons load_explorer_icons() {
  explorer_icons icons;
  icons.rows.cloud_download = resource_icon("ic_cloud_download_24px");
  icons.rows.cloud_upload = resource_icon("ic_cloud_upload_24px");
  icons.rows.cloud_done = resource_icon("ic_cloud_done_24px");
  icons.rows.delete_forever = resource_icon("ic_delete_forever_24px");
  icons.save = resource_icon("ic_save_24px");
  icons.rename = resource_icon("rename-box");
  icons.rows.alert = resource_icon("alert");
  icons.rows.sim_alert = resource_icon("sim-alert");
  icons.rows.folder_outline = resource_icon("folder-outline");
  icons.rows.file = resource_icon("file");
  icons.rows.file_outline = resource_icon("file-outline");
  icons.rows.file_image = resource_icon("file-image");
  icons.rows.file_image_outline = resource_icon("file-image-outline");
  // The resource names do not all follow the field names: movie reads "movie-open" and document
  // reads "file-document".
  icons.rows.movie = resource_icon("movie-open");
  icons.rows.movie_outline = resource_icon("movie-open-outline");
  icons.rows.document = resource_icon("file-document");
  icons.rows.document_outline = resource_icon("file-document-outline");
  return icons;
}

}  // namespace ov
