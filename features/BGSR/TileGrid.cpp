#include "TileInfo.h"

#include <algorithm>
#include <cmath>

#include "LogPrintf.h"
#include "StatusOf.h"

namespace bgsr {

namespace {
// True when no input column lies in three tiles: regular tiles two apart are
// disjoint and the last tile, shifted back to end at len, stays clear of the
// tile two before it.
bool noTripleOverlap(int n, int ov, int len) {
    if (n < 3) return true;
    const int step = kTileSize - ov;
    if (2 * step < kTileSize) return false;
    return len - kTileSize >= (n - 3) * step + kTileSize;
}
}  // namespace

void tileAxis(int len, int& count, int& overlap, int& lastOverlap) {
    // Single-precision product with the float nearest 1/448, as the grid has
    // always been counted (one tile more for some long exact multiples).
    const float k = 1.0f / 448.0f;
    const float prod = static_cast<float>(len) * k;
    int n = static_cast<int>(std::ceil(prod));
    if (n < 1) n = 1;
    int ov = 0;
    if (n > 1) {
        ov = (kTileSize * n - len) / (n - 1);
        if (ov <= 19) {
            const int n2 = n + 1;
            const int ov2 = (kTileSize * n2 - len) / (n2 - 1);
            // One more tile only when it does not make three tiles share
            // pixels (their weights would sum above 1); otherwise the narrow
            // overlap stays.
            if (noTripleOverlap(n2, ov2, len) || !noTripleOverlap(n, ov, len)) {
                n = n2;
                ov = ov2;
            }
        }
    }
    const int step = kTileSize - ov;
    count = n;
    overlap = ov;
    lastOverlap = (n - 1) * step + ov + kTileSize - len;
}

int layTileGrid(std::vector<TileInfo>& tiles, int& cols, int& rows, int width, int height) {
    int ovX = 0, ovY = 0, lastX = 0, lastY = 0;
    tileAxis(width, cols, ovX, lastX);
    tileAxis(height, rows, ovY, lastY);
    const int sX = kTileSize - ovX;
    const int sY = kTileSize - ovY;
    const int grown = lmve::statusOf([&] {
        tiles.resize(static_cast<size_t>(cols) * static_cast<size_t>(rows));
        return 0;
    });
    if (grown != 0) {
        // No grid at all: a caller that went on would merge no tile.
        tiles.clear();
        cols = rows = 0;
        return grown;
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            TileInfo& t = tiles[static_cast<size_t>(i) * cols + j];
            t.idX = j;
            t.idY = i;
            const int x0 = j * sX, x1 = x0 + kTileSize;
            const int y0 = i * sY, y1 = y0 + kTileSize;
            if (x1 <= width && y1 <= height) {
                t.startX = x0;
                t.endX = x1;
                t.startY = y0;
                t.endY = y1;
                t.isFullTile = 1;
            } else {
                t.endX = std::min(x1, width);
                t.startX = std::max(t.endX, kTileSize) - kTileSize;
                t.endY = std::min(y1, height);
                t.startY = std::max(t.endY, kTileSize) - kTileSize;
                t.isFullTile = 0;
            }
            t.overlayLeft = t.overlayRight = ovX;
            t.overlayTop = t.overlayBottom = ovY;
            if (j == cols - 2) t.overlayRight = lastX;
            if (j == cols - 1) t.overlayLeft = lastX;
            if (i == rows - 2) t.overlayBottom = lastY;
            if (i == rows - 1) t.overlayTop = lastY;
        }
    }
    for (const TileInfo& t : tiles) {
        LMVE_LOGD("tile info id=(%d, %d), t_s=(%d, %d), t_end=(%d, %d), overlay_x = (%d,%d), overlay_y=(%d,%d) \n",
                     t.idY, t.idX, t.startY, t.startX, t.endY, t.endX, t.overlayLeft, t.overlayRight,
                     t.overlayTop, t.overlayBottom);
    }
    return 0;
}

}  // namespace bgsr
