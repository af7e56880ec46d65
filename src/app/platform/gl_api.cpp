#include "app/platform/gl_api.h"

#include <string>

#define CORVANE_GL_DEFINE(type, name) type corvane_##name = nullptr;
CORVANE_GL_FUNCTIONS(CORVANE_GL_DEFINE)
#undef CORVANE_GL_DEFINE

namespace corvane::platform {

Status load_gl_functions() {
  std::string missing;
#define CORVANE_GL_FETCH(type, name)                                       \
  corvane_##name = reinterpret_cast<type>(glfwGetProcAddress(#name));      \
  if (!corvane_##name && missing.empty()) missing = #name;
  CORVANE_GL_FUNCTIONS(CORVANE_GL_FETCH)
#undef CORVANE_GL_FETCH
  if (!missing.empty()) return fail("OpenGL : fonction " + missing + " introuvable");
  return {};
}

namespace {
// A context holds one flag per kind of error; a lost one may repeat its own
// for ever.
constexpr int kMaxHeldErrors = 16;
}  // namespace

void gl_clear_errors() {
  for (int i = 0; i < kMaxHeldErrors && glGetError() != GL_NO_ERROR; ++i) {
  }
}

GLenum gl_take_error() {
  const GLenum first = glGetError();
  if (first != GL_NO_ERROR) gl_clear_errors();
  return first;
}

}  // namespace corvane::platform
