#pragma once

#include <QIcon>

#include "desktop/explorer/row_icons.h"

namespace ov {

// The explorer's icon set: the rows' icons and two that no row uses. A
// resource that is missing gives a null icon, and the row shows none.
struct explorer_icons {
  row_icons rows;
  QIcon save;
  QIcon rename;
};

explorer_icons load_explorer_icons();

}  // namespace ov
