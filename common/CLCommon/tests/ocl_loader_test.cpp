// The OpenCL library loader: which candidate opens, which entries it
// resolves, closing, the loader object, allocation failures while loading,
// and the process-wide singleton with its exit order. This binary replaces
// the global operator new.
#define FAILING_NEW_DEFINE_OPERATORS
#include "FailingNew.h"

#include <cstdlib>
#include <cstring>

#include "FailEachAllocation.h"
#include "MurelOpenCLWrapperCstyle.h"
#include "OclTestSupport.h"

namespace {

using MurelOCL::OpenCLSymbols;
using MurelOCL::OpenCLSymbolsOperator;
using ocltest::DeviceRoot;
using ocltest::kMaliPath;
using ocltest::kOpenCLPath;

// Entry fields (1-based, as listed for the record) that only the vendor
// libraries have.
const int kVendorFields[] = {47, 57, 70, 71, 72, 73, 74, 75};

std::vector<const void*> fieldsOf(const OpenCLSymbols& symbols) {
  std::vector<const void*> fields;
#define OCLTEST_FIELD(result, name, ...) fields.push_back(reinterpret_cast<const void*>(symbols.name));
  MUREL_OCL_ENTRIES(OCLTEST_FIELD)
#undef OCLTEST_FIELD
  return fields;
}

bool isVendorField(int field) {
  return std::find(std::begin(kVendorFields), std::end(kVendorFields), field) != std::end(kVendorFields);
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lmve::LogPrintf::setLogStatus(63);
    OpenCLSymbolsOperator::gOpenclSymbols.reset();
  }
  void TearDown() override { OpenCLSymbolsOperator::gOpenclSymbols.reset(); }
};

struct CandidateCase {
  const char* name;
  const char* mali;      // library at the first candidate path, or null
  bool maliIsText;       // the first candidate is a file but no library
  const char* openCL;    // library at the second candidate path, or null
  bool opens;
  bool firstWins;        // the handle is the first candidate's library
  bool vendorEntries;    // the opened library has the vendor entries
};

TEST_F(LoaderTest, CandidatesAreTriedInOrderAndTheFirstThatOpensWins) {
  const CandidateCase cases[] = {
      {"no candidate", nullptr, false, nullptr, false, false, false},
      {"only the second", nullptr, false, OCLFAKE_LIB, true, false, true},
      {"only the second, standard entries", nullptr, false, OCLFAKE_STANDARD_LIB, true, false, false},
      {"both: the first wins", OCLFAKE_STANDARD_LIB, false, OCLFAKE_LIB, true, true, false},
      {"first is no library", nullptr, true, OCLFAKE_LIB, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRoot root;
    root.use();
    if (c.mali != nullptr) root.place(kMaliPath, c.mali);
    if (c.maliIsText) root.placeText(kMaliPath, "not a library\n");
    // A copy of its own: the process cannot have loaded it before.
    if (c.openCL != nullptr) root.place(kOpenCLPath, c.openCL, c.firstWins);

    OpenCLSymbols symbols{};
    standin::LogCapture capture;
    EXPECT_EQ(symbols.LoadOpenCLLibrary(), c.opens);
    const std::string opened = root.path(c.firstWins ? kMaliPath : kOpenCLPath);
    if (!c.opens) {
      EXPECT_EQ(symbols.mLibHandle, nullptr);
      EXPECT_TRUE(capture.lines().empty());
      for (const void* field : fieldsOf(symbols)) EXPECT_EQ(field, nullptr);
      continue;
    }
    EXPECT_TRUE(basetest::hasMessage(capture, "use opencl library path:" + opened));
    EXPECT_TRUE(ocltest::isLoaded(opened));
    if (c.firstWins) {
      EXPECT_FALSE(ocltest::isLoaded(root.path(kOpenCLPath)));
    }

    const std::vector<const void*> fields = fieldsOf(symbols);
    ASSERT_EQ(fields.size(), 75u);
    for (int field = 1; field <= 75; ++field) {
      const bool expected = c.vendorEntries || !isVendorField(field);
      EXPECT_EQ(fields[field - 1] != nullptr, expected) << "field " << field;
    }

    // An open record is not opened again and logs nothing.
    void* handle = symbols.mLibHandle;
    capture.clear();
    EXPECT_TRUE(symbols.LoadOpenCLLibrary());
    EXPECT_EQ(symbols.mLibHandle, handle);
    EXPECT_TRUE(capture.lines().empty());

    // Closing keeps the entry fields: the entry points test the handle.
    EXPECT_TRUE(symbols.UnLoadOpenCLLibrary());
    EXPECT_EQ(symbols.mLibHandle, nullptr);
    EXPECT_EQ(fieldsOf(symbols), fields);
    EXPECT_TRUE(symbols.UnLoadOpenCLLibrary());
  }
}

TEST_F(LoaderTest, LibraryFromPathResolvesEveryEntryByItsOwnName) {
  OpenCLSymbols symbols{};
  ASSERT_TRUE(symbols.LoadLibraryFromPath(OCLFAKE_LIB));
  void* direct = dlopen(OCLFAKE_LIB, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(direct, nullptr);
#define OCLTEST_SAME_ENTRY(result, name, ...) \
  EXPECT_EQ(reinterpret_cast<void*>(symbols.name), dlsym(direct, #name)) << #name;
  MUREL_OCL_ENTRIES(OCLTEST_SAME_ENTRY)
#undef OCLTEST_SAME_ENTRY
  dlclose(direct);
  EXPECT_TRUE(symbols.UnLoadOpenCLLibrary());

  EXPECT_FALSE(symbols.LoadLibraryFromPath("/nonexistent/libOpenCL.so"));
  EXPECT_EQ(symbols.mLibHandle, nullptr);
}

TEST_F(LoaderTest, FailedCloseKeepsTheHandle) {
  // A handle the dynamic loader does not know: dlclose refuses it.
  std::vector<unsigned char> notAHandle(8192, 0);
  OpenCLSymbols symbols{};
  symbols.mLibHandle = notAHandle.data();
  EXPECT_FALSE(symbols.UnLoadOpenCLLibrary());
  EXPECT_EQ(symbols.mLibHandle, notAHandle.data());
}

TEST_F(LoaderTest, OperatorMakesTheRecordLoadsAndClosesButKeepsIt) {
  DeviceRoot root;
  root.place(kOpenCLPath, OCLFAKE_LIB);
  {
    standin::LogCapture capture;
    auto first = std::make_unique<OpenCLSymbolsOperator>();
    EXPECT_EQ(basetest::messages(capture),
              (std::vector<std::string>{"start OpenCLSymbolsOperator !", " OpenCLSymbols not already now !\n",
                                        "use opencl library path:" + root.path(kOpenCLPath),
                                        "end OpenCLSymbolsOperator !"}));
    OpenCLSymbols* record = OpenCLSymbolsOperator::getOpenclSymbolsPtr();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->mLibHandle, nullptr);

    // A second operator finds the record open: nothing made, nothing opened.
    capture.clear();
    auto second = std::make_unique<OpenCLSymbolsOperator>();
    EXPECT_EQ(basetest::messages(capture),
              (std::vector<std::string>{"start OpenCLSymbolsOperator !", " OpenCLSymbols already now !\n",
                                        "end OpenCLSymbolsOperator !"}));
    EXPECT_EQ(OpenCLSymbolsOperator::getOpenclSymbolsPtr(), record);

    capture.clear();
    const auto fieldsBefore = fieldsOf(*record);
    second.reset();
    EXPECT_EQ(basetest::messages(capture),
              (std::vector<std::string>{"start ~OpenCLSymbolsOperator !", "end ~OpenCLSymbolsOperator !"}));
    EXPECT_EQ(OpenCLSymbolsOperator::getOpenclSymbolsPtr(), record);
    EXPECT_EQ(record->mLibHandle, nullptr);
    EXPECT_EQ(fieldsOf(*record), fieldsBefore);

    // With the record released, the destructor has nothing to close.
    OpenCLSymbolsOperator::gOpenclSymbols.reset();
    capture.clear();
    first.reset();
    EXPECT_EQ(basetest::messages(capture), (std::vector<std::string>{"start ~OpenCLSymbolsOperator !"}));
  }
}

TEST_F(LoaderTest, OperatorWithNoCandidateLeavesTheOwnerEmpty) {
  DeviceRoot root;
  root.use();
  standin::LogCapture capture;
  OpenCLSymbolsOperator loader;
  EXPECT_EQ(OpenCLSymbolsOperator::getOpenclSymbolsPtr(), nullptr);
  EXPECT_EQ(basetest::messages(capture),
            (std::vector<std::string>{"start OpenCLSymbolsOperator !", " OpenCLSymbols not already now !\n",
                                      "end OpenCLSymbolsOperator !"}));
}

// Out of memory while loading is a failed load: the owner stays empty and
// the loader answers instead of throwing.
TEST_F(LoaderTest, AllocationFailureFailsTheLoad) {
  DeviceRoot root;
  root.place(kOpenCLPath, OCLFAKE_LIB);
  const long failed = ocltest::failEachAllocation(
      [] { OpenCLSymbolsOperator::gOpenclSymbols.reset(); },
      [] {
        OpenCLSymbolsOperator loader;
        return OpenCLSymbolsOperator::getOpenclSymbolsPtr() != nullptr;
      },
      [](bool loaded) { EXPECT_FALSE(loaded); });
  EXPECT_GE(failed, 2) << "the record and the library path";
}

// The singleton loads once per process, so these run in a child process of
// their own.
using LoaderSingletonDeathTest = LoaderTest;

TEST_F(LoaderSingletonDeathTest, AFailedFirstLoadIsNeverRetried) {
  auto child = [] {
    DeviceRoot root;
    root.use();
    standin::LogCapture capture;
    { MurelOpenCLWrapperCstyle first(nullptr, nullptr); }
    root.place(kOpenCLPath, OCLFAKE_LIB);
    { MurelOpenCLWrapperCstyle second(nullptr, nullptr); }
    const bool empty = OpenCLSymbolsOperator::getOpenclSymbolsPtr() == nullptr;
    const int loads = ocltest::countMessage(capture, "start OpenCLSymbolsOperator !");
    const int initErrors = ocltest::countMessage(capture, "OpenCL init error , callback ...");
    const int platformErrors = ocltest::countMessage(capture, "Error -59 : with clGetPlatformIDs");
    if (!empty || loads != 1 || initErrors != 2 || platformErrors != 2) {
      std::fprintf(stderr, "empty %d loads %d init errors %d platform errors %d\n", empty, loads, initErrors,
                   platformErrors);
      std::_Exit(1);
    }
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// At exit the library is closed first; the record then still exists, and an
// entry point called in between answers without calling the closed library
// (whose clGetPlatformIDs would succeed).
void afterCloseAtExit() {
  OpenCLSymbols* record = OpenCLSymbolsOperator::getOpenclSymbolsPtr();
  if (record == nullptr || record->mLibHandle != nullptr || record->clGetPlatformIDs == nullptr) {
    std::fprintf(stderr, "record %p not closed before its release\n", static_cast<void*>(record));
    std::_Exit(2);
  }
  cl_platform_id platform = nullptr;
  if (clGetPlatformIDs(1, &platform, nullptr) != CL_INVALID_OPERATION || platform != nullptr) {
    std::fprintf(stderr, "an entry point reached the closed library\n");
    std::_Exit(3);
  }
}

TEST_F(LoaderSingletonDeathTest, ExitClosesTheLibraryBeforeTheRecordGoes) {
  auto child = [] {
    static DeviceRoot* const root = new DeviceRoot;  // outlives the exit handlers
    root->place(kOpenCLPath, OCLFAKE_LIB);
    // Registered before the singleton exists, so it runs after the
    // singleton's destructor and before the release registered at load.
    std::atexit(&afterCloseAtExit);
    { MurelOpenCLWrapperCstyle wrapper(nullptr, nullptr); }
    if (OpenCLSymbolsOperator::getOpenclSymbolsPtr() == nullptr) std::_Exit(4);
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
