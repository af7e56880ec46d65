#pragma once
// OpenGL for the program's own drawing (the 3D view, read-backs). The
// functions of OpenGL 1.1 are exported by every system's OpenGL library;
// those of OpenGL 3.3 are not by Windows', so they are fetched from the
// current context by load_gl_functions and called under their usual names.
// Include this header instead of <GL/gl.h>. The few functions of OpenGL 1.1
// in the table (glGetError, glTexImage2D) are there so that a test can stand
// a driver in for them that refuses memory.

#include <GLFW/glfw3.h>  // <GL/gl.h> with what each system's version needs first
#include <GL/glext.h>

#include "core/result.h"

typedef GLenum(APIENTRYP CORVANE_PFNGLGETERRORPROC)(void);
typedef void(APIENTRYP CORVANE_PFNGLTEXIMAGE2DPROC)(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                                     GLsizei height, GLint border, GLenum format, GLenum type,
                                                     const void* pixels);

#define CORVANE_GL_FUNCTIONS(X) \
  X(PFNGLATTACHSHADERPROC, glAttachShader) \
  X(PFNGLBINDBUFFERPROC, glBindBuffer) \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer) \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer) \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray) \
  X(PFNGLBUFFERDATAPROC, glBufferData) \
  X(PFNGLBUFFERSUBDATAPROC, glBufferSubData) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) \
  X(PFNGLCOMPILESHADERPROC, glCompileShader) \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram) \
  X(PFNGLCREATESHADERPROC, glCreateShader) \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers) \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers) \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram) \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers) \
  X(PFNGLDELETESHADERPROC, glDeleteShader) \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays) \
  X(PFNGLDRAWARRAYSINSTANCEDPROC, glDrawArraysInstanced) \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray) \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer) \
  X(PFNGLGENBUFFERSPROC, glGenBuffers) \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers) \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers) \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays) \
  X(CORVANE_PFNGLGETERRORPROC, glGetError) \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog) \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv) \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog) \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv) \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation) \
  X(PFNGLGETUNIFORMFVPROC, glGetUniformfv) \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram) \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage) \
  X(PFNGLSHADERSOURCEPROC, glShaderSource) \
  X(CORVANE_PFNGLTEXIMAGE2DPROC, glTexImage2D) \
  X(PFNGLUNIFORM1FPROC, glUniform1f) \
  X(PFNGLUNIFORM1IPROC, glUniform1i) \
  X(PFNGLUNIFORM2FPROC, glUniform2f) \
  X(PFNGLUNIFORM3FPROC, glUniform3f) \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv) \
  X(PFNGLUSEPROGRAMPROC, glUseProgram) \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)

#define CORVANE_GL_DECLARE(type, name) extern type corvane_##name;
CORVANE_GL_FUNCTIONS(CORVANE_GL_DECLARE)
#undef CORVANE_GL_DECLARE

#define glAttachShader corvane_glAttachShader
#define glBindBuffer corvane_glBindBuffer
#define glBindFramebuffer corvane_glBindFramebuffer
#define glBindRenderbuffer corvane_glBindRenderbuffer
#define glBindVertexArray corvane_glBindVertexArray
#define glBufferData corvane_glBufferData
#define glBufferSubData corvane_glBufferSubData
#define glCheckFramebufferStatus corvane_glCheckFramebufferStatus
#define glCompileShader corvane_glCompileShader
#define glCreateProgram corvane_glCreateProgram
#define glCreateShader corvane_glCreateShader
#define glDeleteBuffers corvane_glDeleteBuffers
#define glDeleteFramebuffers corvane_glDeleteFramebuffers
#define glDeleteProgram corvane_glDeleteProgram
#define glDeleteRenderbuffers corvane_glDeleteRenderbuffers
#define glDeleteShader corvane_glDeleteShader
#define glDeleteVertexArrays corvane_glDeleteVertexArrays
#define glDrawArraysInstanced corvane_glDrawArraysInstanced
#define glEnableVertexAttribArray corvane_glEnableVertexAttribArray
#define glFramebufferRenderbuffer corvane_glFramebufferRenderbuffer
#define glGenBuffers corvane_glGenBuffers
#define glGenFramebuffers corvane_glGenFramebuffers
#define glGenRenderbuffers corvane_glGenRenderbuffers
#define glGenVertexArrays corvane_glGenVertexArrays
#define glGetError corvane_glGetError
#define glGetProgramInfoLog corvane_glGetProgramInfoLog
#define glGetProgramiv corvane_glGetProgramiv
#define glGetShaderInfoLog corvane_glGetShaderInfoLog
#define glGetShaderiv corvane_glGetShaderiv
#define glGetUniformLocation corvane_glGetUniformLocation
#define glGetUniformfv corvane_glGetUniformfv
#define glLinkProgram corvane_glLinkProgram
#define glRenderbufferStorage corvane_glRenderbufferStorage
#define glShaderSource corvane_glShaderSource
#define glTexImage2D corvane_glTexImage2D
#define glUniform1f corvane_glUniform1f
#define glUniform1i corvane_glUniform1i
#define glUniform2f corvane_glUniform2f
#define glUniform3f corvane_glUniform3f
#define glUniformMatrix4fv corvane_glUniformMatrix4fv
#define glUseProgram corvane_glUseProgram
#define glVertexAttribPointer corvane_glVertexAttribPointer

namespace corvane::platform {

// Fetches the functions above from the context current on this thread
// (through GLFW). The error names the first one missing.
Status load_gl_functions();

// An allocation of GL (a buffer's or a texture's storage, a read-back) is
// checked by the error it leaves: the errors held before it are cleared
// first, then the first one after it is taken (GL_NO_ERROR: none). A driver
// that cannot allocate leaves GL_OUT_OF_MEMORY and the object without storage.
void gl_clear_errors();
GLenum gl_take_error();

}  // namespace corvane::platform
