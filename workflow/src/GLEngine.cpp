/*
 * Sets up and tears down one EGL context for OpenGL ES 3, drawing either to a native window or,
 * when no window is given, to an offscreen pbuffer of the given size. init chooses the display,
 * config, surface and context, and stores them in the fields that every later method checks.
 * startup then makes them current on the calling thread, flush swaps, stop releases them, and
 * destroy frees them. GLUtils adds error and framebuffer logging. GPUWorkflowNode calls init then
 * startup when its worker thread begins, and stop then destroy when it ends.
 */
#include "GLEngine.h"

#include <android/log.h>
#include <string.h>

#include "GLPlatform.h"
#include "WorkflowServiceImpl.h"

namespace {

const char* kTag = "ttt";

// Every message, including the destroy trace, goes out at error level under kTag.
#define GL_LOG(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)

// A context stuck in an error state must not keep the error loops spinning.
constexpr int kMaxErrorReads = 64;

}  // namespace

// No EGL call happens here; a null window makes init build a pbuffer of width by height instead of
// a window surface.
GLEngine::GLEngine(ANativeWindow* window, int width, int height)
    : mWindow(window),
      mWidth(width),
      mHeight(height),
      mDisplay(nullptr),
      mSurface(nullptr),
      mContext(nullptr) {}

GLEngine::~GLEngine() {}

int GLEngine::init() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  // Stored before the check, so the null guards in startup, flush, stop and destroy see whatever
  // display was obtained.
  mDisplay = display;
  if (display == EGL_NO_DISPLAY) {
    GL_LOG("[GLEngine] init error: eglGetDisplay failed!!!");
    return -1;
  }
  if (!eglInitialize(display, nullptr, nullptr)) {
    GL_LOG("[GLEngine] init error: eglInitialize failed!!!");
    return -1;
  }
  // The surface type is asked for explicitly: a pbuffer is only guaranteed on
  // a configuration that offers one.
  const EGLint surfaceType = mWindow ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
  // Asks for 8-bit RGBA, an 8-bit depth buffer, no stencil and no multisampling, on a config
  // renderable as ES3 or ES2 according to the display's extensions.
  const EGLint configAttribs[] = {
      EGL_RED_SIZE, 8,
      EGL_GREEN_SIZE, 8,
      EGL_BLUE_SIZE, 8,
      EGL_ALPHA_SIZE, 8,
      EGL_DEPTH_SIZE, 8,
      EGL_STENCIL_SIZE, 0,
      EGL_SAMPLE_BUFFERS, 0,
      EGL_RENDERABLE_TYPE, GLUtils::getContextRenderableType(display),
      EGL_SURFACE_TYPE, surfaceType,
      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint numConfigs = 0;
  // At most one config is returned; success with no matching config leaves numConfigs at 0, which
  // the next check rejects.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &numConfigs)) {
    GL_LOG("[GLEngine] init error: eglChooseConfig failed!!!");
    return -1;
  }
  if (numConfigs < 1) {
    GL_LOG("[GLEngine] init error: numConfigs < 1!!!");
    return -1;
  }
  if (mWindow) {
    mSurface = eglCreateWindowSurface(display, config,
                                      (EGLNativeWindowType)(uintptr_t)mWindow, nullptr);
    if (mSurface == EGL_NO_SURFACE) {
      GL_LOG("[GLEngine] init error: eglCreateWindowSurface failed!!!");
      return -1;
    }
  } else {
    // The pbuffer is sized from the constructor; GPUWorkflowNode passes 1 by 1, so its context
    // only renders offscreen.
    const EGLint pbufferAttribs[] = {EGL_WIDTH, mWidth,
                                     EGL_HEIGHT, mHeight,
                                     EGL_TEXTURE_TARGET, EGL_NO_TEXTURE,
                                     EGL_TEXTURE_FORMAT, EGL_NO_TEXTURE,
                                     EGL_NONE};
    mSurface = eglCreatePbufferSurface(display, config, pbufferAttribs);
    if (mSurface == EGL_NO_SURFACE) {
      GL_LOG("[GLEngine] init error: eglCreatePbufferSurface failed!!!");
      return -1;
    }
  }
  // Requests client version 3 regardless of the renderable bit chosen above.
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  mContext = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (mContext == EGL_NO_CONTEXT) {
    GL_LOG("[GLEngine] init error: eglCreateContext failed!!!");
    return -1;
  }
  // Nothing is current yet: startup must run on the thread that will issue GL calls.
  return 0;
}

int GLEngine::startup() {
  if (!mDisplay) return -1;
  // Binds the one surface for both drawing and reading to the calling thread only.
  return eglMakeCurrent(mDisplay, mSurface, mSurface, mContext) ? 0 : -1;
}

int GLEngine::flush() {
  if (!mDisplay) return -1;
  // For a pbuffer surface eglSwapBuffers has no effect, so this only matters with a window.
  return eglSwapBuffers(mDisplay, mSurface) ? 0 : -1;
}

int GLEngine::stop() {
  if (!mDisplay) return -1;
  return eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) ? 0 : -1;
}

int GLEngine::destroy() {
  GL_LOG("GLEngine::destroy  .....................");
  if (mDisplay) {
    // The context and surface are still current at this point; EGL frees them once the release
    // below makes them no longer current.
    if (mContext) eglDestroyContext(mDisplay, mContext);
    if (mSurface) eglDestroySurface(mDisplay, mSurface);
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(mDisplay);
    mDisplay = nullptr;
    mSurface = nullptr;
    mContext = nullptr;
  }
  mWindow = nullptr;
  mWidth = 0;
  mHeight = 0;
  return 0;
}

int GLUtils::getContextRenderableType(void* display) {
  const char* ext = eglQueryString(display, EGL_EXTENSIONS);
  // A plain substring search of the extension list decides between the ES3 and ES2 bit.
  if (ext && strstr(ext, "EGL_KHR_create_context")) return EGL_OPENGL_ES3_BIT_KHR;
  return EGL_OPENGL_ES2_BIT;
}

void GLUtils::checkEGLError(const char* op) {
  // eglGetError resets the error to EGL_SUCCESS, so this normally logs one code; the cap bounds
  // the loop anyway.
  for (int i = 0; i < kMaxErrorReads; ++i) {
    EGLint e = eglGetError();
    if (e == EGL_SUCCESS) return;
    GL_LOG("          %s eglError: %s (0x%x)", op ? op : "", strError(e), e);
  }
}

// Codes outside the listed EGL errors map to "UNKNOWN".
const char* GLUtils::strError(int code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "UNKNOWN";
  }
}

void GLUtils::checkGLError(const char* op) {
  // glGetError may hold several error flags and clears one per call, so the loop drains them,
  // logging each as a number.
  for (int i = 0; i < kMaxErrorReads; ++i) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    GL_LOG("          %s glError: %d ", op ? op : "", static_cast<int>(e));
  }
}

void GLUtils::checkFramebufferStatus() {
  // Checks whatever framebuffer is currently bound to GL_FRAMEBUFFER on the current context.
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    GL_LOG("          Framebuffer not complete, status: %d", static_cast<int>(status));
}

// Blocks until all submitted GL commands complete; unlike GLEngine::flush it does not swap.
void GLUtils::flush() { glFinish(); }

// Runs on the worker thread before its task loop, so the context becomes current on the thread
// that executes the operators.
void GPUWorkflowNode::loadContext() {
  mEngine->init();
  mEngine->startup();
  GL_LOG("GPU loadContext  .............");
}

// The context is released from this thread before destroy frees it and terminates the display.
void GPUWorkflowNode::unloadContext() {
  mEngine->stop();
  mEngine->destroy();
  GL_LOG("GPU unloadContext  .............");
}
