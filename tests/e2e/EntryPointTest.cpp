/*
 * Checks the exported entry points one call at a time: the version answers, the log-level and
 * bypass properties, the argument checks that processing makes before any handle is used, and
 * cancel and shut-down with nothing started. It then pins when copyFile makes, replaces or skips a
 * library copy. Finally, in a child process per case, it checks that initialisation neither blocks
 * on a FIFO among the vendor libraries nor copies it. The EntryPoints fixture clears both
 * properties before and after each test, so a value one test sets never reaches the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "E2ECommon.h"
#include "TempDir.h"
#include "standin/log_sink.h"

namespace {

using namespace e2e;

class EntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        setProp(kBypass, nullptr);
        setProp(kLogLevel, nullptr);
    }
    void TearDown() override {
        setProp(kBypass, nullptr);
        setProp(kLogLevel, nullptr);
    }
};

TEST_F(EntryPoints, Versions) {
    // The long form carries the same version as digits without the dots: 2.02.03 becomes 20203.
    EXPECT_STREQ(revaVadaBGSRGetVersionGallery(), "2.02.03");
    EXPECT_EQ(revaVadaBGSRGetVersionGalleryLong(), 20203L);
}

// A null value clears the property; expect is the level the query must then answer.
struct LevelCase {
    const char* value;
    int expect;
};

TEST_F(EntryPoints, LogLevelQuery) {
    // A value longer than 31 characters is read whole (the buffer holds
    // PROP_VALUE_MAX bytes).
    const std::string longValue = std::string(60, '0') + "255";
    // An absent property, "0" and the unparsable "abc" all fall back to level 1. The long value is
    // 60 zeros then 255, 63 characters in all.
    const LevelCase cases[] = {{nullptr, 1}, {"0", 1}, {"255", 255}, {"7", 7}, {"abc", 1}, {longValue.c_str(), 255}};
    for (const auto& c : cases) {
        setProp(kLogLevel, c.value);
        EXPECT_EQ(revaVadaBGSRGetLogLevelGallery(), c.expect) << (c.value ? c.value : "(absent)");
    }
}

TEST_F(EntryPoints, BypassOneMakesEverythingANoOp) {
    // Under bypass 1, initialisation answers 0 yet leaves the handle null, and processing answers
    // 0 without writing. Every output byte must still hold the 0x5A fill.
    setProp(kBypass, "1");
    EXPECT_EQ(revaVadaBGSRGetBypassPropertyGallery(), 1);
    void* handle = nullptr;
    EXPECT_EQ(revaVadaBGSRInitGallery(&handle, nullptr, false), 0);
    EXPECT_EQ(handle, nullptr);
    Frame in(8, 8, IMAGE_FORMAT_RGBA8888), out(16, 16, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 1);
    std::fill(out.buf.begin(), out.buf.end(), 0x5A);
    EXPECT_EQ(revaVadaBgsrProcessGallery(handle, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f), 0);
    for (uint8_t b : out.buf) ASSERT_EQ(b, 0x5A);
    EXPECT_EQ(revaVadaBgsrSetParamGallery(nullptr, nullptr), 0);
    EXPECT_EQ(revaVadaBGSRUninitGallery(handle), 0);
}

TEST_F(EntryPoints, BypassTwoIsNotBypass) {
    setProp(kBypass, "2");
    EXPECT_EQ(revaVadaBGSRGetBypassPropertyGallery(), 2);
    // Fifty leading zeros do not change the parsed value, which stays 1. The property is set back
    // to 2 below so that the processing call runs unbypassed.
    setProp(kBypass, (std::string(50, '0') + "1").c_str());
    EXPECT_EQ(revaVadaBGSRGetBypassPropertyGallery(), 1);
    setProp(kBypass, "2");
    Frame in(8, 8, IMAGE_FORMAT_RGBA8888);
    // Not bypassed: the null-image check answers.
    EXPECT_EQ(revaVadaBgsrProcessGallery(nullptr, nullptr, &in.img, nullptr, false, 0, 0.f, 0.f), 512);
}

TEST_F(EntryPoints, AlreadyInitialisedHandle) {
    int dummy = 0;
    void* handle = &dummy;
    // A handle that is already set is kept as it stands, and initialisation still answers 0.
    EXPECT_EQ(revaVadaBGSRInitGallery(&handle, nullptr, false), 0);
    EXPECT_EQ(handle, &dummy);
}

// inPlaneShrink bytes are taken off the input plane's size, and expect is the status processing
// must answer.
struct ProcessCheck {
    const char* name;
    bool nullIn, nullOut, nullHandle;
    int inFormat, inStride, inPlaneShrink;
    int expect;
};

TEST_F(EntryPoints, ProcessArgumentChecks) {
    int dummy = 0;
    // A row of 8 RGBA pixels takes 32 bytes, so the padded case's 48-byte stride is refused with
    // 512, as is a plane 4 bytes short. An RGB888 input gets 513. Only the null-handle case has
    // valid images, and it gets 2.
    const ProcessCheck cases[] = {
        {"null input", true, false, false, IMAGE_FORMAT_RGBA8888, 0, 0, 512},
        {"null output", false, true, false, IMAGE_FORMAT_RGBA8888, 0, 0, 512},
        {"rgb888 input", false, false, false, IMAGE_FORMAT_RGB888, 0, 0, 513},
        {"padded stride", false, false, false, IMAGE_FORMAT_RGBA8888, 4 * 8 + 16, 0, 512},
        {"short plane", false, false, false, IMAGE_FORMAT_RGBA8888, 0, 4, 512},
        {"null handle", false, false, true, IMAGE_FORMAT_RGBA8888, 0, 0, 2},
    };
    for (const auto& c : cases) {
        Frame in(8, 8, c.inFormat, c.inStride), out(16, 16, IMAGE_FORMAT_RGBA8888);
        in.img.planes[0].planeSize -= c.inPlaneShrink;
        std::fill(out.buf.begin(), out.buf.end(), 0x33);
        // A non-null handle that must never be used: every case fails first.
        void* handle = c.nullHandle ? nullptr : &dummy;
        EXPECT_EQ(revaVadaBgsrProcessGallery(handle, nullptr, c.nullIn ? nullptr : &in.img,
                                             c.nullOut ? nullptr : &out.img, false, 100, 0.01f, 1.0f),
                  c.expect)
            << c.name;
        // The output still holding 0x33 shows that no refused call wrote a byte.
        for (uint8_t b : out.buf) ASSERT_EQ(b, 0x33) << c.name;
    }
}

TEST_F(EntryPoints, NullPlaneData) {
    Frame in(8, 8, IMAGE_FORMAT_RGBA8888), out(16, 16, IMAGE_FORMAT_RGBA8888);
    out.img.planes[0].data = nullptr;
    // A null output plane is refused with 512 even with a null handle, so the image check comes
    // before the handle check.
    EXPECT_EQ(revaVadaBgsrProcessGallery(nullptr, nullptr, &in.img, &out.img, false, 0, 0.f, 0.f), 512);
}

TEST_F(EntryPoints, OversizedSideIsRefused) {
    // A side of 70000 pixels is refused with 512 before any handle is needed.
    Frame in(70000, 1, IMAGE_FORMAT_RGBA8888), out(16, 16, IMAGE_FORMAT_RGBA8888);
    EXPECT_EQ(revaVadaBgsrProcessGallery(nullptr, nullptr, &in.img, &out.img, false, 0, 0.f, 0.f), 512);
}

TEST_F(EntryPoints, CancelAndShutDownWithoutRequests) {
    EXPECT_EQ(revaVadaBgsrSetParamGallery(nullptr, nullptr), 0);
    EXPECT_EQ(revaVadaBGSRUninitGallery(nullptr), 0);
}

// ---- library copies --------------------------------------------------------

class CopyFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lumivane_copy_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        src = dir + "/src.so";
        dst = dir + "/dst.so";
        write(src, "new library bytes");
    }
    void TearDown() override {
        unlink(src.c_str());
        unlink(dst.c_str());
        rmdir((dir + "/sub").c_str());
        rmdir(dir.c_str());
    }
    static void write(const std::string& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string dir, src, dst;
};

TEST_F(CopyFile, CopiesWhenMissing) {
    copyFile(src, dst, false);
    EXPECT_EQ(read(dst), "new library bytes");
}

TEST_F(CopyFile, SkipsSameSizeWithoutForce) {
    // Both texts are 17 characters long, so without force the matching size alone keeps the old
    // copy.
    write(dst, "old library bytes");  // same size
    copyFile(src, dst, false);
    EXPECT_EQ(read(dst), "old library bytes");
}

TEST_F(CopyFile, ReplacesOtherSizeWithoutForce) {
    // A size of 0 against the source's 17 makes the copy happen even without force.
    write(dst, "");  // an empty leftover is not a library
    copyFile(src, dst, false);
    EXPECT_EQ(read(dst), "new library bytes");
}

TEST_F(CopyFile, ForceOverwrites) {
    write(dst, "old library bytes");
    copyFile(src, dst, true);
    EXPECT_EQ(read(dst), "new library bytes");
}

TEST_F(CopyFile, MissingSourceLeavesTargetWhole) {
    write(dst, "whole library");
    // Even with force, a source that cannot be read leaves the target's bytes as they were.
    copyFile(dir + "/absent.so", dst, true);
    EXPECT_EQ(read(dst), "whole library");
}

TEST_F(CopyFile, UnwritableFolderLeavesNothing) {
    // The folder sub does not exist, so no file can be created there, and stat must fail.
    copyFile(src, dir + "/sub/none.so", true);
    struct stat st;
    EXPECT_NE(stat((dir + "/sub/none.so").c_str(), &st), 0);
}

// ---- a vendor library that is no regular file --------------------------------

// A device root whose "/odm/lib64" holds the four vendor libraries, one of them
// a FIFO without a writer, and whose "/odm/etc" is the real one.
class FifoLibrary : public ::testing::TestWithParam<std::tuple<const char*, bool>> {
public:
    // These names both build the fake lib64 and serve as the parameter that picks which one is a
    // FIFO.
    static constexpr const char* kLibraries[] = {"libQnnHtp.so", "libQnnSystem.so", "libQnnHtpV79Stub.so",
                                                 "libstface_fd_api.so"};

protected:
    void SetUp() override {
        root = folder.path();
        copies = root + "/copies";
        // The real root supplies /odm/etc through the symlink below, so only lib64 and the copies
        // folder are faked.
        const std::string realRoot = std::getenv("LUMIVANE_DEVICE_ROOT");
        ASSERT_EQ(mkdir((root + "/odm").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/odm/lib64").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
        ASSERT_EQ(symlink((realRoot + "/odm/etc").c_str(), (root + "/odm/etc").c_str()), 0);
        for (const char* lib : kLibraries) {
            const std::string source = root + "/odm/lib64/" + lib;
            // The chosen library becomes a FIFO. Every other one is a regular file holding
            // "library " and its name.
            if (std::string(lib) == std::get<0>(GetParam())) {
                ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
            } else {
                std::ofstream(source, std::ios::binary) << "library " << lib;
            }
            // A copy already there has the size of its source.
            if (std::get<1>(GetParam())) std::ofstream(copies + "/" + lib, std::ios::binary) << "present " << lib;
        }
    }

    // In a child: initialisation under an alarm, so a copy that waits on the
    // FIFO is a failure instead of a hung test. Every regular library is
    // copied, the FIFO is not, and initialisation goes on.
    void initialiseAndExit(bool force) {
        // If initialisation blocks on the FIFO, the alarm's default action kills the child, which
        // then does not exit with code 0.
        alarm(60);
        setenv("LUMIVANE_DEVICE_ROOT", root.c_str(), 1);
        void* handle = nullptr;
        standin::LogCapture capture;
        if (revaVadaBGSRInitGallery(&handle, copies.c_str(), force) != 0 || handle == nullptr) {
            std::fprintf(stderr, "initialisation failed\n");
            std::_Exit(1);
        }
        const std::string refused = std::string(std::get<0>(GetParam())) + " is not a regular file";
        // The log must hold a line naming the FIFO as not a regular file.
        if (!capture.contains(refused)) {
            std::fprintf(stderr, "no line \"%s\"\n", refused.c_str());
            std::_Exit(1);
        }
        revaVadaBGSRUninitGallery(handle);
        for (const char* lib : kLibraries) {
            const bool isFifo = std::string(lib) == std::get<0>(GetParam());
            std::ifstream f(copies + "/" + lib, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            // A copy that was present and is not replaced still reads "present <name>". A regular
            // library copied because of force, or because no copy existed, reads "library <name>".
            // A FIFO with no prior copy leaves no file, which reads as empty. For example, a FIFO
            // libQnnHtp.so with copies present and force set must still read "present
            // libQnnHtp.so".
            std::string expected = std::get<1>(GetParam()) ? "present " : "";
            if (!isFifo && (force || !std::get<1>(GetParam()))) expected = "library ";
            if (!expected.empty()) expected += lib;
            if (text != expected) {
                std::fprintf(stderr, "%s holds \"%s\"\n", lib, text.c_str());
                std::_Exit(1);
            }
        }
        // std::_Exit ends the child without running gtest's or static destructors. The exit code
        // alone reports the result.
        std::_Exit(0);
    }

    basetest::TempDir folder;
    std::string root, copies;
};

TEST_P(FifoLibrary, InitialisationNeitherWaitsNorCopiesIt) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced copy" : "copy when missing");
        // EXPECT_EXIT runs the body in a child, so its setenv and alarm never reach the parent
        // test process.
        EXPECT_EXIT(initialiseAndExit(force), ::testing::ExitedWithCode(0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EachLibrary, FifoLibrary,
                         ::testing::Combine(::testing::ValuesIn(FifoLibrary::kLibraries), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param);
                             // The "lib" prefix and everything from the first dot are dropped, so
                             // "libQnnHtp.so" with copies absent becomes "QnnHtp_CopiesAbsent".
                             name = name.substr(3, name.find('.') - 3);
                             return name + (std::get<1>(info.param) ? "_CopiesPresent" : "_CopiesAbsent");
                         });

}  // namespace
