/*
 * Runs OpenGL work on a hidden 1×1 window whose context shares the main window's objects, on a
 * thread of its own. run queues work under the mutex and wakes the thread; the thread runs each
 * item in order, finishes GL, then raises its done flag and calls `then`. One instance is
 * published through an atomic pointer for the rest of the program to find.
 */
#include "app/platform/gl_side.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GLFW/glfw3.h>

namespace corvane::platform {

namespace {

std::atomic<GlSideContext*> g_side{nullptr};

}  // namespace

std::unique_ptr<GlSideContext> GlSideContext::make(GLFWwindow* window) {
  if (!window) return nullptr;
  // These hints apply only to the hidden window; the defaults are restored just after, so later
  // windows do not inherit them.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* hidden = glfwCreateWindow(1, 1, "corvane-side", nullptr, window);
  glfwDefaultWindowHints();
  if (!hidden) return nullptr;
  return std::unique_ptr<GlSideContext>(new GlSideContext(hidden));
}

// hidden_ is declared before thread_, so it is set before the thread starts using it.
GlSideContext::GlSideContext(GLFWwindow* hidden) : hidden_(hidden), thread_([this] { loop(); }) {}

GlSideContext::~GlSideContext() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  glfwDestroyWindow(hidden_);
}

std::shared_ptr<const std::atomic<bool>> GlSideContext::run(std::function<void()> work, std::function<void()> then) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(work), done, std::move(then)});
  }
  wake_.notify_one();
  return done;
}

void GlSideContext::loop() {
  glfwMakeContextCurrent(hidden_);
  for (;;) {
    Work next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // Work still queued when stop is set runs before the thread ends.
      if (queue_.empty()) break;  // stopping, nothing left
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next.work();
    // glFinish makes the work's objects complete before the flag tells others they can use them.
    glFinish();
    next.done->store(true, std::memory_order_release);
    next.done->notify_all();  // a paint may wait for it (done->wait(false))
    if (next.then) next.then();
  }
  // The context is released on this thread before the destructor destroys its window.
  glfwMakeContextCurrent(nullptr);
}

GlSideContext* gl_side_context() { return g_side.load(std::memory_order_acquire); }
void set_gl_side_context(GlSideContext* side) { g_side.store(side, std::memory_order_release); }

}  // namespace corvane::platform
