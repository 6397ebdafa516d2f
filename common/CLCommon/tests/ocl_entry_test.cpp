// The exported OpenCL entry points, each of the 75 called through the table
// of their signatures: arguments and results pass unchanged, and an entry
// that cannot reach a library answers a failure, logs one line and calls
// nothing.
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "OclTestSupport.h"

namespace {

using MurelOCL::OpenCLSymbols;
using MurelOCL::OpenCLSymbolsOperator;

template <typename T>
uint64_t bitsOf(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uint64_t>(value);
  }
}

// A value for parameter k that shows any reordering, truncation or sign
// extension: 32-bit values have their top bit set, 64-bit ones bits above 32.
// The error-code pointer (a last cl_int* parameter) is a real one.
template <typename T>
T argumentValue(size_t k, bool last, cl_int* errcode) {
  if constexpr (std::is_same_v<T, cl_int*>) {
    if (last) return errcode;
  }
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(0x5A0000 + 0x1000 * k));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(0xA5000000u + k);
  } else {
    return static_cast<T>(0x1234567800000000ull + k);
  }
}

struct EntryCall {
  std::string name;
  std::vector<standin::LogLine> log;  // the lines logged during the call
  std::vector<uint64_t> args;
  uint64_t result = 0;
  bool returnsVoid = false;
  bool returnsStatus = false;
  bool hasErrcode = false;
  cl_int errcode = 12345;  // what the entry stored through its error-code pointer
};

template <typename R, typename... A, size_t... I>
EntryCall callEntry(const char* name, R (*entry)(A...), std::index_sequence<I...>) {
  EntryCall call;
  call.name = name;
  cl_int errcode = 12345;
  const auto args = std::make_tuple(argumentValue<A>(I, I + 1 == sizeof...(A), &errcode)...);
  call.args = {bitsOf(std::get<I>(args))...};
  if constexpr (std::is_void_v<R>) {
    std::apply(entry, args);
    call.returnsVoid = true;
  } else {
    call.result = bitsOf(std::apply(entry, args));
    call.returnsStatus = std::is_same_v<R, cl_int>;
  }
  if constexpr (sizeof...(A) > 0) {
    call.hasErrcode = std::is_same_v<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>, cl_int*>;
  }
  call.errcode = errcode;
  return call;
}

// Calls every exported entry point once, in the record's order, each with
// a log capture of its own.
std::vector<EntryCall> callEveryEntry() {
  std::vector<EntryCall> calls;
#define OCLTEST_CALL(result, name, ...)                                                \
  {                                                                                    \
    standin::LogCapture capture;                                                       \
    calls.push_back(callEntry(#name, &::name, std::index_sequence_for<__VA_ARGS__>())); \
    calls.back().log = capture.lines();                                                \
  }
  MUREL_OCL_ENTRIES(OCLTEST_CALL)
#undef OCLTEST_CALL
  return calls;
}

bool isVendorEntry(const std::string& name) {
  return name == "clImportMemoryARM" || name.find("QCOM") != std::string::npos;
}

std::vector<std::string> entryNames() {
  return {
#define OCLTEST_NAME(result, name, ...) #name,
      MUREL_OCL_ENTRIES(OCLTEST_NAME)
#undef OCLTEST_NAME
  };
}

class EntryPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lmve::LogPrintf::setLogStatus(63);
    mFake.oclfake_reset();
    OpenCLSymbolsOperator::gOpenclSymbols.reset();
  }
  void TearDown() override {
    if (OpenCLSymbols* symbols = OpenCLSymbolsOperator::getOpenclSymbolsPtr()) symbols->UnLoadOpenCLLibrary();
    OpenCLSymbolsOperator::gOpenclSymbols.reset();
    mFake.oclfake_reset();
  }

  // A record of the library at `path`, installed as the process's record.
  OpenCLSymbols* install(const char* path) {
    OpenCLSymbolsOperator::gOpenclSymbols = std::make_shared<OpenCLSymbols>();
    OpenCLSymbols* symbols = OpenCLSymbolsOperator::getOpenclSymbolsPtr();
    EXPECT_TRUE(symbols->LoadLibraryFromPath(path));
    return symbols;
  }

  int callsToFake() const {
    int calls = 0;
    for (const std::string& name : entryNames()) calls += mFake.oclfake_calls(name.c_str());
    return calls;
  }


  // The missing-entry answer: a failure, one error line with the entry's
  // name, the source path and line, or none with the error bit clear.
  void expectMissing(const EntryCall& call, bool logged) {
    SCOPED_TRACE(call.name);
    if (call.returnsStatus) {
      EXPECT_EQ(static_cast<cl_int>(call.result), CL_INVALID_OPERATION);
    } else if (!call.returnsVoid) {
      EXPECT_EQ(call.result, 0u);
      if (call.hasErrcode) {
        EXPECT_EQ(call.errcode, CL_INVALID_OPERATION);
      }
    }
    const auto& lines = call.log;
    if (!logged) {
      EXPECT_TRUE(lines.empty());
      return;
    }
    ASSERT_EQ(lines.size(), 1u);
    unsigned line = 0;
    char function[64] = {};
    char path[512] = {};
    unsigned messageLine = 0;
    ASSERT_EQ(std::sscanf(lines[0].text.c_str(), "[ERROR] [LMVE] [OpenCLEntryPoints.cpp] %u  %63[^(]() Error for %511[^,], %u",
                          &line, function, path, &messageLine),
              4)
        << lines[0].text;
    EXPECT_STREQ(function, call.name.c_str());
    EXPECT_EQ(messageLine, line);
    // The compiler's path of the source file: absolute, or relative where
    // the build (or its compiler cache) passes relative paths.
    const std::string source(path);
    const std::string file = "OpenCLEntryPoints.cpp";
    ASSERT_GE(source.size(), file.size());
    EXPECT_EQ(source.substr(source.size() - file.size()), file);
    if (source.size() > file.size()) {
      EXPECT_EQ(source[source.size() - file.size() - 1], '/');
    }
    EXPECT_EQ(lines[0].text.back(), '\n');
  }

  ocltest::FakeControls mFake{OCLFAKE_LIB};
};

// Echo mode: each entry of the fault-injection library records its
// arguments and answers a value of its own. The library without the vendor
// entries leaves those to the missing-entry path.
TEST_F(EntryPointTest, EveryEntryPassesItsArgumentsAndResultUnchanged) {
  const char* const libraries[] = {OCLFAKE_LIB, OCLFAKE_STANDARD_LIB};
  for (const char* library : libraries) {
    SCOPED_TRACE(library);
    ocltest::FakeControls fake(library);
    fake.oclfake_reset();
    fake.oclfake_set_echo(1);
    install(library);
    const bool standard = library == std::string(OCLFAKE_STANDARD_LIB);
    const std::vector<EntryCall> calls = callEveryEntry();
    ASSERT_EQ(calls.size(), 75u);
    for (const EntryCall& call : calls) {
      SCOPED_TRACE(call.name);
      if (standard && isVendorEntry(call.name)) {
        expectMissing(call, true);
        EXPECT_EQ(fake.oclfake_calls(call.name.c_str()), 0);
        continue;
      }
      EXPECT_EQ(fake.oclfake_calls(call.name.c_str()), 1);
      EXPECT_EQ(fake.lastArgs(call.name.c_str()), call.args);
      if (!call.returnsVoid) {
        EXPECT_EQ(call.result, fake.oclfake_echo_result(call.name.c_str()));
      }
      EXPECT_TRUE(call.log.empty());
    }
    fake.oclfake_reset();
    OpenCLSymbolsOperator::getOpenclSymbolsPtr()->UnLoadOpenCLLibrary();
  }
}

struct MissingCase {
  const char* name;
  const char* library;  // the record's library, or null for no record
  bool closed;          // the record's library was closed
};

// With the error bit clear the same failures come without a line.
TEST_F(EntryPointTest, WithoutAnOpenLibraryEveryEntryFailsAndCallsNothing) {
  const MissingCase cases[] = {
      {"no record", nullptr, false},
      {"library closed", OCLFAKE_LIB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenCLSymbolsOperator::gOpenclSymbols.reset();
    if (c.library != nullptr) install(c.library);
    if (c.closed) {
      ASSERT_TRUE(OpenCLSymbolsOperator::getOpenclSymbolsPtr()->UnLoadOpenCLLibrary());
    }
    for (const int level : {63, 62}) {
      lmve::LogPrintf::setLogStatus(level);
      const std::vector<EntryCall> calls = callEveryEntry();
      ASSERT_EQ(calls.size(), 75u);
      for (const EntryCall& call : calls) expectMissing(call, level == 63);
    }
    EXPECT_EQ(callsToFake(), 0);
  }
}

}  // namespace
