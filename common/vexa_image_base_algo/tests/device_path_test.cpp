/*
 * Checks devicePath against a table of root-variable and path pairs, setting or unsetting
 * LUMIVANE_DEVICE_ROOT for each row. The fixture saves the variable's earlier value and restores
 * or removes it after the test, so the table's changes do not reach other tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DevicePath.h"

namespace {

class DevicePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv("LUMIVANE_DEVICE_ROOT");
    mHad = v != nullptr;
    if (v) mOld = v;
  }
  void TearDown() override {
    if (mHad)
      setenv("LUMIVANE_DEVICE_ROOT", mOld.c_str(), 1);
    else
      unsetenv("LUMIVANE_DEVICE_ROOT");
  }
  bool mHad = false;
  std::string mOld;
};

TEST_F(DevicePathTest, MapsAbsolutePathsUnderTheRoot) {
  // An unset, empty or "/" root leaves paths unchanged, and relative or empty paths pass through.
  // A trailing slash on the root is not doubled. "." and ".." are resolved so the result stays
  // under the root: "/odm/../../etc/passwd" becomes "/r/etc/passwd". "..x" is an ordinary name.
  const struct {
    const char* root;  // nullptr: unset
    const char* path;
    const char* expected;
  } cases[] = {
      {nullptr, "/odm/lib64/x.so", "/odm/lib64/x.so"},
      {"", "/odm/lib64/x.so", "/odm/lib64/x.so"},
      {"/r", "/odm/lib64/x.so", "/r/odm/lib64/x.so"},
      {"/r/", "/vendor/lib64/libOpenCL.so", "/r/vendor/lib64/libOpenCL.so"},
      {"/r", "relative/x", "relative/x"},
      {"/r", "", ""},
      {"/", "/odm/x", "/odm/x"},
      {"/r", "/odm/../../etc/passwd", "/r/etc/passwd"},
      {"/r", "/../..", "/r/"},
      {"/r", "/odm/./a/../b", "/r/odm/b"},
      {"/r", "/odm/..x/y", "/r/odm/..x/y"},
  };
  for (const auto& c : cases) {
    if (c.root)
      setenv("LUMIVANE_DEVICE_ROOT", c.root, 1);
    else
      unsetenv("LUMIVANE_DEVICE_ROOT");
    EXPECT_EQ(lmve::devicePath(c.path), c.expected) << (c.root ? c.root : "(unset)") << " " << c.path;
  }
}

}  // namespace
