#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "FramePasses.h"
#include "SDKStatusCode.h"

namespace {

struct BandCase {
    int count, align, maxThreads;
};

class Bands : public ::testing::TestWithParam<BandCase> {};

// The bands cover [0, count) once, without gaps, each starting on a multiple
// of align; with one thread the calling thread runs the single band.
TEST_P(Bands, CoverTheRangeOnce) {
    const BandCase c = GetParam();
    std::mutex lock;
    std::vector<std::pair<int, int>> seen;
    std::vector<std::thread::id> threads;
    bgsr::forEachBand(
        c.count, c.align,
        [&](int b, int e) {
            std::lock_guard<std::mutex> g(lock);
            seen.emplace_back(b, e);
            threads.push_back(std::this_thread::get_id());
        },
        c.maxThreads);
    if (c.count == 0) {
        EXPECT_TRUE(seen.empty());
        return;
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_LE(static_cast<int>(seen.size()), std::min(c.maxThreads, bgsr::kMaxBandThreads));
    int at = 0;
    for (const auto& band : seen) {
        EXPECT_EQ(band.first, at);
        EXPECT_LT(band.first, band.second);
        EXPECT_EQ(band.first % c.align, 0);
        at = band.second;
    }
    EXPECT_EQ(at, c.count);
    if (c.maxThreads == 1) {
        EXPECT_EQ(threads.front(), std::this_thread::get_id());
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, Bands,
                         ::testing::Values(BandCase{0, 1, 8}, BandCase{1, 1, 8}, BandCase{5, 1, 8},
                                           BandCase{9, 8, 8}, BandCase{100, 8, 3}, BandCase{1001, 16, 8},
                                           BandCase{6048, 1, 8}, BandCase{64, 1, 1}, BandCase{2, 1, 8}));

// A band that throws: every other band still runs to its end, and the
// caller gets the status of the exception instead of the exception.
TEST(Bands, ExceptionBecomesStatus) {
    const struct {
        void (*raise)();
        int status;
    } cases[] = {{[] { throw std::runtime_error("band"); }, SDK_PROCESS_ERROR},
                 {[] { throw std::bad_alloc(); }, SDK_MEMORY_ALLOCATE_ERR}};
    for (const auto& c : cases) {
        std::atomic<int> covered{0};
        int status = 0;
        EXPECT_NO_THROW(status = bgsr::forEachBand(800, 1, [&](int b, int e) {
            if (b == 0) c.raise();
            covered.fetch_add(e - b);
        }));
        EXPECT_EQ(status, c.status);
        std::atomic<int> firstBand{0};
        EXPECT_EQ(bgsr::forEachBand(800, 1,
                                    [&](int b, int e) {
                                        if (b == 0) firstBand = e;
                                    }),
                  0);
        EXPECT_EQ(covered.load() + firstBand.load(), 800);
    }
}

// Advice over a large buffer leaves it an ordinary buffer; small, unaligned
// and null ones are accepted.
TEST(HugePages, AdviceKeepsBufferUsable) {
    const size_t bytes = size_t{9} << 20;
    auto* p = static_cast<uint8_t*>(std::malloc(bytes));
    ASSERT_NE(p, nullptr);
    bgsr::adviseHugePages(p, bytes);
    bgsr::adviseHugePages(p + 1, 100);
    bgsr::adviseHugePages(nullptr, bytes);
    std::memset(p, 0x5A, bytes);
    EXPECT_EQ(p[0], 0x5A);
    EXPECT_EQ(p[bytes - 1], 0x5A);
    std::free(p);
}

}  // namespace
