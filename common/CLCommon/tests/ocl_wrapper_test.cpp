// The wrapper's set-up, vendor properties, reports and release, against the
// fault-injection library.
#include <cstdio>
#include <cstdlib>

#include "FakeOpenCLTest.h"
#include "OpenCLDevice.h"

namespace {

using ocltest::FakeOpenCLTest;

// One row per injected set-up failure: the trace label, the fake entry point made to fail, the
// error code it returns and the log line the wrapper must write exactly once.
struct SetUpFault {
  const char* name;
  const char* entry;
  int code;
  const char* errorLine;
};

// Each failed step logs its line, releases what it made and leaves the
// wrapper empty; the destructor then releases nothing twice.
TEST_F(FakeOpenCLTest, EachFailedSetUpStepLeavesAnEmptyWrapper) {
  // The queue row fails clCreateCommandQueueWithProperties, yet the expected log line names
  // clCreateCommandQueue, so the logged name is not the entry point that failed.
  const SetUpFault faults[] = {
      {"no platform", "clGetPlatformIDs", -1001, "Error -1001 : with clGetPlatformIDs"},
      {"no GPU device", "clGetDeviceIDs", CL_DEVICE_NOT_FOUND, "Error -1 : with clGetDeviceIDs"},
      {"context", "clCreateContext", CL_OUT_OF_HOST_MEMORY, "Error -6 : with clCreateContext"},
      {"queue", "clCreateCommandQueueWithProperties", CL_OUT_OF_RESOURCES, "Error -5 : with clCreateCommandQueue"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    // Resetting the fake first stops faults, counters and live objects from the previous row
    // leaking into this one.
    fake().oclfake_reset();
    fake().oclfake_fail(f.entry, f.code, 0);
    standin::LogCapture capture;
    auto wrapper = std::make_unique<MurelOpenCLWrapperCstyle>(nullptr, nullptr);
    // The build options are set even when set-up stops early, so they do not depend on any step
    // succeeding.
    EXPECT_STREQ(wrapper->mBuildOptions, "-cl-std=CL2.0");
    EXPECT_EQ(wrapper->mDevice, nullptr);
    EXPECT_EQ(wrapper->mContext, nullptr);
    EXPECT_EQ(wrapper->mCommandQueue, nullptr);
    EXPECT_EQ(ocltest::countMessage(capture, f.errorLine), 1);
    // A failed step must not be reported through the init-error callback message.
    EXPECT_EQ(ocltest::countMessage(capture, "OpenCL init error , callback ..."), 0);
    EXPECT_FALSE(capture.contains("ReferenceCount:"));
    // Zero live fake objects shows that each step which succeeded before the injected fault was
    // undone.
    EXPECT_EQ(fake().oclfake_live_objects(), 0) << "what the failed set-up made is released";

    // Nothing left to query or release: the summary shows 0 for each count.
    const int deviceQueries = fake().oclfake_calls("clGetDeviceInfo");
    // Clearing the capture leaves only the destructor's lines for the summary check.
    capture.clear();
    wrapper.reset();
    EXPECT_EQ(fake().oclfake_calls("clGetDeviceInfo"), deviceQueries);
    EXPECT_TRUE(basetest::hasMessage(capture,
                                     "MurelOpenCLWrapperCstyle::~MurelOpenCLWrapperCstyle queueRefCount=0, "
                                     "contextRefCount=0, deviceRefCount=0, err=0"));
  }
}

// A fully built wrapper logs reference counts of 1 after set-up, and its destructor releases the
// handles it made plus every handle added to it afterwards.
TEST_F(FakeOpenCLTest, ReadyWrapperReportsItsCountsAndReleasesEverythingOnce) {
  standin::LogCapture capture;
  auto wrapper = readyWrapper();
  EXPECT_TRUE(basetest::hasMessage(capture,
                                   "ReferenceCount: MurelOpenCLWrapperCstyle queueRefCount=1 contextRefCount=1 "
                                   "deviceRefCount=1, statusErr=0"));
  // The arguments follow clGetDeviceIDs(platform, device_type, num_entries, devices, num_devices),
  // so index 1 is the type (GPU only) and index 2 asks for a single device.
  const std::vector<uint64_t> deviceArgs = fake().lastArgs("clGetDeviceIDs");
  ASSERT_EQ(deviceArgs.size(), 5u);
  EXPECT_EQ(deviceArgs[1], uint64_t(CL_DEVICE_TYPE_GPU));
  EXPECT_EQ(deviceArgs[2], 1u);

  // Handles the caller hands over are released with the wrapper.
  cl_int err = 0;
  // A buffer pushed into mMemObjects becomes the wrapper's to release.
  wrapper->mMemObjects.push_back(clCreateBuffer(wrapper->mContext, CL_MEM_READ_WRITE, 64, nullptr, &err));
  const cl_program program = sourceProgram(*wrapper, "__kernel void k(int a) {}");
  ASSERT_NE(program, nullptr);
  ASSERT_NE(wrapper->makeKernel(program, "k"), nullptr);
  // The live count includes the buffer, program and kernel made above, and all of them must be
  // gone after reset.
  EXPECT_EQ(fake().oclfake_live_objects(), 5);

  capture.clear();
  wrapper.reset();
  EXPECT_EQ(fake().oclfake_live_objects(), 0);
  // The three destructor lines must appear exactly, in this order, with counts of 1 read before
  // anything is released.
  EXPECT_EQ(basetest::messages(capture),
            (std::vector<std::string>{"MurelOpenCLWrapperCstyle::~MurelOpenCLWrapperCstyle start",
                                      "MurelOpenCLWrapperCstyle::~MurelOpenCLWrapperCstyle queueRefCount=1, "
                                      "contextRefCount=1, deviceRefCount=1, err=0",
                                      "MurelOpenCLWrapperCstyle::~MurelOpenCLWrapperCstyle end"}));
}

TEST_F(FakeOpenCLTest, MaxWorkGroupSizeIsZeroWithoutADeviceOrAnswer) {
  // A failed platform lookup yields a wrapper with a null device.
  fake().oclfake_fail("clGetPlatformIDs", -1001, 0);
  MurelOpenCLWrapperCstyle empty(nullptr, nullptr);
  const int calls = fake().oclfake_calls("clGetDeviceInfo");
  EXPECT_EQ(empty.getMaxWorkGroupSize(), 0u);
  EXPECT_EQ(fake().oclfake_calls("clGetDeviceInfo"), calls) << "no query without a device";

  fake().oclfake_reset();
  auto wrapper = readyWrapper();
  // 384 is the fake's work-group size, the same value the device report prints.
  EXPECT_EQ(wrapper->getMaxWorkGroupSize(), 384u);
  fake().oclfake_fail("clGetDeviceInfo", CL_INVALID_VALUE, 0);
  // A failed query returns 0 rather than the earlier answer.
  EXPECT_EQ(wrapper->getMaxWorkGroupSize(), 0u);
}

TEST_F(FakeOpenCLTest, DeviceReportListsEachPropertyAndTheDriverLine) {
  auto wrapper = readyWrapper();
  // The name overflows the report's buffer, so its line is expected to be empty rather than
  // truncated.
  const std::string longName(3000, 'n');  // does not fit the 2048-byte text buffer
  struct ReportCase {
    const char* deviceName;
    const char* expectedNameLine;
  } cases[] = {{"Fake GPU", "CL_DEVICE_NAME:Fake GPU\n"}, {longName.c_str(), "CL_DEVICE_NAME:\n"}};
  for (const auto& c : cases) {
    fake().oclfake_set_device_name(c.deviceName);
    standin::LogCapture capture;
    wrapper->showDeviceInfo();
    const std::vector<std::string> lines = basetest::messages(capture);
    // Four lines: header, one multi-line property block, the driver line and the footer.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "=======device info============");
    EXPECT_EQ(lines[2], "CL_DRIVER_VERSION:fake-driver-7");
    EXPECT_EQ(lines[3], "=======device info end============");
    const std::string& report = lines[1];
    // The parts are matched as exact substrings, including the space before the newline after the
    // cache size.
    for (const char* part : {"CL_DEVICE_MAX_COMPUTE_UNITS:6\nCL_DEVICE_MAX_WORK_ITEM_SIZES:384,192,96\n"
                             "CL_DEVICE_MAX_WORK_GROUP_SIZE:384\n",
                             "CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR:0\n", "CL_DEVICE_MAX_CLOCK_FREQUENCY:850MHz\n",
                             "CL_DEVICE_LOCAL_MEM_SIZE:32768bytes\n", "CL_DEVICE_GLOBAL_MEM_CACHE_SIZE:0bytes \n",
                             c.expectedNameLine, "CL_DEVICE_VENDOR:Fake Vendor\n"}) {
      EXPECT_NE(report.find(part), std::string::npos) << part;
    }
  }
}

TEST_F(FakeOpenCLTest, UnknownVendorIsAskedAgainAtEveryCall) {
  standin::LogCapture capture;
  auto wrapper = readyWrapper();
  // Building the wrapper logs the unknown-device line twice; the fake's default name matches no
  // vendor, so nothing is kept and each later call queries again.
  EXPECT_EQ(ocltest::countMessage(capture, "getOpenCLDeviceName unknow device"), 2);
  EXPECT_EQ(getOpenCLDeviceName(), 0);
  EXPECT_EQ(ocltest::countMessage(capture, "getOpenCLDeviceName unknow device"), 3);

  // A long name is read whole: it names another vendor, not a failed query.
  const std::string longName = std::string(300, 'm') + "ali";
  fake().oclfake_set_device_name(longName.c_str());
  capture.clear();
  EXPECT_EQ(getOpenCLDeviceName(), 0);
  EXPECT_TRUE(basetest::hasMessage(capture, "getOpenCLDeviceName name=" + longName));
  EXPECT_EQ(ocltest::countMessage(capture, "getOpenCLDeviceName unknow device"), 1);
}

// Expected outcome for one device name and extension list: vendor code, context property list, the
// queue entry point called exactly once and the queue property list.
struct VendorCase {
  const char* deviceName;
  const char* extensions;
  int code;
  std::vector<int64_t> contextProperties;  // empty: no property list
  const char* queueEntry;
  std::vector<uint64_t> queueProperties;
};

// The property lists end with 0 and are compared element by element with what the fake recorded.
const std::vector<uint64_t> kProfiling = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
const std::vector<uint64_t> kProfilingHighPriority = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE,
                                                      CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_HIGH_KHR, 0};
// The only context property list any case expects, used only for Adreno devices that list
// cl_qcom_priority_hint.
const std::vector<int64_t> kAdrenoHint = {CL_CONTEXT_PRIORITY_HINT_QCOM, CL_PRIORITY_HINT_LOW_QCOM, 0};

// In a child process: the vendor code is kept for the process once found.
void runVendorCase(ocltest::FakeControls& fake, const VendorCase& c) {
  fake.oclfake_set_device_name(c.deviceName);
  fake.oclfake_set_extensions(c.extensions);
  // The wrapper is built after the fake's name and extensions are set, because set-up reads both.
  MurelOpenCLWrapperCstyle wrapper(nullptr, nullptr);
  std::string problems;
  if (wrapper.mCommandQueue == nullptr) problems += " no queue;";
  if (getOpenCLDeviceName() != c.code) problems += " vendor code " + std::to_string(getOpenCLDeviceName()) + ";";
  if (fake.oclfake_calls(c.queueEntry) != 1) problems += std::string(" queue not made by ") + c.queueEntry + ";";
  if (fake.contextProperties() != c.contextProperties) problems += " context properties;";
  if (fake.queueProperties() != c.queueProperties) problems += " queue properties;";
  // Problems are gathered so that one stderr line reports every mismatch for the case.
  if (!problems.empty()) {
    std::fprintf(stderr, "%s:%s\n", c.deviceName, problems.c_str());
    // _Exit(1) ends the child without running exit handlers; any nonzero code fails the
    // EXPECT_EXIT that waits for 0.
    std::_Exit(1);
  }
  std::exit(0);
}

using FakeOpenCLDeathTest = FakeOpenCLTest;

// Priority hints go only to a device that lists their extension (a whole word
// of the list); every other device gets the plain properties and a queue.
TEST_F(FakeOpenCLDeathTest, VendorSelectsContextAndQueueProperties) {
  const char* const withProperties = "clCreateCommandQueueWithProperties";
  const char* const plain = "clCreateCommandQueue";
  // Names longer than 256 bytes, the vendor's word past the 256th.
  const std::string longAdreno = "QUALCOMM " + std::string(300, 'x') + " Adreno(TM) 750";
  const std::string longMali = std::string(300, 'y') + " Mali-G710";
  // The rows show that the vendor code picks the entry point (Adreno gets plain
  // clCreateCommandQueue), that "Adreno on Mali" resolves to 2, that lowercase "mali-g78" gets 0
  // but still a high-priority queue, and that a longer extension word does not count.
  const VendorCase cases[] = {
      {"Mali-G710", "", 2, {}, withProperties, kProfiling},
      {"Mali-G710", "cl_khr_fp16 cl_khr_priority_hints", 2, {}, withProperties, kProfilingHighPriority},
      {"Mali-G710", "cl_khr_priority_hints_extended", 2, {}, withProperties, kProfiling},
      {"QUALCOMM Adreno(TM) 750", "", 1, {}, plain, kProfiling},
      {"QUALCOMM Adreno(TM) 750", "cl_qcom_priority_hint", 1, kAdrenoHint, plain, kProfiling},
      {"Adreno on Mali", "cl_qcom_priority_hint", 2, {}, withProperties, kProfiling},
      {"mali-g78", "cl_khr_priority_hints", 0, {}, withProperties, kProfilingHighPriority},
      {"Other GPU", "", 0, {}, withProperties, kProfiling},
      {longAdreno.c_str(), "cl_qcom_priority_hint", 1, kAdrenoHint, plain, kProfiling},
      {longMali.c_str(), "cl_khr_priority_hints", 2, {}, withProperties, kProfilingHighPriority},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.deviceName) + " / " + c.extensions);
    // Each case runs in its own child because the vendor code, once found, stays fixed for the
    // whole process.
    EXPECT_EXIT(runVendorCase(fake(), c), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
