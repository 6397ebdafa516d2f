// The GPU worker's EGL context: current on its thread while it runs, released
// at stop. Without a usable EGL the worker still runs its tasks.
#include <gtest/gtest.h>

#include <atomic>

#include "GLPlatform.h"
#include "RecordingOp.h"
#include "standin/log_sink.h"

namespace {

// From execute on the GPU worker, records the EGL context current there, the engine's context and
// its surface width, for the test to compare after flush.
struct ContextProbe : WorkflowOp {
  ContextProbe(WorkflowService* s, GPUWorkflowNode* node)
      : WorkflowOp(s, 1, 60, NodeTypeGPU), mNode(node) {}
  int init() override { return 0; }
  int load() override { return 0; }
  int unload() override { return 0; }
  int destroy() override { return 0; }
  int execute(int, int, WorkflowTask*) override {
    // The current context is per thread, so this shows the worker's binding.
    current = eglGetCurrentContext();
    engineContext = mNode->getEngine()->getContext();
    surfaceWidth = mNode->getEngine()->getWidth();
    ++runs;
    return 0;
  }
  GPUWorkflowNode* mNode;
  void* current = nullptr;
  void* engineContext = nullptr;
  int surfaceWidth = -1;
  std::atomic<int> runs{0};
};

// True when the default display has an RGBA8888 configuration with a depth
// buffer that can back a pbuffer for the engine's client API. Where it has one,
// the engine must get its context: a failure then is the engine's, not the
// machine's.
bool displayOffersPbufferConfig() {
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  // No display, or one that cannot be initialised, offers nothing.
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return false;
  // The renderable type comes from GLUtils, so the query matches the client API the engine asks
  // for.
  const EGLint attribs[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                            EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 8,
                            EGL_RENDERABLE_TYPE, GLUtils::getContextRenderableType(d),
                            EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  return eglChooseConfig(d, attribs, &config, 1, &n) && n >= 1;
}

TEST(GPUNode, ContextIsCurrentOnTheWorkerAndReleasedAtStop) {
  const bool offered = displayOffersPbufferConfig();
  standin::LogCapture cap;
  smart_pointer<WorkflowService> svc(createWorkflowService());
  ASSERT_EQ(svc->init(), 0);
  auto* s = static_cast<WorkflowServiceImpl*>(svc.get());
  // The GPU group has one worker, node 0.
  auto* node = dynamic_cast<GPUWorkflowNode*>(s->getGroup(NodeTypeGPU)->getNode(0));
  ASSERT_NE(node, nullptr);
  // The engine's surface is 1 by 1.
  EXPECT_EQ(node->getEngine()->getWidth(), 1);
  EXPECT_EQ(node->getEngine()->getHeight(), 1);
  auto* probe = new ContextProbe(svc.get(), node);
  svc->registerOp(probe);
  ASSERT_EQ(svc->startup(), 0);

  smart_pointer<WorkflowSession> session(svc->createSession());
  session->add(new WorkflowTask(session.get(), 60));
  session->flush();
  // flush returns once the chain has run, so runs can be read without waiting.
  ASSERT_EQ(probe->runs.load(), 1);
  // Not current on the client's thread.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

  // The init error line is logged only when the engine could not build its context; without it a
  // context exists.
  bool haveContext = !cap.contains("[GLEngine] init error");
  // If the display does offer a matching configuration, a missing context is the engine's failure.
  EXPECT_TRUE(haveContext || !offered) << "the display offers a pbuffer configuration";
  if (haveContext) {
    EXPECT_NE(probe->engineContext, nullptr);
    EXPECT_EQ(probe->current, probe->engineContext);
  } else {
    // No EGL on this machine: the worker ran its task all the same.
    EXPECT_EQ(probe->current, EGL_NO_CONTEXT);
  }
  // The text must match exactly, dot padding included.
  EXPECT_TRUE(cap.contains("GPU loadContext  ............."));

  svc->stop();
  EXPECT_TRUE(cap.contains("GPU unloadContext  ............."));
  EXPECT_TRUE(cap.contains("GLEngine::destroy  ....................."));
  // After stop the engine has dropped its context and display and its width is back to 0.
  EXPECT_EQ(node->getEngine()->getContext(), nullptr);
  EXPECT_EQ(node->getEngine()->getDisplay(), nullptr);
  EXPECT_EQ(node->getEngine()->getWidth(), 0);
  // Every GPU and GLEngine line is logged with tag "ttt" at priority 6.
  for (const auto& l : cap.lines())
    if (l.text.find("GPU") == 0 || l.text.find("[GLEngine]") == 0) {
      EXPECT_EQ(l.tag, "ttt");
      EXPECT_EQ(l.prio, 6);
    }
  svc->destroy();
}

TEST(GLEngineBase, CallsWithoutADisplay) {
  standin::LogCapture cap;
  smart_pointer<GLEngine> e(new GLEngine(nullptr, 4, 4));
  // Before init there is no display: startup, flush and stop return -1, while destroy returns 0
  // and zeroes the size.
  EXPECT_EQ(e->startup(), -1);
  EXPECT_EQ(e->flush(), -1);
  EXPECT_EQ(e->stop(), -1);
  EXPECT_EQ(e->destroy(), 0);
  EXPECT_EQ(e->getWidth(), 0);
  EXPECT_EQ(e->getHeight(), 0);
  EXPECT_TRUE(cap.contains("GLEngine::destroy"));
}

TEST(GLEngineBase, OwnThreadInitStartupStop) {
  const bool offered = displayOffersPbufferConfig();
  standin::LogCapture cap;
  smart_pointer<GLEngine> e(new GLEngine(nullptr, 1, 1));
  // init may fail only where the display offers no matching configuration; the engine is destroyed
  // before the skip.
  if (e->init() != 0) {
    EXPECT_FALSE(offered) << "the display offers a pbuffer configuration";
    EXPECT_TRUE(cap.contains("[GLEngine] init error"));
    e->destroy();
    GTEST_SKIP() << "no EGL display here";
  }
  ASSERT_EQ(e->startup(), 0);
  // startup makes the context current on the calling thread and stop releases it.
  EXPECT_EQ(eglGetCurrentContext(), e->getContext());
  EXPECT_EQ(e->flush(), 0);
  GLUtils::checkGLError("probe");
  GLUtils::checkFramebufferStatus();
  GLUtils::flush();
  EXPECT_EQ(e->stop(), 0);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  e->destroy();
}

TEST(GLUtilsTest, ErrorNames) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0x3000, "EGL_SUCCESS"},   {0x3001, "EGL_NOT_INITIALIZED"},
               {0x3008, "EGL_BAD_DISPLAY"}, {0x300E, "EGL_CONTEXT_LOST"},
               {0x300F, "UNKNOWN"},        {0x2FFF, "UNKNOWN"},
               {-1, "UNKNOWN"}};
  // Codes inside the table get their EGL names; anything else is "UNKNOWN", including 0x300F just
  // after EGL_CONTEXT_LOST, 0x2FFF just before EGL_SUCCESS, and -1.
  for (const Case& c : cases) EXPECT_STREQ(GLUtils::strError(c.code), c.name) << c.code;
}

TEST(GLUtilsTest, CheckEGLErrorLogsPendingErrorsOnly) {
  standin::LogCapture cap;
  // Reading the error clears anything pending, so the next check finds nothing and logs nothing.
  eglGetError();  // drain
  GLUtils::checkEGLError("idle");
  EXPECT_TRUE(cap.lines().empty());
  // A handle that names no display leaves EGL_BAD_DISPLAY pending for the next check to log.
  eglInitialize(reinterpret_cast<EGLDisplay>(0x1), nullptr, nullptr);  // bad display
  GLUtils::checkEGLError("eglInitialize");
  EXPECT_TRUE(cap.contains("eglInitialize eglError: EGL_BAD_DISPLAY (0x3008)"));
}

#if defined(LUMIVANE_EGL_STANDIN)
// Only the stand-in can take the display away inside a running process.
TEST(GPUNode, WithoutADisplayTheWorkerStillRuns) {
  standin::LogCapture cap;
  // Makes eglGetDisplay fail; reset to 0 at the end.
  standin_egl_set_no_display(1);
  smart_pointer<WorkflowService> svc(createWorkflowService());
  ASSERT_EQ(svc->init(), 0);
  auto* s = static_cast<WorkflowServiceImpl*>(svc.get());
  auto* node = dynamic_cast<GPUWorkflowNode*>(s->getGroup(NodeTypeGPU)->getNode(0));
  auto* probe = new ContextProbe(svc.get(), node);
  svc->registerOp(probe);
  ASSERT_EQ(svc->startup(), 0);
  smart_pointer<WorkflowSession> session(svc->createSession());
  session->add(new WorkflowTask(session.get(), 60));
  session->flush();
  EXPECT_EQ(probe->runs.load(), 1);
  EXPECT_EQ(probe->current, EGL_NO_CONTEXT);
  EXPECT_TRUE(cap.contains("[GLEngine] init error: eglGetDisplay failed!!!"));
  svc->stop();
  svc->destroy();
  standin_egl_set_no_display(0);
  // After stop and destroy the EGL layer reports no objects still alive.
  EXPECT_EQ(standin_egl_live_objects(), 0);
}

TEST(GLEngineStandin, ConfigurationRequest) {
  struct Case {
    const char* extensions;
    EGLint renderable;
  } cases[] = {{nullptr, EGL_OPENGL_ES3_BIT_KHR}, {"EGL_KHR_surfaceless_context", EGL_OPENGL_ES2_BIT}};
  for (const Case& c : cases) {
    standin_egl_set_extensions(c.extensions);
    smart_pointer<GLEngine> e(new GLEngine(nullptr, 1, 1));
    ASSERT_EQ(e->init(), 0);
    EXPECT_EQ(standin_egl_last_config_attrib(EGL_RENDERABLE_TYPE), c.renderable);
    // A pbuffer needs a configuration that offers one.
    EXPECT_EQ(standin_egl_last_config_attrib(EGL_SURFACE_TYPE), EGL_PBUFFER_BIT);
    EXPECT_EQ(standin_egl_last_config_attrib(EGL_DEPTH_SIZE), 8);
    EXPECT_EQ(standin_egl_last_config_attrib(EGL_STENCIL_SIZE), 0);
    EXPECT_EQ(e->startup(), 0);
    EXPECT_EQ(e->stop(), 0);
    e->destroy();
  }
  // Extensions go back to none so later tests see the default.
  standin_egl_set_extensions(nullptr);
  EXPECT_EQ(standin_egl_live_objects(), 0);
}
#endif

}  // namespace
