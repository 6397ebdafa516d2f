// EGL and OpenGL ES 3 declarations: the platform's headers, or the stand-in's
// own where the platform has no EGL (cross builds).
#pragma once

#if defined(LUMIVANE_EGL_STANDIN)
#include "standin_egl.h"
#else
#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#endif

#ifndef EGL_OPENGL_ES3_BIT_KHR
#define EGL_OPENGL_ES3_BIT_KHR 0x0040
#endif
