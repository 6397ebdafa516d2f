// A software-free EGL: objects are bookkeeping only, enough for a worker to own
// a current context. Used where the platform has no EGL (AArch64 cross build).
#include "standin_egl.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <set>
#include <string>

namespace {

struct Display {
  bool initialized = false;
};

// Record behind each surface and context handle: the handle is this pointer, and kind keeps a
// surface from passing as a context or the reverse.
struct Object {
  enum Kind { kSurface, kContext } kind;
  int width = 0, height = 0;
};

Display gDisplay;
// Single display record; its address is the only handle eglGetDisplay returns, and initialized
// gates every call that checks with needInit.
int gConfigTag;  // the one configuration's address serves as its handle
std::mutex gLock;
// Live handles, guarded by gLock; isObject and dropObject find a pointer here before reading it,
// so a destroyed or foreign handle is refused.
std::set<Object*> gObjects;
// -1 means unset and noDisplay then reads the environment; once a test stores 0 or 1, the
// environment is ignored.
std::atomic<int> gNoDisplay{-1};
const char* kDefaultExtensions = "EGL_KHR_create_context EGL_KHR_surfaceless_context";
std::string gExtensions = kDefaultExtensions;
// Replaced wholesale on each eglChooseConfig; an attribute given twice keeps its last value.
std::map<EGLint, EGLint> gLastConfigAttribs;

// Error and bindings are per thread: eglGetError sees only this thread's failures, and a context
// made current here is not current elsewhere.
thread_local EGLint tError = EGL_SUCCESS;
thread_local EGLContext tContext = EGL_NO_CONTEXT;
thread_local EGLSurface tDraw = EGL_NO_SURFACE;
thread_local EGLSurface tRead = EGL_NO_SURFACE;

// Returns EGL_FALSE so boolean calls can return fail(...) directly, while handle calls use the
// comma form.
EGLBoolean fail(EGLint e) {
  tError = e;
  return EGL_FALSE;
}

bool noDisplay() {
  int v = gNoDisplay.load();
  if (v < 0) {
    const char* env = std::getenv("LUMIVANE_STANDIN_EGL_NO_DISPLAY");
    v = (env && std::strcmp(env, "1") == 0) ? 1 : 0;
  }
  return v != 0;
}

// The pointer is checked before locking; eglInitialize and eglTerminate pass needInit false so
// they work on an uninitialized display.
bool checkDisplay(EGLDisplay dpy, bool needInit = true) {
  if (dpy != &gDisplay) return fail(EGL_BAD_DISPLAY), false;
  std::lock_guard<std::mutex> g(gLock);
  if (needInit && !gDisplay.initialized) return fail(EGL_NOT_INITIALIZED), false;
  return true;
}

bool isObject(void* p, Object::Kind kind) {
  std::lock_guard<std::mutex> g(gLock);
  auto* o = static_cast<Object*>(p);
  return gObjects.count(o) && o->kind == kind;
}

void* makeObject(Object::Kind kind, int w, int h) {
  auto* o = new Object{kind, w, h};
  std::lock_guard<std::mutex> g(gLock);
  gObjects.insert(o);
  return o;
}

// Lookup and kind are both checked; destroying a context as a surface returns false and leaves it
// live.
bool dropObject(void* p, Object::Kind kind) {
  std::lock_guard<std::mutex> g(gLock);
  auto* o = static_cast<Object*>(p);
  if (!gObjects.count(o) || o->kind != kind) return false;
  gObjects.erase(o);
  delete o;
  return true;
}

}  // namespace

extern "C" {

EGLint eglGetError(void) {
  EGLint e = tError;
  // Reading clears the error, so a second call returns EGL_SUCCESS.
  tError = EGL_SUCCESS;
  return e;
}

EGLDisplay eglGetDisplay(EGLNativeDisplayType display_id) {
  if (display_id != EGL_DEFAULT_DISPLAY || noDisplay()) return EGL_NO_DISPLAY;
  return &gDisplay;
}

EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
  // Repeating initialization just sets the flag again; terminate clears it but leaves existing
  // objects in gObjects.
  if (!checkDisplay(dpy, false)) return EGL_FALSE;
  {
    std::lock_guard<std::mutex> g(gLock);
    gDisplay.initialized = true;
  }
  if (major) *major = 1;
  if (minor) *minor = 4;
  return EGL_TRUE;
}

EGLBoolean eglTerminate(EGLDisplay dpy) {
  if (!checkDisplay(dpy, false)) return EGL_FALSE;
  std::lock_guard<std::mutex> g(gLock);
  gDisplay.initialized = false;
  return EGL_TRUE;
}

const char* eglQueryString(EGLDisplay dpy, EGLint name) {
  if (!checkDisplay(dpy)) return nullptr;
  if (name == EGL_EXTENSIONS) {
    std::lock_guard<std::mutex> g(gLock);
    return gExtensions.c_str();
  }
  fail(EGL_BAD_PARAMETER);
  return nullptr;
}

EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint* attrib_list, EGLConfig* configs,
                           EGLint config_size, EGLint* num_config) {
  if (!checkDisplay(dpy)) return EGL_FALSE;
  if (!num_config) return fail(EGL_BAD_PARAMETER);
  {
    std::lock_guard<std::mutex> g(gLock);
    gLastConfigAttribs.clear();
    for (const EGLint* a = attrib_list; a && a[0] != EGL_NONE; a += 2) gLastConfigAttribs[a[0]] = a[1];
  }
  // A colour or alpha request above 8 bits gives zero configs with EGL_TRUE, EGL's no-match
  // result: EGL_RED_SIZE 10 yields num_config 0, while EGL_DEPTH_SIZE 24 is not checked. The list
  // is recorded first either way.
  for (const EGLint* a = attrib_list; a && a[0] != EGL_NONE; a += 2) {
    // Only the sizes this stand-in can offer match.
    if ((a[0] == EGL_RED_SIZE || a[0] == EGL_GREEN_SIZE || a[0] == EGL_BLUE_SIZE ||
         a[0] == EGL_ALPHA_SIZE) && a[1] > 8) {
      *num_config = 0;
      return EGL_TRUE;
    }
  }
  *num_config = 1;
  // num_config is 1 even with a null array or size 0, so a caller can ask for the count first.
  if (configs && config_size > 0) configs[0] = &gConfigTag;
  return EGL_TRUE;
}

EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                  const EGLint* /*attrib_list*/) {
  if (!checkDisplay(dpy)) return EGL_NO_SURFACE;
  if (config != &gConfigTag) return fail(EGL_BAD_CONFIG), EGL_NO_SURFACE;
  // The window only has to be non-zero; it is never inspected and the surface records 0 by 0.
  if (win == 0) return fail(EGL_BAD_NATIVE_WINDOW), EGL_NO_SURFACE;
  return makeObject(Object::kSurface, 0, 0);
}

EGLSurface eglCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attrib_list) {
  if (!checkDisplay(dpy)) return EGL_NO_SURFACE;
  if (config != &gConfigTag) return fail(EGL_BAD_CONFIG), EGL_NO_SURFACE;
  int w = 0, h = 0;
  // An absent width or height stays 0, a repeated one keeps its last value, and negatives are
  // refused below.
  for (const EGLint* a = attrib_list; a && a[0] != EGL_NONE; a += 2) {
    if (a[0] == EGL_WIDTH) w = a[1];
    if (a[0] == EGL_HEIGHT) h = a[1];
  }
  if (w < 0 || h < 0) return fail(EGL_BAD_PARAMETER), EGL_NO_SURFACE;
  return makeObject(Object::kSurface, w, h);
}

EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
  if (!checkDisplay(dpy)) return EGL_FALSE;
  return dropObject(surface, Object::kSurface) ? EGL_TRUE : fail(EGL_BAD_SURFACE);
}

EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext /*share_context*/,
                            const EGLint* /*attrib_list*/) {
  if (!checkDisplay(dpy)) return EGL_NO_CONTEXT;
  if (config != &gConfigTag) return fail(EGL_BAD_CONFIG), EGL_NO_CONTEXT;
  return makeObject(Object::kContext, 0, 0);
}

EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx) {
  if (!checkDisplay(dpy)) return EGL_FALSE;
  return dropObject(ctx, Object::kContext) ? EGL_TRUE : fail(EGL_BAD_CONTEXT);
}

EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) {
  // A full release needs only the right display pointer, not initialization, so it still succeeds
  // after eglTerminate.
  if (ctx == EGL_NO_CONTEXT && draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE) {
    // Releasing is allowed on any display handle the platform knows.
    if (dpy != &gDisplay) return fail(EGL_BAD_DISPLAY);
    tContext = EGL_NO_CONTEXT;
    tDraw = tRead = EGL_NO_SURFACE;
    return EGL_TRUE;
  }
  if (!checkDisplay(dpy)) return EGL_FALSE;
  // Checking the context first means a bad context and bad surfaces report EGL_BAD_CONTEXT; with a
  // context, EGL_NO_SURFACE is not accepted.
  if (!isObject(ctx, Object::kContext)) return fail(EGL_BAD_CONTEXT);
  if (!isObject(draw, Object::kSurface) || !isObject(read, Object::kSurface))
    return fail(EGL_BAD_SURFACE);
  tContext = ctx;
  tDraw = draw;
  tRead = read;
  return EGL_TRUE;
}

EGLContext eglGetCurrentContext(void) { return tContext; }

EGLSurface eglGetCurrentSurface(EGLint readdraw) {
  if (readdraw == EGL_DRAW) return tDraw;
  if (readdraw == EGL_READ) return tRead;
  fail(EGL_BAD_PARAMETER);
  return EGL_NO_SURFACE;
}

EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
  if (!checkDisplay(dpy)) return EGL_FALSE;
  // Only the handle is validated; nothing is presented.
  if (!isObject(surface, Object::kSurface)) return fail(EGL_BAD_SURFACE);
  return EGL_TRUE;
}

// GL calls return constants: no error, every framebuffer complete, and glFinish returns at once.
GLenum glGetError(void) { return GL_NO_ERROR; }

GLenum glCheckFramebufferStatus(GLenum /*target*/) { return GL_FRAMEBUFFER_COMPLETE; }

void glFinish(void) {}

void standin_egl_set_no_display(int on) { gNoDisplay.store(on ? 1 : 0); }

void standin_egl_set_extensions(const char* extensions) {
  std::lock_guard<std::mutex> g(gLock);
  // The text is copied into gExtensions, so the caller's buffer need not outlive this call.
  gExtensions = extensions ? extensions : kDefaultExtensions;
}

EGLint standin_egl_last_config_attrib(EGLint attr) {
  std::lock_guard<std::mutex> g(gLock);
  auto it = gLastConfigAttribs.find(attr);
  // An attribute actually passed as -1 reads the same as one that was absent.
  return it == gLastConfigAttribs.end() ? -1 : it->second;
}

// Surfaces and contexts count together; after destroying everything it created, a test expects 0.
int standin_egl_live_objects(void) {
  std::lock_guard<std::mutex> g(gLock);
  return static_cast<int>(gObjects.size());
}

}  // extern "C"
