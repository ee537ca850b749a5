#include <QApplication>

#include <gtest/gtest.h>

#include "desktop/app/app_setup.h"

// The desktop tests need a running application object: network replies,
// timers and posted work are delivered by its event loop. The compiled-in
// icons, images, style sheet and fonts are there, as in the program.
int main(int argc, char** argv) {
  ov::register_resources();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
