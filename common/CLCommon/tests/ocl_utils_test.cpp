// Error names, the failed-call line, the three dumps and event timing.
#include <unistd.h>

#include <functional>
#include <set>

#include "FakeOpenCLTest.h"

namespace {

using ocltest::FakeOpenCLTest;

// Every named code must map to its macro's name, and every other value from -80 to 5, 0 included,
// plus both large values, to the unknown text.
TEST(ClErrorNames, EveryCodeFromMinus68ToMinus1AndNothingElse) {
// Stringizes each macro so each pair holds the code and its own name.
#define OCLTEST_ERROR(code) {code, #code}
  const std::pair<int, const char*> named[] = {
      OCLTEST_ERROR(CL_DEVICE_NOT_FOUND), OCLTEST_ERROR(CL_DEVICE_NOT_AVAILABLE),
      OCLTEST_ERROR(CL_COMPILER_NOT_AVAILABLE), OCLTEST_ERROR(CL_MEM_OBJECT_ALLOCATION_FAILURE),
      OCLTEST_ERROR(CL_OUT_OF_RESOURCES), OCLTEST_ERROR(CL_OUT_OF_HOST_MEMORY),
      OCLTEST_ERROR(CL_PROFILING_INFO_NOT_AVAILABLE), OCLTEST_ERROR(CL_MEM_COPY_OVERLAP),
      OCLTEST_ERROR(CL_IMAGE_FORMAT_MISMATCH), OCLTEST_ERROR(CL_IMAGE_FORMAT_NOT_SUPPORTED),
      OCLTEST_ERROR(CL_BUILD_PROGRAM_FAILURE), OCLTEST_ERROR(CL_MAP_FAILURE),
      OCLTEST_ERROR(CL_MISALIGNED_SUB_BUFFER_OFFSET), OCLTEST_ERROR(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST),
      OCLTEST_ERROR(CL_COMPILE_PROGRAM_FAILURE), OCLTEST_ERROR(CL_LINKER_NOT_AVAILABLE),
      OCLTEST_ERROR(CL_LINK_PROGRAM_FAILURE), OCLTEST_ERROR(CL_DEVICE_PARTITION_FAILED),
      OCLTEST_ERROR(CL_KERNEL_ARG_INFO_NOT_AVAILABLE), OCLTEST_ERROR(CL_INVALID_VALUE),
      OCLTEST_ERROR(CL_INVALID_DEVICE_TYPE), OCLTEST_ERROR(CL_INVALID_PLATFORM), OCLTEST_ERROR(CL_INVALID_DEVICE),
      OCLTEST_ERROR(CL_INVALID_CONTEXT), OCLTEST_ERROR(CL_INVALID_QUEUE_PROPERTIES),
      OCLTEST_ERROR(CL_INVALID_COMMAND_QUEUE), OCLTEST_ERROR(CL_INVALID_HOST_PTR),
      OCLTEST_ERROR(CL_INVALID_MEM_OBJECT), OCLTEST_ERROR(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR),
      OCLTEST_ERROR(CL_INVALID_IMAGE_SIZE), OCLTEST_ERROR(CL_INVALID_SAMPLER), OCLTEST_ERROR(CL_INVALID_BINARY),
      OCLTEST_ERROR(CL_INVALID_BUILD_OPTIONS), OCLTEST_ERROR(CL_INVALID_PROGRAM),
      OCLTEST_ERROR(CL_INVALID_PROGRAM_EXECUTABLE), OCLTEST_ERROR(CL_INVALID_KERNEL_NAME),
      OCLTEST_ERROR(CL_INVALID_KERNEL_DEFINITION), OCLTEST_ERROR(CL_INVALID_KERNEL),
      OCLTEST_ERROR(CL_INVALID_ARG_INDEX), OCLTEST_ERROR(CL_INVALID_ARG_VALUE), OCLTEST_ERROR(CL_INVALID_ARG_SIZE),
      OCLTEST_ERROR(CL_INVALID_KERNEL_ARGS), OCLTEST_ERROR(CL_INVALID_WORK_DIMENSION),
      OCLTEST_ERROR(CL_INVALID_WORK_GROUP_SIZE), OCLTEST_ERROR(CL_INVALID_WORK_ITEM_SIZE),
      OCLTEST_ERROR(CL_INVALID_GLOBAL_OFFSET), OCLTEST_ERROR(CL_INVALID_EVENT_WAIT_LIST),
      OCLTEST_ERROR(CL_INVALID_EVENT), OCLTEST_ERROR(CL_INVALID_OPERATION), OCLTEST_ERROR(CL_INVALID_GL_OBJECT),
      OCLTEST_ERROR(CL_INVALID_BUFFER_SIZE), OCLTEST_ERROR(CL_INVALID_MIP_LEVEL),
      OCLTEST_ERROR(CL_INVALID_GLOBAL_WORK_SIZE), OCLTEST_ERROR(CL_INVALID_PROPERTY),
      OCLTEST_ERROR(CL_INVALID_IMAGE_DESCRIPTOR), OCLTEST_ERROR(CL_INVALID_COMPILER_OPTIONS),
      OCLTEST_ERROR(CL_INVALID_LINKER_OPTIONS), OCLTEST_ERROR(CL_INVALID_DEVICE_PARTITION_COUNT),
  };
#undef OCLTEST_ERROR
  std::set<int> covered;
  for (const auto& [code, name] : named) {
    EXPECT_STREQ(getCLErrString(code), name);
    covered.insert(code);
  }
  // The range goes past both ends of the named codes, and covered skips the named ones, so only
  // gaps and out-of-range values are checked here.
  for (int code = -80; code <= 5; ++code) {
    if (covered.count(code) == 0) {
      EXPECT_STREQ(getCLErrString(code), "unknow err") << code;
    }
  }
  EXPECT_STREQ(getCLErrString(1 << 30), "unknow err");
  EXPECT_STREQ(getCLErrString(-(1 << 30)), "unknow err");
}

TEST(CheckErr, LogsFailuresAlwaysAndSuccessOnRequest) {
  lmve::LogPrintf::setLogStatus(63);
  standin::LogCapture capture;
  // CL_SUCCESS returns true and logs only when the third argument asks; a failing code returns
  // false and logs whatever that argument says, so three lines are expected.
  EXPECT_TRUE(checkErr(CL_SUCCESS, "quiet", false));
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_TRUE(checkErr(CL_SUCCESS, "loud", true));
  EXPECT_FALSE(checkErr(CL_INVALID_KERNEL, "clEnqueue", false));
  // -25 lies in the gap between -19 and -30, so its line shows the unknown text.
  EXPECT_FALSE(checkErr(-25, "gap", true));
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  // The success line is logged at debug level behind the module and source file prefix; the
  // failure lines are compared by their message.
  EXPECT_EQ(lines[0].text.rfind("[DEBUG] [LMVE] [OCLUtils.cpp] ", 0), 0u);
  EXPECT_EQ(basetest::messageOf(lines[0].text), "cl_success:loud");
  EXPECT_NE(lines[1].text.find(" checkErr() !!!ERROR!!! checkErr: -48 CL_INVALID_KERNEL, clEnqueue"),
            std::string::npos);
  EXPECT_EQ(basetest::messageOf(lines[2].text), "!!!ERROR!!! checkErr: -25 unknow err, gap");
}

// Numbers of bytes 0, 1, ... (mod 256), as the dumps write them.
std::vector<unsigned char> countingBytes(size_t n) {
  // Byte i is (i * 7 + 250) mod 256: 250, then 257 wraps to 1, then 8 and 15, which the last text
  // dump starts with.
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 250);
  return bytes;
}

// The text dump written out from its rule: numbers joined by ",", a newline
// after every 32nd, nothing after the last.
std::string expectedNumbers(const std::vector<unsigned char>& bytes, size_t count) {
  std::string out;
  // A newline follows index 31, 63 and so on, never the last number: 33 bytes give 32 numbers on
  // the first line and one on the second.
  for (size_t i = 0; i < count; ++i) {
    out += std::to_string(bytes[i]);
    if (i + 1 < count) out += (i % 32 == 31) ? ",\n" : ",";
  }
  return out;
}

TEST(Dumps, TextAndHeaderDumpsOverLineBoundaries) {
  basetest::TempDir dir;
  // Counts around the 32-number line: empty, short of a line, exactly one, one over, two, and two
  // plus one.
  for (const size_t count : {0, 1, 31, 32, 33, 64, 65}) {
    SCOPED_TRACE(count);
    // Five spare bytes check that only count bytes are written.
    std::vector<unsigned char> bytes = countingBytes(count + 5);  // more bytes than dumped
    ASSERT_EQ(writeBinaryToTxt(bytes, count, dir.file("t").c_str()), SDK_SUCCESS);
    EXPECT_EQ(dir.read("t"), expectedNumbers(bytes, count));
    ASSERT_EQ(writeBinaryToHeader("k", bytes, count, dir.file("h").c_str()), SDK_SUCCESS);
    // The header wraps the same numbers in an include guard and an array both named after the
    // given name.
    EXPECT_EQ(dir.read("h"), "#ifndef CLBINARY_k_H\n#define CLBINARY_k_H\n\nconst unsigned char CLBINARY_k[] = {\n" +
                                 expectedNumbers(bytes, count) + "\n};\n\n#endif");
  }
  // The file holds the last case, count 65.
  EXPECT_EQ(dir.read("t").substr(0, 10), "250,1,8,15");
}

TEST(Dumps, BadArgumentsWriteNothing) {
  basetest::TempDir dir;
  lmve::LogPrintf::setLogStatus(63);
  standin::LogCapture capture;
  const std::vector<unsigned char> bytes = countingBytes(4);
  // A count past the vector's size, or a null name, is refused before any file is opened, so
  // neither file exists afterwards.
  EXPECT_EQ(writeBinaryToTxt(bytes, 5, dir.file("t").c_str()), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(writeBinaryToHeader("k", bytes, 5, dir.file("h").c_str()), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(writeBinaryToHeader(nullptr, bytes, 4, dir.file("h").c_str()), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_FALSE(dir.exists("t"));
  EXPECT_FALSE(dir.exists("h"));
  // A directory that does not exist or a null path fails at open; the error line names the path.
  EXPECT_EQ(writeBinaryToTxt(bytes, 4, dir.file("missing/t").c_str()), SDK_FILE_OPEN_ERR);
  EXPECT_EQ(writeBinaryToTxt(bytes, 4, nullptr), SDK_FILE_OPEN_ERR);
  EXPECT_TRUE(basetest::hasMessage(capture, "open file " + dir.file("missing/t") + " failed, ret: SDK_FILE_OPEN_ERR!"));

  std::vector<std::vector<unsigned char>> binaries = {bytes, bytes};
  std::vector<const char*> oneName = {"only"};
  // One name for two binaries, or a null name among them, is refused without creating the file.
  EXPECT_EQ(encryptCodesToHeader(binaries, oneName, dir.file("e").c_str()), SDK_INVALID_ARGUMENT_ERR);
  std::vector<const char*> nullName = {"a", nullptr};
  EXPECT_EQ(encryptCodesToHeader(binaries, nullName, dir.file("e").c_str()), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_FALSE(dir.exists("e"));
  std::vector<const char*> names = {"a", "b"};
  EXPECT_EQ(encryptCodesToHeader(binaries, names, dir.file("missing/e").c_str()), SDK_FILE_OPEN_ERR);
  EXPECT_TRUE(basetest::hasMessage(capture, "encryptCodesToHeader fopen " + dir.file("missing/e") +
                                                " faild, ret: SDK_FILE_OPEN_ERR!"));
}

// Bytes that never reach the file are a failed write, whether the write
// itself fails (a large dump) or only the flush at the end (a small one).
TEST(Dumps, FullDeviceIsAFailedWrite) {
  // Writes to /dev/full fail for lack of space, so each writer must report a write error.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  lmve::LogPrintf::setLogStatus(63);
  const char* const full = "/dev/full";
  for (const size_t size : {100, 100000}) {
    SCOPED_TRACE(size);
    const std::vector<unsigned char> bytes = countingBytes(size);
    std::vector<std::vector<unsigned char>> binaries = {bytes};
    std::vector<const char*> names = {"k"};
    const std::pair<std::function<int()>, std::string> writers[] = {
        {[&] { return writeBinaryToTxt(bytes, size, full); }, "write file /dev/full failed, ret: SDK_FILE_WRITE_ERR!"},
        {[&] { return writeBinaryToHeader("k", bytes, size, full); },
         "write file /dev/full failed, ret: SDK_FILE_WRITE_ERR!"},
        {[&] { return encryptCodesToHeader(binaries, names, full); },
         "encryptCodesToHeader write to /dev/full failed, ret: SDK_FILE_WRITE_ERR!"},
    };
    // Each writer must log exactly one error line and no success message.
    for (const auto& [write, errorLine] : writers) {
      standin::LogCapture capture;
      EXPECT_EQ(write(), SDK_FILE_WRITE_ERR);
      EXPECT_EQ(ocltest::errorMessages(capture), std::vector<std::string>{errorLine});
      EXPECT_FALSE(capture.contains("success"));
    }
  }
}

// Array names come from the given name: the header form adds the CLBINARY_ prefix, and characters
// outside C identifiers become underscores.
TEST(Dumps, ArrayNamesAreValidCIdentifiers) {
  basetest::TempDir dir;
  const std::vector<unsigned char> bytes = {1};
  ASSERT_EQ(writeBinaryToHeader("blur-3x3.cl", bytes, 1, dir.file("h").c_str()), SDK_SUCCESS);
  EXPECT_EQ(dir.read("h").rfind("#ifndef CLBINARY_blur_3x3_cl_H\n#define CLBINARY_blur_3x3_cl_H\n\n"
                                "const unsigned char CLBINARY_blur_3x3_cl[] = {\n",
                                0),
            0u);

  // Each space, slash, dot and dash, and each byte of a two-byte UTF-8 letter, becomes one
  // underscore; a leading digit or an empty name gets a leading underscore, and a keyword such as
  // int a trailing one.
  struct NameCase {
    const char* name;
    const char* identifier;
  } cases[] = {{"kernels/blur 3x3.cl", "kernels_blur_3x3_cl"}, {"3x3", "_3x3"}, {"", "_"}, {"int", "int_"},
               {"caf\xc3\xa9", "caf__"}, {"ok_name1", "ok_name1"}};
  for (const auto& c : cases) {
    std::vector<std::vector<unsigned char>> binaries = {bytes};
    std::vector<const char*> names = {c.name};
    ASSERT_EQ(encryptCodesToHeader(binaries, names, dir.file("e").c_str()), SDK_SUCCESS);
    const std::string head = std::string("#pragma once \n\n\nconst unsigned char ") + c.identifier + "[] = {\n";
    EXPECT_EQ(dir.read("e").rfind(head, 0), 0u) << c.name;
  }
}

TEST(Dumps, ScrambledHeaderHoldsEachByteAsItsFixedSixteenBitValue) {
  // A substitution: 256 distinct values, the same for a byte wherever it is.
  std::set<uint16_t> values;
  // 256 distinct results mean no two input bytes share a 16-bit value.
  for (int b = 0; b < 256; ++b) values.insert(scrambleCodeByte(static_cast<uint8_t>(b)));
  EXPECT_EQ(values.size(), 256u);

  basetest::TempDir dir;
  std::vector<std::vector<unsigned char>> binaries;
  std::vector<const char*> names;
  EXPECT_EQ(encryptCodesToHeader(binaries, names, dir.file("e").c_str()), SDK_SUCCESS);
  EXPECT_EQ(dir.read("e"), "#pragma once \n");

  // One byte, then 16 bytes (32 numbers, one full line), then 17, then none.
  binaries = {{0x41}, countingBytes(16), countingBytes(17), {}};
  names = {"one", "sixteen", "seventeen", "empty"};
  ASSERT_EQ(encryptCodesToHeader(binaries, names, dir.file("e").c_str()), SDK_SUCCESS);
  std::string expected = "#pragma once \n";
  for (size_t b = 0; b < binaries.size(); ++b) {
    expected += std::string("\n\nconst unsigned char ") + names[b] + "[] = {\n";
    std::vector<unsigned> numbers;
    for (unsigned char byte : binaries[b]) {
      const uint16_t v = scrambleCodeByte(byte);
      // Low byte first, then high byte, as the header lists them.
      numbers.push_back(v & 0xFF);
      numbers.push_back(v >> 8);
    }
    for (size_t i = 0; i < numbers.size(); ++i) {
      expected += std::to_string(numbers[i]);
      // The separator here is a comma and a space, with a line break after every 32nd number; the
      // list ends with a space before its line break.
      if (i + 1 < numbers.size()) expected += (i % 32 == 31) ? ", \n" : ", ";
    }
    expected += " \n}; \n\n";
  }
  EXPECT_EQ(dir.read("e"), expected);
}

using ProgramDumpTest = FakeOpenCLTest;

TEST_F(ProgramDumpTest, ProgramDumpsWriteTheBinaryOrNothing) {
  basetest::TempDir dir;
  auto wrapper = readyWrapper();
  cl_program program = sourceProgram(*wrapper, "__kernel void k(int a) {}");
  ASSERT_NE(program, nullptr);
  // The fake's binary for this source is what the dumps must hold.
  const std::string binary = ocltest::fakeBinary("__kernel void k(int a) {}");
  const std::vector<unsigned char> bytes(binary.begin(), binary.end());

  ASSERT_EQ(writeProgramToTxt(program, dir.file("t").c_str()), SDK_SUCCESS);
  EXPECT_EQ(dir.read("t"), expectedNumbers(bytes, bytes.size()));
  ASSERT_EQ(writeProgramToHeader("k", program, dir.file("h").c_str()), SDK_SUCCESS);
  EXPECT_NE(dir.read("h").find(expectedNumbers(bytes, bytes.size())), std::string::npos);

  // afterCalls 0 fails the first clGetProgramInfo call, the size query, and 1 fails the second,
  // the binaries query; either way the file keeps its old content and the error names the failing
  // query.
  for (const int afterCalls : {0, 1}) {
    fake().oclfake_fail("clGetProgramInfo", CL_INVALID_PROGRAM, afterCalls);
    dir.write("t", "old");
    standin::LogCapture capture;
    EXPECT_EQ(writeProgramToTxt(program, dir.file("t").c_str()), SDK_FAILURE);
    EXPECT_EQ(dir.read("t"), "old");
    const char* query = afterCalls == 0 ? "CL_PROGRAM_BINARY_SIZES" : "CL_PROGRAM_BINARIES";
    EXPECT_EQ(ocltest::errorMessages(capture),
              std::vector<std::string>{std::string("!!!ERROR!!! checkErr: -44 CL_INVALID_PROGRAM, ") + query});
    fake().oclfake_fail("clGetProgramInfo", 0, 0);
  }
}

TEST_F(ProgramDumpTest, ProfilingGivesMillisecondsOrMinusOneForAFailedQuery) {
  auto wrapper = readyWrapper();
  cl_program program = sourceProgram(*wrapper, "__kernel void k(int a) {}");
  cl_kernel kernel = wrapper->makeKernel(program, "k");
  const size_t global = 1;
  cl_event event = nullptr;
  ASSERT_EQ(clEnqueueNDRangeKernel(wrapper->mCommandQueue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &event),
            CL_SUCCESS);
  // Nanoseconds: queued, submit, start, end; the last 3.5 ms after start.
  fake().oclfake_set_event_counters(1000000, 1250000, 2000000, 5500000);
  float sstime = 0.0f;
  float sqtime = 0.0f;
  standin::LogCapture capture;
  // Times are counter differences in milliseconds: end minus start, 5500000 - 2000000 ns = 3.5 ms;
  // start minus submit, 0.75 ms; submit minus queued, 0.25 ms.
  EXPECT_FLOAT_EQ(profiling(event, true, "blur", &sstime, &sqtime), 3.5f);
  EXPECT_FLOAT_EQ(sstime, 0.75f);
  EXPECT_FLOAT_EQ(sqtime, 0.25f);
  EXPECT_TRUE(basetest::hasMessage(capture, "profiling>>>> blur,  estime:3.500000ms, sstime:0.750000ms,  sqtime:0.250000ms"));
  // profiling2 gives the same kernel time without a label or log flag.
  EXPECT_FLOAT_EQ(profiling2(event, nullptr, nullptr), 3.5f);
  capture.clear();
  // With the log flag off the time is still returned but nothing is logged.
  EXPECT_FLOAT_EQ(profiling(event, false, "quiet", nullptr, nullptr), 3.5f);
  EXPECT_TRUE(capture.lines().empty());

  // The third case lets three profiling queries pass, so the fourth, the end counter, fails; with
  // none let through the queued counter fails first.
  struct FailedQuery {
    const char* entry;
    int afterCalls;
    const char* line;
  } failures[] = {
      {"clWaitForEvents", 0, "!!!ERROR!!! checkErr: -58 CL_INVALID_EVENT, clWaitForEvents"},
      {"clGetEventProfilingInfo", 0, "!!!ERROR!!! checkErr: -7 CL_PROFILING_INFO_NOT_AVAILABLE, CL_PROFILING_COMMAND_QUEUED"},
      {"clGetEventProfilingInfo", 3, "!!!ERROR!!! checkErr: -7 CL_PROFILING_INFO_NOT_AVAILABLE, CL_PROFILING_COMMAND_END"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.line);
    fake().oclfake_fail(f.entry, std::string(f.entry) == "clWaitForEvents" ? CL_INVALID_EVENT
                                                                            : CL_PROFILING_INFO_NOT_AVAILABLE,
                        f.afterCalls);
    capture.clear();
    // Any failed query returns -1 and sets both out values to -1, and no timing line is logged.
    EXPECT_EQ(profiling(event, true, "failed", &sstime, &sqtime), -1.0f);
    EXPECT_EQ(sstime, -1.0f);
    EXPECT_EQ(sqtime, -1.0f);
    EXPECT_EQ(ocltest::errorMessages(capture), std::vector<std::string>{f.line});
    EXPECT_EQ(basetest::messages(capture).size(), 1u) << "no timing line for a failed query";
    fake().oclfake_fail(f.entry, 0, 0);
  }
  // The event from the enqueue is released by the test itself.
  EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
}

}  // namespace
