#pragma once

#include <QIcon>

namespace ov {

// The icons the tree's rows are drawn with. The explorer loads them once;
// the folder views hold copies, which share the explorer's image data.
struct row_icons {
  QIcon cloud_upload;
  QIcon cloud_download;
  QIcon cloud_done;
  QIcon delete_forever;
  QIcon alert;
  QIcon sim_alert;
  QIcon file;
  QIcon file_outline;
  QIcon file_image;
  QIcon file_image_outline;
  QIcon movie;
  QIcon movie_outline;
  QIcon document;
  QIcon document_outline;
  QIcon folder_outline;
};

}  // namespace ov
