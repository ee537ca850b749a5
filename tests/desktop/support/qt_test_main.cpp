#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/app/app_setup.h"

namespace {

// The private test keyring's bus, started by ctest before these tests; its
// address is known only once it runs.
void use_test_keyring() {
  const char* root = std::getenv("KELVO_TEST_KEYRING");
  if (root == nullptr || *root == '\0') return;
  std::ifstream in(std::string(root) + "/bus-address");
  std::string address;
  if (std::getline(in, address) && !address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // Children started by a test inherit the address, or the bus the test
  // gave them instead.
  ::unsetenv("KELVO_TEST_KEYRING");
}

}  // namespace

// The desktop tests need a running application object: network replies,
// timers and posted work are delivered by its event loop. The compiled-in
// icons, images, style sheet and fonts are there, as in the program.
int main(int argc, char** argv) {
  use_test_keyring();
  ov::register_resources();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
