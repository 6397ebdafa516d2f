// EGL context of the GPU worker: an OpenGL ES 3 context on a window surface or
// an off-screen pbuffer. The EGL handles are kept as plain pointers so this
// header does not pull in the platform's EGL headers.
#pragma once

#include "WorkflowBase.h"

struct ANativeWindow;

class GLEngine : public Object {
 public:
  GLEngine(ANativeWindow* window, int width, int height);
  // Releases nothing: destroy() releases the EGL objects.
  ~GLEngine() override;

  int init();
  int startup();
  int flush();
  int stop();
  int destroy();

  void* getDisplay() const { return mDisplay; }
  void* getSurface() const { return mSurface; }
  void* getContext() const { return mContext; }
  int getWidth() const { return mWidth; }
  int getHeight() const { return mHeight; }

 private:
  ANativeWindow* mWindow;
  int32_t mWidth;
  int32_t mHeight;
  void* mDisplay;
  void* mSurface;
  void* mContext;
};

// EGL and GL error helpers; every message goes to the log with tag "ttt".
class GLUtils {
 public:
  static int getContextRenderableType(void* display);
  static void checkEGLError(const char* op);
  static const char* strError(int code);
  static void checkGLError(const char* op);
  static void checkFramebufferStatus();
  static void flush();
};
