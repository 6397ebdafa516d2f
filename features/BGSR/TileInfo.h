#pragma once
#include <cstdint>
#include <vector>

// One tile of the super-resolution grid, in input pixels, ranges half-open.
struct TileInfo {
    int32_t idX;
    int32_t idY;
    int32_t startX;
    int32_t endX;
    int32_t startY;
    int32_t endY;
    int32_t isFullTile;  // 0 when shifted back inside at the right or bottom border
    int32_t overlayLeft;
    int32_t overlayRight;
    int32_t overlayTop;
    int32_t overlayBottom;
};

namespace bgsr {
constexpr int kTileSize = 448;
constexpr int kTileOutSize = 896;

// Lays the 448 x 448 grid over a width x height frame (row-major, rows x cols
// entries). Facing sides of neighbours always carry equal overlaps and no
// output pixel is covered by more than two tiles per axis. 0, or
// SDK_MEMORY_ALLOCATE_ERR with an empty grid when the list cannot grow.
int layTileGrid(std::vector<TileInfo>& tiles, int& cols, int& rows, int width, int height);

// Tile count and overlap along one axis of length len.
void tileAxis(int len, int& count, int& overlap, int& lastOverlap);
}  // namespace bgsr
