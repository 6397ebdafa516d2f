// The product library exports the OpenCL entry points and the layer's own
// functions under their names, and its entry points are the layer's
// forwarders (with no wrapper made they answer without a library).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "OpenCLEntryList.h"

namespace {

TEST(ProductExports, OpenCLEntryPointsAndTheLayersFunctions) {
  void* product = dlopen(PRODUCT_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(product, nullptr) << dlerror();
  const char* const names[] = {
#define OCLTEST_NAME(result, name, ...) #name,
      MUREL_OCL_ENTRIES(OCLTEST_NAME)
#undef OCLTEST_NAME
      "_ZN24MurelOpenCLWrapperCstyleC1EPvS0_",  // the wrapper's constructor
      "_ZN24MurelOpenCLWrapperCstyleD1Ev",
      "_ZN24MurelOpenCLWrapperCstyle11makeProgramEPKcSt8functionIFNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEEvEEijjjjb",
      "_Z19getOpenCLDeviceNamev",
      "_Z8checkErriPKcb",
      "_Z14getCLErrStringi",
  };
  for (const char* name : names) {
    void* address = dlsym(product, name);
    ASSERT_NE(address, nullptr) << name;
    Dl_info info{};
    ASSERT_NE(dladdr(address, &info), 0) << name;
    EXPECT_EQ(std::string(info.dli_fname), PRODUCT_LIB) << name << " comes from another library";
  }
  auto platforms = reinterpret_cast<decltype(&::clGetPlatformIDs)>(dlsym(product, "clGetPlatformIDs"));
  cl_uint count = 7;
  EXPECT_EQ(platforms(0, nullptr, &count), CL_INVALID_OPERATION);
  EXPECT_EQ(count, 7u);
  dlclose(product);
}

}  // namespace
