/*
 * Exported entry points that manage a ROVIRidurir handle for the host. Init may first copy helper
 * libraries into a caller-given folder, then allocates and initializes the object. Process
 * validates two packed RGBA images and forwards them to the object. Set-param raises the
 * process-wide CancelSignal flag until no request runs. Uninit cancels and waits out this handle's
 * own requests before freeing it. Init, process, set-param and uninit return success without work
 * when the bypass property reads 1. These four, plus copyFile and copyLib, catch every exception,
 * and init and uninit hold ROVIRidurir::requestLock around the object's init and uninit.
 */
#include "vexaRevaVadaROVIRidurir.h"

#include <sys/stat.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "ALGOGalloc.h"
#include "CancelSignal.h"
#include "DevicePath.h"
#include "GalleryObserver.h"
#include "LogPrintf.h"
#include "ROVIRidurir.h"
#include "RegularFile.h"
#include "SDKStatusCode.h"
#include "Utils.h"

namespace {
constexpr const char* kVersion = "2.02.03";
constexpr const char* kBypassProp = "persist.camera.REVAVadaBGSR.bypass";
constexpr const char* kLogLevelProp = "persist.camera.lumivane.loglevel";
// 10 ms per poll. With kMaxPolls, each bounded wait gives up after 1.5 s.
constexpr int kPollUs = 10000;
constexpr int kMaxPolls = 150;

// An unset or non-numeric property reads as 0, because the buffer starts zeroed and atoi returns 0
// when it finds no digits.
int readIntProperty(const char* key) {
    char value[PROP_VALUE_MAX] = {0};  // the platform may write up to PROP_VALUE_MAX bytes
    __system_property_get(key, value);
    return atoi(value);
}

bool bypassed() { return readIntProperty(kBypassProp) == 1; }

// Level 0, which is also what an unset property yields, is raised to 1, so this path never sets
// logging to 0.
int logLevelFromProperty() {
    const int v = readIntProperty(kLogLevelProp);
    return v == 0 ? 1 : v;
}

// Accepts only a tightly packed first plane. For 1920 x 1080, the stride must be exactly 7680 and
// the plane must hold at least 7680 * 1080 = 8,294,400 bytes. A padded stride is rejected even if
// the plane is large enough.
bool imageUsable(const Image* img) {
    if (!img || !img->planes[0].data) return false;
    // Sides beyond 65535 would overflow the pipeline's 32-bit row strides.
    if (img->imageWidth <= 0 || img->imageHeight <= 0 || img->imageWidth > 65535 || img->imageHeight > 65535)
        return false;
    const int64_t row = 4 * static_cast<int64_t>(img->imageWidth);
    if (row > INT32_MAX) return false;
    const uint64_t need = static_cast<uint64_t>(row) * static_cast<uint64_t>(img->imageHeight);
    // The needed size is formed in 64 bits and the plane size is read as an unsigned 32-bit count.
    // A 65535 x 65535 image needs more than 32 bits can hold and is therefore rejected rather than
    // wrapping.
    if (static_cast<uint64_t>(static_cast<uint32_t>(img->planes[0].planeSize)) < need) return false;
    return img->planes[0].stride == row;
}

// Logs the first plane's geometry and both plane sizes. The caller has already rejected null
// images before calling this.
void logImage(const char* which, const Image* img) {
    (void)which;
    LMVE_LOGI("%s p=%p wh=(%d,%d), sc=(%d, %d), plane0_size=%d, plane1_size=%d, format=%d", which,
              img->planes[0].data, img->imageWidth, img->imageHeight, img->planes[0].stride,
              img->planes[0].scanLine, img->planes[0].planeSize, img->planes[1].planeSize, img->format);
}
}  // namespace

namespace {
// Size equality alone counts as up to date: without force, a regular target of the source's size
// is left as it is and the source is never opened.
void copyFileImpl(const std::string& source, const std::string& target, bool force) {
    // Both are asked for by name first: a copy already there needs no source
    // opened at all.
    struct stat srcSt;
    struct stat dstSt;
    const bool sourceKnown = stat(source.c_str(), &srcSt) == 0;
    if (!force && sourceKnown && stat(target.c_str(), &dstSt) == 0 && S_ISREG(dstSt.st_mode) &&
        dstSt.st_size == srcSt.st_size) {
        return;
    }
    // openRegularFile reports through opened why it failed, and that reason selects which message
    // is logged.
    lmve::RegularFileOpen opened;
    FILE* in = lmve::openRegularFile(source.c_str(), &opened);
    if (!in) {
        if (opened == lmve::RegularFileOpen::kNotRegular) {
            LMVE_LOGE("copyFile source %s is not a regular file", source.c_str());
        } else {
            LMVE_LOGE("copyFile cannot open %s: %s", source.c_str(), strerror(errno));
        }
        return;
    }
    LMVE_LOGI("copyFile path %s", target.c_str());
    // Copy beside the target and rename into place, so a partial copy is
    // never left under the library's name.
    std::string tmp = target + ".XXXXXX";
    // mkstemp rewrites the XXXXXX in tmp in place, so tmp afterwards names the file it created.
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        LMVE_LOGE("copyFile cannot create %s: %s", tmp.c_str(), strerror(errno));
        fclose(in);
        return;
    }
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        unlink(tmp.c_str());
        fclose(in);
        return;
    }
    // A short write, a read error or a failed close of the output marks the copy failed. The
    // temporary file is then removed and target is left untouched.
    bool ok = true;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0) {
        if (fwrite(buf, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    if (ferror(in)) ok = false;
    fclose(in);
    if (fclose(out) != 0) ok = false;
    // Permissions are set only on a complete copy, before the rename makes it visible.
    if (ok) chmod(tmp.c_str(), 0755);
    // Both names are in the same directory, so rename replaces an existing target in one step.
    if (!ok || rename(tmp.c_str(), target.c_str()) != 0) {
        LMVE_LOGE("copyFile failed %s -> %s: %s", source.c_str(), target.c_str(), strerror(errno));
        unlink(tmp.c_str());
    }
}

// A null folder copies nothing. Each of the four libraries goes through the exported copyFile, so
// one failed copy is logged and the rest are still tried.
void copyLibImpl(const char* folder, bool force) {
    if (!folder) return;
    const std::string dir(folder);
    const std::string src = lmve::devicePath("/odm/lib64");
    char stub[128];
    snprintf(stub, sizeof(stub), "/libQnnHtp%sStub.so", "V79");
    copyFile(src + "/libQnnHtp.so", dir + "/libQnnHtp.so", force);
    copyFile(src + "/libQnnSystem.so", dir + "/libQnnSystem.so", force);
    copyFile(src + "/" + stub, dir + stub, force);
    copyFile(src + "/libstface_fd_api.so", dir + "/libstface_fd_api.so", force);
}
}  // namespace

// Exported: nothing may escape to the host.
void copyFile(std::string source, std::string target, bool force) {
    // Any exception, including a failed allocation while building paths, is only logged; the
    // caller receives no failure signal.
    try {
        copyFileImpl(source, target, force);
    } catch (...) {
        LMVE_LOGE("copyFile failed %s -> %s", source.c_str(), target.c_str());
    }
}

void copyLib(const char* folder, bool force) {
    try {
        copyLibImpl(folder, force);
    } catch (...) {
        LMVE_LOGE("copyLib failed");
    }
}

const char* revaVadaBGSRGetVersionGallery() { return kVersion; }

// Drops the dots and parses the remaining digits: "2.02.03" becomes "20203", which returns 20203.
long revaVadaBGSRGetVersionGalleryLong() {
    std::string digits;
    for (const char* p = kVersion; *p; ++p)
        if (*p != '.') digits.push_back(*p);
    return atoi(digits.c_str());
}

int revaVadaBGSRGetBypassPropertyGallery() { return readIntProperty(kBypassProp); }

int revaVadaBGSRGetLogLevelGallery() { return logLevelFromProperty(); }

// Returns 0 on success, on bypass, and when *handle is already set, in which case nothing is
// replaced. Returns 1 for a null handle address, an allocation or init failure, or any exception.
// *handle is written only after init succeeds.
int revaVadaBGSRInitGallery(void** handle, const char* libpath, bool forceCopy) {
    try {
        lmve::AutoTimeCalculater timer("ALGO_LUMIVANE", 0);
        // A fixed log status is in effect during the bypass check. The property's level replaces
        // it only on the non-bypass path.
        lmve::LogPrintf::setLogStatus(63);
        lmve::AlgorithmMemory::memTraceInit(0);
        if (bypassed()) {
            LMVE_LOGI("revaVadaBGSR algoInitHandle is bypass!");
            return 0;
        }
        lmve::LogPrintf::setLogStatus(logLevelFromProperty());
        if (!handle) {
            LMVE_LOGE("revaVadaBGSR handle address is null");
            return 1;
        }
        if (*handle) {
            LMVE_LOGI("revaVadaBGSR has been initialized!");
            return 0;
        }
        // Only an absolute libpath triggers the copy. A relative path is skipped and logged the
        // same way as a null one.
        if (libpath && libpath[0] == '/') {
            LMVE_LOGI("libpath is %s", libpath);
            copyLib(libpath, forceCopy);
        } else {
            LMVE_LOGI("libpath is nullptr");
        }
        ROVIRidurir* obj = new (std::nothrow) ROVIRidurir();
        if (!obj) {
            LMVE_LOGE("ROVIRidurir init err");
            return 1;
        }
        LMVE_CREATE(obj);
        // The face stage's process-wide records are made here: not while
        // another handle's request works in them.
        std::lock_guard<std::mutex> serial(ROVIRidurir::requestLock());
        // On failure, the object is uninitialized, unregistered and deleted while the lock is
        // still held, and *handle stays null.
        if (obj->init() == 0) {
            *handle = obj;
            return 0;
        }
        LMVE_LOGE("ROVIRidurir init err");
        obj->uninit();
        LMVE_UNREGISTER(obj);
        delete obj;
        return 1;
    } catch (...) {
        return 1;
    }
}

// Checks run in a fixed order: bypass, null images, input format, packed layout of both images,
// then handle. A null handle is therefore reported only for otherwise valid images. Only the
// input's format is checked. Returns the object's status, or SDK_PROCESS_ERROR on any exception.
int revaVadaBgsrProcessGallery(void* handle, void* /*unused*/, Image* pInputImage, Image* pOutputImage,
                               bool cameraMode, int iso, float exposureTime, float zoomValue) {
    try {
        lmve::AutoTimeCalculater timer("ALGO_LUMIVANE", 2);
        if (bypassed()) {
            LMVE_LOGI("REVAVadaBGSR processImage is bypass!");
            return 0;
        }
        if (!pInputImage || !pOutputImage) {
            LMVE_LOGD("input image is null. pInputImage=%p, pOutputImage=%p", static_cast<void*>(pInputImage),
                      static_cast<void*>(pOutputImage));
            return SDK_IMAGE_BASE_ERR;
        }
        if (pInputImage->format != IMAGE_FORMAT_RGBA8888 && pInputImage->format != IMAGE_FORMAT_RGBA1010102) {
            LMVE_LOGE("input image format is wrong. pInputImage->format=%d, pOutputImage->format=%d",
                      pInputImage->format, pOutputImage->format);
            return SDK_IMAGE_FORMAT_ERR;
        }
        logImage("pInputImage", pInputImage);
        logImage("pOutputImage", pOutputImage);
        // The pipeline reads and writes packed rows of 4 x width bytes.
        if (!imageUsable(pInputImage) || !imageUsable(pOutputImage)) {
            LMVE_LOGE("image planes must hold packed rows of 4 x width bytes");
            return SDK_IMAGE_BASE_ERR;
        }
        if (!handle) {
            LMVE_LOGE("pROVIRidurir Handle is NULL");
            return SDK_PROCESS_ERROR;
        }
        ROVIRidurir* obj = static_cast<ROVIRidurir*>(handle);
        // process takes iso last, after exposure time and zoom, unlike this entry's own parameter
        // order.
        const int ret = obj->process(pInputImage, pOutputImage, cameraMode, exposureTime, zoomValue, iso);
        if (ret != 0) {
            // A null name is printed as (null).
            const char* name = statusToString(ret);
            LMVE_LOGE("ROVIRidurir processImage failed: %s", name ? name : "(null)");
        }
        return ret;
    } catch (...) {
        return SDK_PROCESS_ERROR;
    }
}

// Reads neither argument and acts only on process-wide CancelSignal state. It always returns 0,
// including when an exception is caught.
int revaVadaBgsrSetParamGallery(void* /*handle*/, void* /*param*/) {
    try {
        if (bypassed()) {
            LMVE_LOGI("revaVadaBgsrSetParamGallery aigcCancelProcessGallery is bypass!");
            return 0;
        }
        LMVE_LOGI("revaVadaBgsrSetParamGallery cancel:%d", CancelSignal::cancel.load() ? 1 : 0);
        LMVE_LOGI("revaVadaBgsrSetParamGallery process_num:%d", CancelSignal::process_num.load());
        if (CancelSignal::intialing.load()) {
            // Waits up to 30 polls (300 ms) for initialization to finish, then a further fixed 100
            // ms whether or not it finished.
            for (int i = 0; i < 30 && CancelSignal::intialing.load(); ++i) usleep(kPollUs);
            usleep(100000);
        }
        int sleeps = 0;
        // cancel is stored again on every 10 ms poll until process_num reaches 0 or 150 polls (1.5
        // s) have passed. The poll count is logged as the time.
        if (CancelSignal::process_num.load() >= 1) {
            do {
                CancelSignal::cancel.store(true);
                usleep(kPollUs);
                ++sleeps;
            } while (CancelSignal::process_num.load() > 0 && sleeps < kMaxPolls);
        }
        // The running requests keep their own count; only the flag is reset.
        CancelSignal::cancel.store(false);
        LMVE_LOGI("revaVadaBgsrSetParamGallery time:%d", sleeps);
        return 0;
    } catch (...) {
        return 0;
    }
}

// Returns 0 in every case. It frees nothing on bypass, and with a null handle only the final
// memory check runs.
int revaVadaBGSRUninitGallery(void* handle) {
    try {
        if (bypassed()) {
            LMVE_LOGI("REVAVadaBGSR releaseHandle is bypass!");
            return 0;
        }
        if (handle) {
            LMVE_LOGI("revaVadaBGSRUninitGallery :%d", CancelSignal::process_num.load());
            int sleeps = 0;
            // First waits up to 1.5 s for the process-wide request count to fall; that count may
            // include other handles' requests.
            while (CancelSignal::process_num.load() >= 1 && sleeps < kMaxPolls) {
                usleep(kPollUs);
                ++sleeps;
            }
            LMVE_LOGI("revaVadaBGSRUninitGallery time:%d", sleeps);
            ROVIRidurir* obj = static_cast<ROVIRidurir*>(handle);
            // Never free under a request: one of this handle that still runs
            // or waits is cancelled (it stops at its next cancel point) and
            // waited for, however long its current step takes. The cancel is
            // the handle's own: the process-wide flag may by now belong to
            // another handle's request.
            if (obj->requestsInFlight() > 0) {
                LMVE_LOGI("revaVadaBGSRUninitGallery cancels %d running request(s)", obj->requestsInFlight());
                LMVE_GALLERY_OBSERVE(ShutDownCancelling, obj);
                obj->cancelRequests();
                LMVE_GALLERY_OBSERVE(ShutDownCancelled, obj);
                int extra = 0;
                while (obj->requestsInFlight() > 0) {
                    usleep(kPollUs);
                    ++extra;
                }
                LMVE_LOGI("revaVadaBGSRUninitGallery waited %d more", extra);
            }
            LMVE_GALLERY_OBSERVE(ShutDownFreeing, obj);
            // The same lock init takes, so uninit and delete wait until no other holder is inside
            // it.
            std::lock_guard<std::mutex> serial(ROVIRidurir::requestLock());
            obj->uninit();
            LMVE_UNREGISTER(obj);
            delete obj;
        }
        // Runs on every non-bypass call, including when handle is null.
        lmve::AlgorithmMemory::memFinalCheck();
        return 0;
    } catch (...) {
        return 0;
    }
}
