// The OpenCL layer against a real OpenCL implementation, reached through the
// forwarding library at "/vendor/lib64/libOpenCL.so": the wrapper sets up on
// the device under the vendor name the run chooses, a 3x3 box blur is built,
// run and checked, and its binary goes through both cache formats and runs
// again with the same output.
#include <cstdlib>

#include "FakeOpenCLTest.h"
#include "OpenCLDevice.h"

namespace {

using ocltest::DeviceRoot;

// Each work item averages the 3x3 window around its pixel, clamping coordinates into the image so
// edge pixels reuse their border neighbours; items past width or height return without writing.
// Adding 4 before dividing by 9 rounds to nearest: a sum of 13 gives 17 / 9 = 1, a sum of 14 gives
// 18 / 9 = 2.
const char* const kBlurSource = R"CL(
__kernel void box3x3(__global const uchar* src, __global uchar* dst, int width, int height) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  if (x >= width || y >= height) return;
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      sum += src[clamp(y + dy, 0, height - 1) * width + clamp(x + dx, 0, width - 1)];
    }
  }
  dst[y * width + x] = (uchar)((sum + 4) / 9);
}
)CL";

// The image is 37 by 23, 851 bytes, and runBlur launches exactly one work item per pixel.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

// Fills the image from a fixed seed with a linear congruential step and keeps the top 8 bits of
// each state, so every call returns the same bytes and the kernel output can be compared with
// blurOracle.
std::vector<unsigned char> testImage() {
  std::vector<unsigned char> image(kWidth * kHeight);
  uint32_t state = 12345;
  for (auto& pixel : image) {
    state = state * 1103515245u + 12345u;
    pixel = static_cast<unsigned char>(state >> 24);
  }
  return image;
}

// The blur written out from its formula: the mean of the 3x3 window, edges
// repeated, rounded to nearest.
std::vector<unsigned char> blurOracle(const std::vector<unsigned char>& src) {
  std::vector<unsigned char> dst(src.size());
  // Clamps both coordinates into the image before reading, matching the kernel's clamp calls: at x
  // = 0 the window's left column reads column 0 again.
  auto at = [&](int x, int y) {
    x = std::min(std::max(x, 0), kWidth - 1);
    y = std::min(std::max(y, 0), kHeight - 1);
    return int(src[y * kWidth + x]);
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += at(x + dx, y + dy);
      // Same integer rounding as the kernel, so the two must agree byte for byte for the equality
      // checks to hold.
      dst[y * kWidth + x] = static_cast<unsigned char>((sum + 4) / 9);
    }
  }
  return dst;
}

class RealOpenCLTest : public ::testing::Test {
 protected:
  static DeviceRoot& root() {
    // Made on the first call and never freed, so every test in this binary shares one device root
    // with the forwarding library placed at the OpenCL candidate path.
    static DeviceRoot* root = [] {
      auto* made = new DeviceRoot;
      made->place(ocltest::kOpenCLPath, OCLFORWARD_LIB);
      return made;
    }();
    return *root;
  }

  void SetUp() override {
    lmve::LogPrintf::setLogStatus(63);
    root().use();
    // Opens the forwarding library directly only to ask whether a real implementation stands
    // behind it, and closes it before the wrapper loads it; a lookup of oclforward_available that
    // finds nothing counts as no implementation.
    void* forward = dlopen(root().path(ocltest::kOpenCLPath).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(forward, nullptr) << dlerror();
    auto available = reinterpret_cast<int (*)()>(dlsym(forward, "oclforward_available"));
    const bool real = available != nullptr && available() != 0;
    dlclose(forward);
    // OCL_REAL_OPENCL_OPTIONAL decides whether a machine without an implementation skips these
    // tests or fails them.
    if (!real) {
#ifdef OCL_REAL_OPENCL_OPTIONAL
      GTEST_SKIP() << "no OpenCL implementation for this architecture on this machine";
#else
      FAIL() << "the system's OpenCL library (libOpenCL.so.1) cannot be opened";
#endif
    }
    // The wrapper is built only after the check, and a null command queue means its setup found no
    // usable device.
    mWrapper = std::make_unique<MurelOpenCLWrapperCstyle>(nullptr, nullptr);
    ASSERT_NE(mWrapper->mCommandQueue, nullptr) << "no device behind the forwarding library";
  }

  // Runs the blur kernel of `program` over the test image.
  std::vector<unsigned char> runBlur(cl_program program, float* runTime = nullptr) {
    // A kernel that cannot be made fails the test and returns an empty vector, which never equals
    // the oracle's output.
    cl_kernel kernel = mWrapper->makeKernel(program, "box3x3");
    EXPECT_NE(kernel, nullptr);
    if (kernel == nullptr) return {};
    std::vector<unsigned char> src = testImage();
    std::vector<unsigned char> dst(src.size(), 0);
    cl_int err = CL_SUCCESS;
    cl_mem in = clCreateBuffer(mWrapper->mContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, src.size(), src.data(), &err);
    EXPECT_EQ(err, CL_SUCCESS);
    cl_mem out = clCreateBuffer(mWrapper->mContext, CL_MEM_WRITE_ONLY, dst.size(), nullptr, &err);
    EXPECT_EQ(err, CL_SUCCESS);
    // The buffers go on the wrapper's memory object list and are not released here.
    mWrapper->mMemObjects.push_back(in);
    mWrapper->mMemObjects.push_back(out);
    const int width = kWidth;
    const int height = kHeight;
    EXPECT_EQ(clSetKernelArg(kernel, 0, sizeof(cl_mem), &in), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel, 1, sizeof(cl_mem), &out), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel, 2, sizeof(int), &width), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(kernel, 3, sizeof(int), &height), CL_SUCCESS);
    // One work item per pixel in two dimensions; the null local size leaves the work group size to
    // the implementation.
    const size_t global[2] = {size_t(kWidth), size_t(kHeight)};
    cl_event event = nullptr;
    EXPECT_EQ(clEnqueueNDRangeKernel(mWrapper->mCommandQueue, kernel, 2, nullptr, global, nullptr, 0, nullptr, &event),
              CL_SUCCESS);
    // profiling gives the kernel time in milliseconds, or -1 when an event query fails, so a
    // non-negative value shows the queue records profiling data.
    const float estime = profiling(event, true, "box3x3", nullptr, nullptr);
    EXPECT_GE(estime, 0.0f) << "the queue profiles";
    if (runTime != nullptr) *runTime = estime;
    clReleaseEvent(event);
    // CL_TRUE makes the read blocking, so dst holds the result when it is returned.
    EXPECT_EQ(clEnqueueReadBuffer(mWrapper->mCommandQueue, out, CL_TRUE, 0, dst.size(), dst.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    return dst;
  }

  std::unique_ptr<MurelOpenCLWrapperCstyle> mWrapper;
  basetest::TempDir mDir;
};

TEST_F(RealOpenCLTest, WrapperSetsUpWithTheChosenVendor) {
  // OCL_EXPECT_VENDOR holds the numeric vendor code as text; atoi turns it into the value
  // getOpenCLDeviceName must return.
  const char* expected = std::getenv("OCL_EXPECT_VENDOR");
  ASSERT_NE(expected, nullptr) << "each run names the vendor code it expects";
  EXPECT_EQ(getOpenCLDeviceName(), std::atoi(expected));
  EXPECT_GT(mWrapper->getMaxWorkGroupSize(), 0u);

  standin::LogCapture capture;
  mWrapper->showDeviceInfo();
  // The device name line is checked only when LUMIVANE_OCL_DEVICE_NAME is set; the version line is
  // checked on every run.
  const char* name = std::getenv("LUMIVANE_OCL_DEVICE_NAME");
  if (name != nullptr) {
    EXPECT_TRUE(capture.contains(std::string("CL_DEVICE_NAME:") + name + "\n"));
  }
  EXPECT_TRUE(capture.contains("CL_DEVICE_VERSION:OpenCL "));
}

TEST_F(RealOpenCLTest, BlurRunsFromSourceAndFromBothCacheFormats) {
  const std::vector<unsigned char> expected = blurOracle(testImage());
  const std::string programsFile = mDir.file("blur.programs");
  // Counts calls to the source callback, so a count that stays at 1 shows a later program came
  // from a file.
  int sourceCalls = 0;
  auto source = [&] {
    ++sourceCalls;
    return std::string(kBlurSource);
  };

  // From source, saved to the programs file.
  cl_program built = mWrapper->makeProgram(programsFile.c_str(), source, 1, 1, 0, 0, 7, true);
  ASSERT_NE(built, nullptr);
  // The first call has no programs file, so it builds from source once; the arguments after the
  // callback are one program, version parts 1, 0, 0, 7, and true to save.
  EXPECT_EQ(sourceCalls, 1);
  EXPECT_EQ(runBlur(built), expected);
  ASSERT_TRUE(mDir.exists("blur.programs"));

  // From the programs file: the binary builds and computes the same bytes.
  cl_program cached = mWrapper->makeProgram(programsFile.c_str(), source, 1, 1, 0, 0, 7, true);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(sourceCalls, 1) << "the cache gave the program";
  EXPECT_EQ(runBlur(cached), expected);

  // Through the binary cache file.
  const std::string cacheFile = mDir.file("blur.cache");
  // The binary cache file is written and read with the same number, 20203, and yields one binary
  // per saved program.
  ASSERT_EQ(saveProgramsBinaryToCache({built}, cacheFile.c_str(), 20203), SDK_SUCCESS);
  std::vector<std::vector<unsigned char>> binaries;
  ASSERT_EQ(loadProgramsBinaryFromCache(cacheFile.c_str(), binaries, 20203), SDK_SUCCESS);
  ASSERT_EQ(binaries.size(), 1u);
  cl_program reloaded = mWrapper->makeProgramFromBinary(binaries[0].data(), binaries[0].size());
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(runBlur(reloaded), expected);

  // Both files hold the one binary the device gave.
  std::vector<std::vector<unsigned char>> fromPrograms;
  // Reads the programs file with the version makeProgram used; its one binary must equal the one
  // taken from the cache file.
  ASSERT_EQ(_load_programs_from_file(programsFile.c_str(), 1, 1, 0, 0, 7, fromPrograms), SDK_SUCCESS);
  EXPECT_EQ(fromPrograms, binaries);
  ASSERT_EQ(writeProgramToTxt(built, mDir.file("blur.txt").c_str()), SDK_SUCCESS);
  EXPECT_FALSE(mDir.read("blur.txt").empty());
}

TEST_F(RealOpenCLTest, CompilerErrorsReachTheBuildLog) {
  standin::LogCapture capture;
  const char* broken = "__kernel void broken(__global int* a) { a[0] = undeclared_name; }";
  // -11 is CL_BUILD_PROGRAM_FAILURE; the second error line carries the compiler's log, which names
  // the undeclared identifier, and the failed program is not kept.
  EXPECT_EQ(mWrapper->makeProgramFromSource(&broken, nullptr), nullptr);
  const std::vector<std::string> errors = ocltest::errorMessages(capture);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Error -11 : with clBuildProgram.");
  EXPECT_EQ(errors[1].rfind("Build error:", 0), 0u);
  EXPECT_NE(errors[1].find("undeclared_name"), std::string::npos) << errors[1];
  EXPECT_TRUE(mWrapper->mPrograms.empty());

  const char* source = kBlurSource;
  cl_program program = mWrapper->makeProgramFromSource(&source, nullptr);
  ASSERT_NE(program, nullptr);
  capture.clear();
  // The program built but holds no kernel of this name; the -46 logged is CL_INVALID_KERNEL_NAME,
  // and null is returned.
  EXPECT_EQ(mWrapper->makeKernel(program, "blur5x5"), nullptr);
  EXPECT_EQ(ocltest::errorMessages(capture), std::vector<std::string>{"make kernel blur5x5 error -46, "});
}

}  // namespace
