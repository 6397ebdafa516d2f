// lumivane_enhance: runs one frame through libQXAlgoCamLumivane.so the way a
// host does (dlopen + exported entry points), and writes the result as PNG.
#include <dlfcn.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImageOperation.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include "stb_image.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

using InitFn = int (*)(void**, const char*, bool);
using ProcessFn = int (*)(void*, void*, Image*, Image*, bool, int, float, float);
using CancelFn = int (*)(void*, void*);
using UninitFn = int (*)(void*);
using VersionFn = const char* (*)();
using IntFn = int (*)();

// outW/outH of 0 means "not given"; main then sets them to twice the input size. in10 and out10
// choose RGBA1010102 over RGBA8888 for the input and output frames.
struct Options {
    std::string input, output, lib = "libQXAlgoCamLumivane.so", faces, libpath;
    int outW = 0, outH = 0;
    bool in10 = false, out10 = false, forceCopy = false, cameraMode = false;
    int iso = 100;
    float exposure = 0.01f, zoom = 1.0f;
};

void usage(const char* argv0) {
    fprintf(stderr,
            "usage: %s -i INPUT.(png|jpg) -o OUTPUT.png [options]\n"
            "  --size WxH            output size (default: twice the input)\n"
            "  --in-format F         rgba8888 (default) or rgba1010102: how the frame is handed over\n"
            "  --out-format F        rgba8888 (default) or rgba1010102\n"
            "  --faces FILE          faces file for the stand-in detector (LUMIVANE_FACES)\n"
            "  --iso N               sensor ISO (default 100)\n"
            "  --exposure S          exposure time in seconds (default 0.01)\n"
            "  --zoom Z              zoom value (default 1.0)\n"
            "  --camera-mode 0|1     camera mode (default 0)\n"
            "  --lib PATH            library to load (default libQXAlgoCamLumivane.so)\n"
            "  --libpath DIR         folder for the runtime library copies (absolute)\n"
            "  --force-copy          copy the runtime libraries even when present\n",
            argv0);
}

// Accepts only a whole base-10 string whose value fits in 32 bits. On failure, out is left
// unchanged.
bool parseInt(const char* s, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = strtol(s, &end, 10);
    // errno catches overflow of long itself; the explicit bounds catch values that fit in long but
    // not in int.
    if (errno || !end || *end || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Unlike parseInt, this writes out even on failure. The caller then reports the error and stops.
bool parseFloat(const char* s, float& out) {
    char* end = nullptr;
    errno = 0;
    out = strtof(s, &end);
    return !errno && end && !*end;
}

// is10 is written only for a recognised name, so a bad value leaves the option as it was.
bool parseFormat(const char* s, bool& is10) {
    if (!strcmp(s, "rgba8888")) {
        is10 = false;
        return true;
    }
    if (!strcmp(s, "rgba1010102")) {
        is10 = true;
        return true;
    }
    return false;
}

// Reads options left to right, so a repeated option keeps its last value. -h prints usage and
// exits with 0 at once, before the check for -i and -o.
bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the current flag and advances i past it, so the loop does not
        // read that value as a flag.
        auto next = [&](const char*& v) {
            if (i + 1 >= argc) {
                fprintf(stderr, "error: %s needs a value\n", a.c_str());
                return false;
            }
            v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "-h" || a == "--help") {
            usage(argv[0]);
            exit(0);
        } else if (a == "-i" || a == "--input") {
            if (!next(v)) return false;
            o.input = v;
        } else if (a == "-o" || a == "--output") {
            if (!next(v)) return false;
            o.output = v;
        } else if (a == "--size") {
            if (!next(v)) return false;
            // Each dimension is bounded to 1..32768. With the 4-byte pixels, that keeps the output
            // buffer under 4 GiB.
            if (sscanf(v, "%dx%d", &o.outW, &o.outH) != 2 || o.outW < 1 || o.outH < 1 || o.outW > 32768 ||
                o.outH > 32768) {
                fprintf(stderr, "error: bad --size '%s' (expected WxH, 1..32768)\n", v);
                return false;
            }
        } else if (a == "--in-format" || a == "--out-format") {
            if (!next(v)) return false;
            // One branch serves both flags. The conditional picks which bool the parsed format is
            // written into.
            if (!parseFormat(v, a == "--in-format" ? o.in10 : o.out10)) {
                fprintf(stderr, "error: bad format '%s' (rgba8888 or rgba1010102)\n", v);
                return false;
            }
        } else if (a == "--faces") {
            if (!next(v)) return false;
            o.faces = v;
        } else if (a == "--iso") {
            if (!next(v) || !parseInt(v, o.iso)) {
                fprintf(stderr, "error: bad --iso\n");
                return false;
            }
        } else if (a == "--exposure") {
            if (!next(v) || !parseFloat(v, o.exposure)) {
                fprintf(stderr, "error: bad --exposure\n");
                return false;
            }
        } else if (a == "--zoom") {
            if (!next(v) || !parseFloat(v, o.zoom)) {
                fprintf(stderr, "error: bad --zoom\n");
                return false;
            }
        } else if (a == "--camera-mode") {
            int m = 0;
            if (!next(v) || !parseInt(v, m) || (m != 0 && m != 1)) {
                fprintf(stderr, "error: bad --camera-mode (0 or 1)\n");
                return false;
            }
            o.cameraMode = m == 1;
        } else if (a == "--lib") {
            if (!next(v)) return false;
            o.lib = v;
        } else if (a == "--libpath") {
            if (!next(v)) return false;
            o.libpath = v;
        } else if (a == "--force-copy") {
            o.forceCopy = true;
        } else {
            fprintf(stderr, "error: unknown argument '%s'\n", a.c_str());
            return false;
        }
    }
    // The required-argument check runs only after every flag has been read, so -i and -o may
    // appear anywhere.
    if (o.input.empty() || o.output.empty()) {
        fprintf(stderr, "error: -i and -o are required\n");
        return false;
    }
    return true;
}

// Wall-clock time in milliseconds. Only differences between two calls are printed, as per-stage
// timings.
double nowMs() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

// Describes one tightly packed plane (stride 4*w), which fits both formats because each uses four
// bytes per pixel. The Image points into buf, so buf must outlive it and must not be resized.
Image makeImage(std::vector<uint8_t>& buf, int w, int h, int format) {
    Image img;
    memset(&img, 0, sizeof(img));
    img.imageWidth = w;
    img.imageHeight = h;
    img.numPlane = 1;
    img.pixelCount = w * h;
    img.totalSize = static_cast<uint32_t>(buf.size());
    img.format = format;
    img.planes[0].width = w;
    img.planes[0].height = h;
    img.planes[0].stride = 4 * w;
    img.planes[0].scanLine = h;
    img.planes[0].planeSize = static_cast<int32_t>(buf.size());
    img.planes[0].data = buf.data();
    return img;
}

// 16-bit samples to RGBA1010102 words (top ten bits, top two of alpha).
void pack1010102(const uint16_t* rgba16, uint8_t* out, size_t pixels) {
    for (size_t p = 0; p < pixels; ++p) {
        const uint16_t* s = rgba16 + 4 * p;
        const uint32_t w = (uint32_t(s[0]) >> 6) | ((uint32_t(s[1]) >> 6) << 10) | ((uint32_t(s[2]) >> 6) << 20) |
                           ((uint32_t(s[3]) >> 14) << 30);
        memcpy(out + 4 * p, &w, 4);
    }
}

// Keeps bits 2..9 of each 10-bit channel, so 1023 becomes 255. The 2-bit alpha is scaled by 85, so
// 0..3 maps to 0, 85, 170, 255.
void unpack1010102(const uint8_t* in, uint8_t* rgba8, size_t pixels) {
    for (size_t p = 0; p < pixels; ++p) {
        uint32_t w;
        memcpy(&w, in + 4 * p, 4);
        rgba8[4 * p + 0] = static_cast<uint8_t>((w >> 2) & 0xFF);
        rgba8[4 * p + 1] = static_cast<uint8_t>((w >> 12) & 0xFF);
        rgba8[4 * p + 2] = static_cast<uint8_t>((w >> 22) & 0xFF);
        rgba8[4 * p + 3] = static_cast<uint8_t>(((w >> 30) & 3) * 85);
    }
}

// Looks up one exported symbol and casts it to the expected pointer type. The error message names
// the library only generically.
template <typename T>
bool resolve(void* lib, const char* name, T& fn) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
    if (!fn) fprintf(stderr, "error: %s has no entry point %s\n", "library", name);
    return fn != nullptr;
}

}  // namespace

// The order matters: check arguments, read the image, load the library and resolve its entry
// points, then init, process, uninit and write. Usage and faces-file errors return 2; load,
// library and write failures return 1.
int main(int argc, char** argv) {
    Options o;
    if (!parseArgs(argc, argv, o)) {
        usage(argv[0]);
        return 2;
    }
    // The file is only opened to confirm it is readable. Its path is handed over through
    // LUMIVANE_FACES, set before the library is loaded or initialised.
    if (!o.faces.empty()) {
        FILE* f = fopen(o.faces.c_str(), "r");
        if (!f) {
            fprintf(stderr, "error: cannot read faces file %s: %s\n", o.faces.c_str(), strerror(errno));
            return 2;
        }
        fclose(f);
        setenv("LUMIVANE_FACES", o.faces.c_str(), 1);
    }

    // stbi is asked for four components whatever the file holds, so inBuf always has w*h*4 bytes.
    // The 10-bit path loads 16-bit samples and packs them.
    double t0 = nowMs();
    int w = 0, h = 0, comp = 0;
    std::vector<uint8_t> inBuf;
    if (o.in10) {
        uint16_t* px = stbi_load_16(o.input.c_str(), &w, &h, &comp, 4);
        if (!px) {
            fprintf(stderr, "error: cannot read image %s: %s\n", o.input.c_str(), stbi_failure_reason());
            return 1;
        }
        inBuf.resize(static_cast<size_t>(w) * h * 4);
        pack1010102(px, inBuf.data(), static_cast<size_t>(w) * h);
        stbi_image_free(px);
    } else {
        uint8_t* px = stbi_load(o.input.c_str(), &w, &h, &comp, 4);
        if (!px) {
            fprintf(stderr, "error: cannot read image %s: %s\n", o.input.c_str(), stbi_failure_reason());
            return 1;
        }
        inBuf.assign(px, px + static_cast<size_t>(w) * h * 4);
        stbi_image_free(px);
    }
    // Default output is twice the input in each dimension. For example, 640x480 becomes 1280x960.
    if (o.outW == 0) {
        o.outW = 2 * w;
        o.outH = 2 * h;
    }
    printf("read      %s: %dx%d  (%.1f ms)\n", o.input.c_str(), w, h, nowMs() - t0);

    void* lib = dlopen(o.lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "error: cannot load %s: %s\n", o.lib.c_str(), dlerror());
        return 1;
    }
    InitFn init;
    ProcessFn process;
    CancelFn cancel;
    UninitFn uninit;
    VersionFn version;
    IntFn bypass, logLevel;
    // Resolution stops at the first missing symbol. The last two names are the C++-mangled forms
    // of functions that take no arguments.
    if (!resolve(lib, "revaVadaBGSRInitGallery", init) || !resolve(lib, "revaVadaBgsrProcessGallery", process) ||
        !resolve(lib, "revaVadaBgsrSetParamGallery", cancel) || !resolve(lib, "revaVadaBGSRUninitGallery", uninit) ||
        !resolve(lib, "revaVadaBGSRGetVersionGallery", version) ||
        !resolve(lib, "_Z36revaVadaBGSRGetBypassPropertyGalleryv", bypass) ||
        !resolve(lib, "_Z30revaVadaBGSRGetLogLevelGalleryv", logLevel)) {
        dlclose(lib);
        return 1;
    }
    (void)cancel;
    printf("library   %s version %s (bypass %d, log level %d)\n", o.lib.c_str(), version(), bypass(), logLevel());

    void* handle = nullptr;
    t0 = nowMs();
    // An empty --libpath is passed as a null pointer rather than an empty string.
    int rc = init(&handle, o.libpath.empty() ? nullptr : o.libpath.c_str(), o.forceCopy);
    printf("init      status %d  (%.1f ms)\n", rc, nowMs() - t0);
    if (rc != 0) {
        fprintf(stderr, "error: initialisation failed (%d)\n", rc);
        dlclose(lib);
        return 1;
    }

    // The output buffer is zero-filled. It is sized from the requested size, not the input size.
    std::vector<uint8_t> outBuf(static_cast<size_t>(o.outW) * o.outH * 4, 0);
    Image in = makeImage(inBuf, w, h, o.in10 ? IMAGE_FORMAT_RGBA1010102 : IMAGE_FORMAT_RGBA8888);
    Image out = makeImage(outBuf, o.outW, o.outH, o.out10 ? IMAGE_FORMAT_RGBA1010102 : IMAGE_FORMAT_RGBA8888);
    t0 = nowMs();
    const int status = process(handle, nullptr, &in, &out, o.cameraMode, o.iso, o.exposure, o.zoom);
    printf("process   %dx%d -> %dx%d status %d  (%.1f ms)\n", w, h, o.outW, o.outH, status, nowMs() - t0);

    t0 = nowMs();
    // uninit runs before the process status is checked, so the handle is released even when
    // processing failed.
    rc = uninit(handle);
    printf("uninit    status %d  (%.1f ms)\n", rc, nowMs() - t0);

    if (status != 0) {
        fprintf(stderr, "error: processing failed with status %d; no output written\n", status);
        dlclose(lib);
        return 1;
    }
    t0 = nowMs();
    std::vector<uint8_t> png(outBuf.size());
    // 10-bit output is reduced to 8 bits per channel, because the PNG is written with 8-bit
    // samples.
    if (out.format == IMAGE_FORMAT_RGBA1010102) {
        unpack1010102(outBuf.data(), png.data(), static_cast<size_t>(o.outW) * o.outH);
    } else {
        png = outBuf;
    }
    // The row stride passed here is outW*4, matching the tightly packed plane built by makeImage.
    if (!stbi_write_png(o.output.c_str(), o.outW, o.outH, 4, png.data(), o.outW * 4)) {
        fprintf(stderr, "error: cannot write %s\n", o.output.c_str());
        dlclose(lib);
        return 1;
    }
    printf("write     %s  (%.1f ms)\n", o.output.c_str(), nowMs() - t0);
    dlclose(lib);
    return 0;
}
