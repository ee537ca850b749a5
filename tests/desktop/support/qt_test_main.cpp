#include <QApplication>

#include <gtest/gtest.h>

// The desktop tests need a running application object: network replies,
// timers and posted work are delivered by its event loop.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
