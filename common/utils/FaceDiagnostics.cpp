// Diagnostic and experimental helpers of the face utilities. Nothing in the
// library calls them; they stay exported for tools and experiments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FaceKernels.h"
#include "RevaVadaUtil.h"

namespace {

// Channels past colorCount (fixed colours hold four values) are written as 0.
void fillSquare(unsigned char* image, int width, int height, int channels, int c0, int c1, int r0,
                int r1, const int* color, int colorCount) {
    // Bounds are half-open and clamped to the image; for example width 10 with c0=-3 and c1=2
    // fills columns 0 and 1, and an empty range writes nothing.
    c0 = std::min(std::max(c0, 0), width);
    c1 = std::min(std::max(c1, 0), width);
    r0 = std::min(std::max(r0, 0), height);
    r1 = std::min(std::max(r1, 0), height);
    if (c0 >= c1 || r0 >= r1 || channels < 1) return;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            for (int k = 0; k < channels; ++k)
                image[(static_cast<size_t>(r) * width + c) * channels + k] =
                    static_cast<unsigned char>(k < colorCount ? color[k] : 0);
}

// The square covers x-r through x+r-1 and y-r through y+r-1, so a radius of 0 or less draws
// nothing.
void marker(unsigned char* image, int width, int height, int channels, int x, int y, int r,
            const int* color, int colorCount = 4) {
    fillSquare(image, width, height, channels, x - r, x + r, y - r, y + r, color, colorCount);
}

// Polar draw: (v, s) with s in (0, 1].
void polarDraw(double& v, double& s) {
    // Marsaglia's polar method draws points until one falls inside the unit disc and not at its
    // centre, which keeps log(s) and the division by s finite; when RAND_MAX is 2^31-1 each
    // coordinate lies in [-1, 1).
    double u;
    do {
        u = std::rand() * (1.0 / 1073741824.0) - 1.0;
        v = std::rand() * (1.0 / 1073741824.0) - 1.0;
        s = v * v + u * u;
    } while (s > 1.0 || s == 0.0);
}

// The rectangle lies inside the plane (plane sizes as recorded).
bool rectInPlane(const sRect* r, const ImagePlane& p) {
    // The sums are taken in 64 bits so a large x plus width cannot overflow int.
    return r->x >= 0 && r->y >= 0 && r->width > 0 && r->height > 0 &&
           int64_t(r->x) + r->width <= p.width && int64_t(r->y) + r->height <= p.height &&
           p.stride >= p.width;
}

}  // namespace

void draw_point(unsigned char* image, int width, int height, int channels, int x, int y,
                int radius, int* color) {
    if (!image || !color) return;
    // With colorCount equal to channels, each channel is read from color, so the caller's array
    // must hold at least that many values.
    marker(image, width, height, channels, x, y, radius, color, channels);
}

int draw_landmark(unsigned char* image, int width, int height, int channels, float* points,
                  int count, int radius) {
    static const int kColors[5][4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0},
                                      {255, 255, 0, 0}, {0, 255, 255, 0}};
    if (!image || !points || count < 2 || channels < 1) return 0;
    // count is a number of floats read as x,y pairs, capped at the five colours: count=10 draws 5
    // points and count=3 draws 1.
    const int n = std::min(count / 2, 5);
    const int ch = channels;  // pixel stride; colours hold four values
    for (int i = 0; i < n; ++i)
        marker(image, width, height, ch, static_cast<int>(points[2 * i]), static_cast<int>(points[2 * i + 1]),
               radius, kColors[i]);
    return 0;
}

int draw_landmark(unsigned char* image, int width, int height, int channels, int* xs, int* ys,
                  int count, int radius) {
    if (!image || !xs || !ys || count < 1 || channels < 1) return 0;
    static const int c1[4] = {128, 0, 0, 0}, c3[4] = {255, 0, 0, 0};
    // Three-channel images get the first colour; any other channel count gets 128 in channel 0 and
    // zero elsewhere.
    const int* color = channels == 3 ? c3 : c1;
    const int ch = channels;  // pixel stride; colours hold four values
    for (int i = 0; i < count; ++i) marker(image, width, height, ch, xs[i], ys[i], radius, color);
    return 0;
}

int draw_landmark(unsigned char* image, int width, int height, int channels, int* xs, int* ys,
                  bool* flags, int count, int radius) {
    if (!image || !xs || !ys || !flags || count < 1 || channels < 1) return 0;
    static const int on[4] = {255, 0, 0, 0}, off[4] = {0, 255, 0, 0};
    const int ch = channels;  // pixel stride; colours hold four values
    // Each point is drawn in one colour when its flag is set and in the other when it is clear.
    for (int i = 0; i < count; ++i) marker(image, width, height, ch, xs[i], ys[i], radius, flags[i] ? on : off);
    return 0;
}

// box holds x0, y0, x1, y1; the unnamed int is ignored, and a null color picks a default based on
// the channel count.
int draw_rect(unsigned char* image, int width, int height, int channels, int* box, int, int radius,
              int halfWidth, int* color) {
    if (!image || !box || channels < 1) return 0;
    static const int c1[4] = {128, 0, 0, 0}, c3[4] = {0, 255, 0, 0};
    const int* col = color ? color : (channels == 3 ? c3 : c1);
    const int ch = channels;  // pixel stride; colours hold four values
    const int x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3], h = halfWidth;
    // The band is clamped to the image, then every pixel in it is stamped with a marker of the
    // given radius, so the stroke is wider than 2*halfWidth by the radius.
    auto band = [&](int ca, int cb, int ra, int rb) {
        ca = std::max(ca, 0); cb = std::min(cb, width);
        ra = std::max(ra, 0); rb = std::min(rb, height);
        for (int r = ra; r < rb; ++r)
            for (int c = ca; c < cb; ++c) marker(image, width, height, ch, c, r, radius, col);
    };
    // Top and bottom edges span x0 to x1, while left and right edges span y0 to y1, each extended
    // halfWidth to both sides of the edge line.
    band(x0, x1, y0 - h, y0 + h);
    band(x0, x1, y1 - h, y1 + h);
    band(x0 - h, x0 + h, y0, y1);
    band(x1 - h, x1 + h, y0, y1);
    return 0;
}

int yuv2bgr(Image* image, unsigned char* dst) {
    if (!image || !dst || !image->planes[0].data || !image->planes[1].data) return 0;
    const int w = image->imageWidth, h = image->imageHeight;
    // NV21 needs even sizes because each chroma pair covers a 2x2 block; rejected input and
    // converted input both return 0.
    if (w < 1 || h < 1 || (w & 1) || (h & 1)) return 0;
    const int ys = image->planes[0].stride ? image->planes[0].stride : w;
    // A stride of 0 means tightly packed rows; w & ~1 equals w here because w was checked to be
    // even.
    const int cs = image->planes[1].stride ? image->planes[1].stride : (w & ~1);
    if (ys < w || cs < (w & ~1)) return 0;
    // The output is packed with three bytes per pixel and a row stride of w*3.
    facek::nv21ToRgb(static_cast<const uint8_t*>(image->planes[0].data),
                     static_cast<const uint8_t*>(image->planes[1].data), dst, w, h, ys, cs, w * 3);
    return 0;
}

void save_img2file(unsigned char* data, int size, char* path) {
    if (!data || !path || size <= 0) return;
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fwrite(data, 1, static_cast<size_t>(size), f);
    std::fclose(f);
}

double uniform_rand(double low, double high) {
    // Scales rand() by 2^-31, giving values in [low, high) when RAND_MAX is 2^31-1.
    return low + (high - low) * (1.0 / 2147483648.0) * std::rand();
}

double gauss_rand(double mean, double sigma) {
    double v, s;
    polarDraw(v, s);
    // With s from the polar draw, v*sqrt(-2 ln s / s) is a standard normal value, which is then
    // scaled by sigma and shifted by mean.
    return mean + (v * sigma) * std::sqrt(-2.0 * std::log(s) / s);
}

void add_noise(unsigned char* image, int width, int height, int channels, double mean, double sigma) {
    if (!image || height < 1 || width < 1 || channels < 1) return;
    const size_t n = static_cast<size_t>(width) * height * channels;
    // Each byte of every channel gets its own independent draw.
    for (size_t k = 0; k < n; ++k) {
        double v, s;
        polarDraw(v, s);
        const double x = image[k] + mean + (v * sigma) * std::sqrt(-2.0 * std::log(s) / s);
        // The result saturates and truncates: 250+10.7 becomes 255, 3-5.2 becomes 0 and 100.9
        // becomes 100.
        const int iv = x >= 255.0 ? 255 : x <= 0.0 ? 0 : static_cast<int>(x);
        image[k] = static_cast<unsigned char>(std::min(std::max(iv, 0), 255));
    }
}

// The mask is the per-pixel alpha and the source patch is read with a row stride of rect->width;
// the trailing buffer argument is ignored.
void paste_gray_with_maskfuse(Image* dst, ImagePlane* mask, ImagePlane* src, sRect* rect,
                              unsigned char*) {
    if (!dst || !mask || !src || !rect || !dst->planes[0].data || !mask->data || !src->data) return;
    if (!rectInPlane(rect, dst->planes[0]) || mask->width < rect->width || mask->height < rect->height ||
        mask->stride < rect->width)
        return;
    uint8_t* d = static_cast<uint8_t*>(dst->planes[0].data);
    const uint8_t* m = static_cast<const uint8_t*>(mask->data);
    const uint8_t* s = static_cast<const uint8_t*>(src->data);
    for (int i = 0; i < rect->height; ++i)
        for (int j = 0; j < rect->width; ++j) {
            uint8_t& dv = d[static_cast<ptrdiff_t>(rect->y + i) * dst->planes[0].stride + rect->x + j];
            const int mv = m[static_cast<ptrdiff_t>(i) * mask->stride + j];
            // Mask values of 0 keep the destination and values of 252 or more take the source
            // outright; values in between blend proportionally.
            const int a = mv == 0 ? 0 : mv >= 252 ? 255 : mv;
            // The largest sum is 255*255 = 65025, which still fits in 16 bits.
            const uint16_t v = static_cast<uint16_t>(a * s[static_cast<ptrdiff_t>(i) * rect->width + j] + (255 - a) * dv);
            // This approximates v/255 with shifts: 65025 gives (65025+254+1)>>8 = 255 and 0 gives
            // 0.
            dv = static_cast<uint8_t>((v + (v >> 8) + 1) >> 8);
        }
}

void paste_gray_with_edgefuse(Image* dst, unsigned char* src, int width, int height, int srcStride,
                              sRect* rect) {
    // The source must be at least 48x48 because the ramps are 48 pixels wide; k1 below is 1/48 and
    // k2 is 1/48^2 for corners.
    if (!dst || !src || !rect || !dst->planes[0].data || width < 48 || height < 48 || srcStride < width) return;
    if (!rectInPlane(rect, dst->planes[0])) return;
    uint8_t* d = static_cast<uint8_t*>(dst->planes[0].data);
    const int ds = dst->planes[0].stride;
    const bool same = rect->width == width && rect->height == height;
    const float fy = static_cast<float>(rect->height) / height, fx = static_cast<float>(rect->width) / width;
    const float k1 = 0.020833334f, k2 = 0.00043402778f;
    // Bands: 0 the low ramp, 1 the copied middle, 2 the high ramp. A scaled
    // patch's high ramps always cover its last 48 columns and rows, so below
    // 96 pixels they overlap the low ones and blend those pixels a second time.
    struct Band { int begin, end, kind; };
    // Same-size patches keep the high ramp from starting before column 48; for width 60, right is
    // 48, the middle band is empty and columns 48 to 59 take weight (60-dj)/48.
    const int right = same ? std::max(width - 48, 48) : width - 48;
    const int bottom = same ? std::max(height - 48, 48) : height - 48;
    const Band rows[3] = {{0, 48, 0}, {48, bottom, 1}, {bottom, height, 2}};
    const Band cols[3] = {{0, 48, 0}, {48, right, 1}, {right, width, 2}};
    for (const Band& rb : rows)
        for (int i = rb.begin; i < rb.end; ++i) {
            // Scaled patches map source row i to destination row i*fy by truncation, so several
            // source rows can land on one destination row.
            const int di = same ? i : static_cast<int>(i * fy);
            const float ri = rb.kind == 0 ? static_cast<float>(di) : static_cast<float>(height - di);
            for (const Band& cb : cols)
                for (int j = cb.begin; j < cb.end; ++j) {
                    const int dj = same ? j : static_cast<int>(j * fx);
                    const float cj = cb.kind == 0 ? static_cast<float>(dj) : static_cast<float>(width - dj);
                    float w;
                    if (rb.kind == 1 && cb.kind == 1) w = 1.f;
                    else if (rb.kind == 1) w = cj * k1;
                    else if (cb.kind == 1) w = ri * k1;
                    else w = ri * cj * k2;
                    uint8_t& dv = d[static_cast<ptrdiff_t>(rect->y + di) * ds + rect->x + dj];
                    // Destination pixels of 240 or more are left untouched.
                    if (dv >= 240) continue;
                    const float sv = src[static_cast<ptrdiff_t>(i) * srcStride + j];
                    // Moves the destination toward the source by weight w, truncating the result.
                    dv = static_cast<uint8_t>(static_cast<int>(dv + w * (sv - dv)));
                }
        }
}

void paste_gray_with_edgefuse_same_size_image(ImagePlane* src, ImagePlane* dst, sRect* rect) {
    if (!src || !dst || !rect || !src->data || !dst->data) return;
    if (!rectInPlane(rect, *src) || !rectInPlane(rect, *dst)) return;
    const int W = rect->width, H = rect->height;
    // The border is 5% of the width and is used for rows as well as columns; W=100 gives b=5, and
    // W below 20 gives b=0, which copies every pixel at full weight.
    const int b = static_cast<int>(W * 0.05);
    const uint8_t* s = static_cast<const uint8_t*>(src->data);
    uint8_t* d = static_cast<uint8_t*>(dst->data);
    const float ib = b > 0 ? 1.f / static_cast<float>(b) : 0.f;
    const float ib2 = b > 0 ? 1.f / static_cast<float>(b * b) : 0.f;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            float w = 1.f;
            if (b > 0) {
                const bool top = r < b, bottom = r >= H - b, left = c < b, right = c >= W - b;
                const float rv = top ? static_cast<float>(r) : static_cast<float>(H - r);
                const float cv = left ? static_cast<float>(c) : static_cast<float>(W - c);
                // Corner pixels multiply the two ramps; at r=H-1 the bottom ramp is 1/b, not 0.
                if ((top || bottom) && (left || right)) w = cv * rv * ib2;
                else if (top || bottom) w = rv * ib;
                else if (left || right) w = cv * ib;
            }
            const uint8_t sv = s[static_cast<ptrdiff_t>(rect->y + r) * src->stride + rect->x + c];
            uint8_t& dv = d[static_cast<ptrdiff_t>(rect->y + r) * dst->stride + rect->x + c];
            dv = static_cast<uint8_t>(static_cast<int>(dv + w * (static_cast<float>(sv) - dv)));
        }
}

int get_virtual_memory() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long v[7] = {0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    while (n < 7 && std::fscanf(f, "%ld", &v[n]) == 1) ++n;
    std::fclose(f);
    if (n < 2) return -1;
    // Returns the second statm value (resident pages) times 4, which is KiB for 4 KiB pages; it
    // returns -1 when the file cannot be opened or holds fewer than two numbers.
    return static_cast<int>(v[1] * 4);
}

// The rectangle is clipped to the image, scaled about its centre, and shrunk where it would cross
// an edge; with width 100, x=10, w=20 and scale 2, nw is 40, then shrinks to 2*min(20,80)-2=38,
// and x becomes 1.
void expandRoi(sRect* rect, float scale, int width, int height) {
    if (!rect) return;
    const int x0 = std::max(rect->x, 0), y0 = std::max(rect->y, 0);
    // When the rectangle reaches the edge, x1 becomes width-1.
    const int x1 = rect->x + rect->width < width ? rect->x + rect->width : width - 1;
    const int y1 = rect->y + rect->height < height ? rect->y + rect->height : height - 1;
    const int cw = x1 - x0, ch = y1 - y0;
    int nw = static_cast<int>(cw * scale), nh = static_cast<int>(ch * scale);
    rect->width = nw;
    rect->height = nh;
    const int cx = x0 + cw / 2, cy = y0 + ch / 2;
    if (!(cx > nw / 2 && cx + nw / 2 < width)) {
        nw = 2 * std::min(cx, width - cx) - 2;
        rect->width = nw;
    }
    rect->x = cx - nw / 2;
    if (!(cy > nh / 2 && cy + nh / 2 < height)) {
        nh = 2 * std::min(cy, height - cy) - 2;
        rect->height = nh;
    }
    rect->y = cy - nh / 2;
}

// The trace hooks do nothing.
void TraceUtils::beginTrace(const char*) {}
void TraceUtils::endTrace() {}
