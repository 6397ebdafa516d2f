// Output dequantisation: table goldens and vector blocks against a scalar oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "GuardPageBuffer.h"
#include "RevaVadaUtil.h"

namespace {

uint8_t oracle(uint8_t v, float gain, float offset) {
    float p = (static_cast<float>(v) - offset) * gain;
    p = std::fmin(p, 255.f);
    p = std::fmax(p, 0.f);
    return static_cast<uint8_t>(static_cast<int>(p));
}

struct Pair { int in, out; };
struct TableCase { float gain, offset; std::vector<Pair> pairs; };

TEST(OutputDequant, TableGoldens) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TableCase cases[] = {
        {1.09f, 9.f, {{0, 0}, {9, 0}, {10, 1}, {11, 2}, {20, 11}, {21, 13}, {100, 99}, {128, 129},
                      {242, 253}, {243, 255}, {255, 255}}},
        {0.9982f, 0.f, {{1, 0}, {2, 1}, {128, 127}, {129, 128}, {255, 254}}},
        {0.f, 0.f, {{0, 0}, {255, 0}}},
        {-1.f, 0.f, {{10, 0}, {255, 0}}},
        {2.f, 300.f, {{0, 0}, {255, 0}}},
        {1000.f, 9.f, {{9, 0}, {10, 255}, {200, 255}}},
        {nan, 0.f, {{0, 255}, {77, 255}}},
        {1.f, nan, {{0, 255}, {200, 255}}},
    };
    for (const TableCase& c : cases) {
        // out is prefilled with 0xEE so an entry the call never writes cannot pass by chance.
        std::vector<uint8_t> in(256), out(256, 0xEE);
        for (int v = 0; v < 256; ++v) in[v] = static_cast<uint8_t>(v);
        outputDequant(out.data(), in.data(), 256, c.gain, c.offset);
        for (const Pair& p : c.pairs) EXPECT_EQ(out[p.in], p.out) << c.gain << "/" << c.offset << " v=" << p.in;
        // Beyond the hand-picked pairs, all 256 inputs must match the oracle.
        for (int v = 0; v < 256; ++v) ASSERT_EQ(out[v], oracle(static_cast<uint8_t>(v), c.gain, c.offset));
    }
}

TEST(OutputDequant, BlocksAndTailsMatchOracle) {
    std::mt19937 rng(3);
    // Counts of 15, 16, 17 and 31, 32, 33 sit on either side of multiples of 16, so full blocks,
    // tails and tail-only runs are all exercised.
    const int counts[] = {1, 15, 16, 17, 31, 32, 33, 1000, 65536};
    const float params[][2] = {{1.09f, 9.f}, {0.9982f, 0.f}, {0.37f, -20.f}};
    for (int count : counts)
        for (const auto& gp : params) {
            // Eight spare bytes past count are filled with 0x5A; the check after the call requires
            // them unchanged.
            std::vector<uint8_t> in(static_cast<size_t>(count) + 8), out(in.size(), 0x5A);
            for (auto& b : in) b = static_cast<uint8_t>(rng());
            outputDequant(out.data(), in.data(), count, gp[0], gp[1]);
            for (int i = 0; i < count; ++i) ASSERT_EQ(out[i], oracle(in[i], gp[0], gp[1])) << count << " @" << i;
            for (size_t i = static_cast<size_t>(count); i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A);
            // In place gives the same bytes.
            std::vector<uint8_t> inplace(in.begin(), in.begin() + count);
            // Source and destination are the same buffer, and the result must equal the
            // out-of-place one.
            outputDequant(inplace.data(), inplace.data(), count, gp[0], gp[1]);
            for (int i = 0; i < count; ++i) ASSERT_EQ(inplace[i], out[i]);
        }
}

TEST(OutputDequant, BuffersEndingAtAGuardPage) {
    std::mt19937 rng(5);
    for (int count : {1, 15, 16, 17, 47, 48, 49, 4099}) {
        // Each buffer's last byte sits right before a protected page, so reading or writing even
        // one byte past count faults instead of passing silently.
        GuardPageBuffer in(static_cast<size_t>(count)), out(static_cast<size_t>(count));
        ASSERT_NE(in.data(), nullptr);
        ASSERT_NE(out.data(), nullptr);
        for (int i = 0; i < count; ++i) in.data()[i] = static_cast<uint8_t>(rng());
        outputDequant(out.data(), in.data(), count, 1.09f, 9.f);
        for (int i = 0; i < count; ++i) ASSERT_EQ(out.data()[i], oracle(in.data()[i], 1.09f, 9.f)) << count;
        // In-place on the guarded buffer must give the bytes already produced into out.
        outputDequant(in.data(), in.data(), count, 1.09f, 9.f);
        for (int i = 0; i < count; ++i) ASSERT_EQ(in.data()[i], out.data()[i]) << count;
    }
}

// A zero or negative count must leave out exactly as it was.
TEST(OutputDequant, NonPositiveCountWritesNothing) {
    std::vector<uint8_t> in(32, 100), out(32, 3);
    outputDequant(out.data(), in.data(), 0, 1.09f, 9.f);
    outputDequant(out.data(), in.data(), -5, 1.09f, 9.f);
    for (uint8_t b : out) EXPECT_EQ(b, 3);
}

}  // namespace
