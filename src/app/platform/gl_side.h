#pragma once
// A second OpenGL context sharing the window's objects, current on a thread
// of its own. Work given to it runs there, followed by glFinish; what the
// work made (buffers) is then complete for the window's context. The 3D view
// makes the buffers of large scenes there: a new buffer's memory is touched
// as it is made, which takes hundreds of milliseconds for the scene of a
// large frame on a software rasteriser, and the interface thread does not
// wait for it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct GLFWwindow;

namespace corvane::platform {

class GlSideContext {
 public:
  // The hidden context sharing `window`'s objects, made on GLFW's main
  // thread with OpenGL 3.3 core hints; none when it cannot be made.
  static std::unique_ptr<GlSideContext> make(GLFWwindow* window);
  // The thread ends after the work it runs, then the context goes.
  ~GlSideContext();
  GlSideContext(const GlSideContext&) = delete;
  GlSideContext& operator=(const GlSideContext&) = delete;

  // Runs `work` on the side thread, in the order given; the flag turns true
  // once it and a glFinish are done (those waiting on it with wait(false)
  // are woken), and `then` is called after that (from the side thread).
  std::shared_ptr<const std::atomic<bool>> run(std::function<void()> work, std::function<void()> then = {});

 private:
  explicit GlSideContext(GLFWwindow* hidden);
  void loop();

  struct Work {
    std::function<void()> work;
    std::shared_ptr<std::atomic<bool>> done;
    std::function<void()> then;
  };
  GLFWwindow* hidden_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// The window's side context while the OpenGL shell runs; null otherwise
// (and when none could be made).
GlSideContext* gl_side_context();
void set_gl_side_context(GlSideContext* side);

}  // namespace corvane::platform
