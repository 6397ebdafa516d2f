/*
 * Checks how frames are cut into 448-pixel tiles. It covers the per-axis tile count and overlaps
 * from bgsr::tileAxis and the coordinates and overlay widths stored by bgsr::layTileGrid. It also
 * checks that bgsr::makeAxisWeights, run at twice the tile coordinates, gives merge weights that
 * sum to one wherever tiles overlap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PatchMerge.h"
#include "TileInfo.h"

namespace {

// One golden row. len is the side, count the number of tiles, overlap the width shared by regular
// neighbours, and last the width the final tile shares with its predecessor; for a single tile,
// last is how far the side falls short of 448.
struct AxisCase {
    int len, count, overlap, last;
};

class TileAxisTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(TileAxisTest, CountAndOverlaps) {
    const AxisCase c = GetParam();
    int n = 0, ov = 0, last = 0;
    bgsr::tileAxis(c.len, n, ov, last);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(ov, c.overlap);
    EXPECT_EQ(last, c.last);
}

// For 4032 the ten tiles step by 448 - 49 = 399, so the ninth ends at 8 * 399 + 448 = 3640. The
// last tile is pinned to 4032 - 448 = 3584 and overlaps it by 56. For 3024, 7 * 368 + 448 lands
// exactly on the edge, so both overlaps are 80.
INSTANTIATE_TEST_SUITE_P(Goldens, TileAxisTest,
                         ::testing::Values(AxisCase{4032, 10, 49, 56}, AxisCase{3024, 8, 80, 80},
                                           AxisCase{1920, 5, 80, 80}, AxisCase{1080, 3, 132, 132},
                                           AxisCase{896, 3, 224, 224}, AxisCase{448, 1, 0, 0},
                                           AxisCase{300, 1, 0, 148}, AxisCase{200, 1, 0, 248},
                                           // sides where a third tile would overlap the first
                                           AxisCase{877, 2, 19, 19}, AxisCase{894, 2, 2, 2},
                                           AxisCase{895, 2, 1, 1}, AxisCase{896, 3, 224, 224}));

// The tenth column is pinned to the right edge and marked not full. Its left overlay matches the
// right overlay of column nine, while column nine's own left overlay keeps the regular 49.
TEST(TileGrid, Frame4032x3024) {
    std::vector<TileInfo> tiles;
    int cols = 0, rows = 0;
    bgsr::layTileGrid(tiles, cols, rows, 4032, 3024);
    ASSERT_EQ(cols, 10);
    ASSERT_EQ(rows, 8);
    ASSERT_EQ(tiles.size(), 80u);
    for (int i = 0; i < rows; ++i) {
        const TileInfo& last = tiles[i * cols + 9];
        EXPECT_EQ(last.startX, 3584);
        EXPECT_EQ(last.endX, 4032);
        EXPECT_EQ(last.isFullTile, 0);
        EXPECT_EQ(last.overlayLeft, 56);
        EXPECT_EQ(tiles[i * cols + 8].overlayRight, 56);
        EXPECT_EQ(tiles[i * cols + 8].overlayLeft, 49);
    }
    EXPECT_EQ(tiles[0].isFullTile, 1);
    EXPECT_EQ(tiles[0].overlayTop, 80);
}

// Every tile is regular here: columns step by 448 - 80 = 368 and rows by 448 - 132 = 316, since 2
// * 316 + 448 = 1080.
TEST(TileGrid, Frame1920x1080AllRegular) {
    std::vector<TileInfo> tiles;
    int cols = 0, rows = 0;
    bgsr::layTileGrid(tiles, cols, rows, 1920, 1080);
    ASSERT_EQ(cols, 5);
    ASSERT_EQ(rows, 3);
    for (const TileInfo& t : tiles) {
        EXPECT_EQ(t.isFullTile, 1);
        EXPECT_EQ(t.startX, t.idX * 368);
        EXPECT_EQ(t.startY, t.idY * 316);
        EXPECT_EQ(t.endX - t.startX, 448);
    }
}

// A frame smaller than one tile becomes a single tile clipped to the frame. Its overlays 448 - 300
// = 148 and 448 - 200 = 248 record how far each side falls short of 448.
TEST(TileGrid, SmallFrameOneTile) {
    std::vector<TileInfo> tiles(7);  // surplus entries are dropped
    int cols = 0, rows = 0;
    bgsr::layTileGrid(tiles, cols, rows, 300, 200);
    ASSERT_EQ(tiles.size(), 1u);
    const TileInfo& t = tiles[0];
    EXPECT_EQ(t.startX, 0);
    EXPECT_EQ(t.endX, 300);
    EXPECT_EQ(t.startY, 0);
    EXPECT_EQ(t.endY, 200);
    EXPECT_EQ(t.overlayLeft, 148);
    EXPECT_EQ(t.overlayTop, 248);
    EXPECT_EQ(t.isFullTile, 0);
}

// For every side the merge weights of the tiles covering an output pixel sum
// to 1, and no pixel is covered by three tiles.
TEST(TileGrid, WeightsSumToOneForAllSides) {
    // Large enough for the widest doubled tile (2 * 448 = 896 weights). It is cleared before each
    // tile so no weight carries over from the previous one.
    std::vector<float> w(8192);
    std::vector<double> sum;
    std::vector<int> cover;
    for (int len = 449; len <= 4096; ++len) {
        std::vector<TileInfo> tiles;
        int cols = 0, rows = 0;
        bgsr::layTileGrid(tiles, cols, rows, len, 448);
        ASSERT_EQ(rows, 1);
        // The merge runs at twice the tile scale: a tile with startX 368 and width 448 covers
        // output pixels 736 to 1631.
        const int out = 2 * len;
        sum.assign(out, 0.0);
        cover.assign(out, 0);
        for (int j = 0; j < cols; ++j) {
            const TileInfo& t = tiles[j];
            const int x = 2 * t.startX, width = 2 * (t.endX - t.startX);
            std::fill(w.begin(), w.end(), 0.0f);
            // Doubled overlaps are clamped to the doubled width, so a ramp is never asked to be
            // wider than the tile it belongs to.
            bgsr::makeAxisWeights(x, width, out, std::min(2 * t.overlayLeft, width),
                                  std::min(2 * t.overlayRight, width), w.data());
            for (int k = 0; k < width; ++k) {
                sum[x + k] += w[k];
                ++cover[x + k];
            }
            if (j > 0) {
                // Adjacent tiles must report the same shared width from both sides.
                ASSERT_EQ(tiles[j - 1].overlayRight, t.overlayLeft) << "side " << len;
            }
        }
        for (int p = 0; p < out; ++p) {
            ASSERT_LE(cover[p], 2) << "side " << len << " pixel " << p;
            ASSERT_NEAR(sum[p], 1.0, 2e-6) << "side " << len << " pixel " << p;
        }
    }
}

}  // namespace
