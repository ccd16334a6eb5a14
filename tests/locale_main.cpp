// The test programs' main. The locale comes from the environment, as in a
// host program that calls setlocale, so that running the suite with
// LC_ALL=de_DE.UTF-8 shows whatever still depends on the decimal point.
#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
