/*
 * Creates, owns and deletes OpenGL objects, builds shader programs and reports errors to the log.
 * The Make functions return handles that own a fresh object name, while Program compiles two
 * stages, links them and keeps the result only on success. Uniform locations are then looked up
 * once per name and remembered. All of it needs a current OpenGL context.
 */
#include "platform/render/Gl.h"

#include <string>

#include "platform/core/Log.h"

namespace lab::gl {

// These wrappers give every kind of object the same one-argument form, so that a deleter can be a
// template argument, as in Object<DeleteProgram>. OpenGL ignores the name 0 in these calls.
void DeleteBuffer(GLuint id) { glDeleteBuffers(1, &id); }
void DeleteVertexArray(GLuint id) { glDeleteVertexArrays(1, &id); }
void DeleteTexture(GLuint id) { glDeleteTextures(1, &id); }
void DeleteFramebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }
void DeleteRenderbuffer(GLuint id) { glDeleteRenderbuffers(1, &id); }
void DeleteProgram(GLuint id) { glDeleteProgram(id); }

namespace {

// One new object name from a glGen* function, owned by its handle type.
template <typename Handle, typename Gen>
Handle Generate(Gen gen) {
  GLuint id = 0;
  gen(1, &id);
  return Handle(id);
}

// The info log of a shader or a program, through its pair of query functions.
template <typename GetIv, typename GetLog>
std::string InfoLog(GLuint object, GetIv getIv, GetLog getLog) {
  GLint logLength = 0;
  getIv(object, GL_INFO_LOG_LENGTH, &logLength);
  // The reported length includes the terminating zero and is 0 when there is no log. At least one
  // character is kept, and callers print through c_str() to leave the terminator out.
  std::string log(static_cast<size_t>(logLength > 0 ? logLength : 1), '\0');
  getLog(object, logLength, nullptr, log.data());
  return log;
}

// Returns a shader the caller must delete, or 0 after logging the failure.
GLuint CompileStage(std::string_view programName, GLenum stage, std::string_view source) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.data();
  // A string_view need not end in a zero, so the length is passed explicitly.
  GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    const std::string log = InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    Log::Errorf("Shader \"{}\": the {} stage does not compile: {}", programName,
                stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log.c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

Buffer MakeBuffer() { return Generate<Buffer>(glGenBuffers); }
VertexArray MakeVertexArray() { return Generate<VertexArray>(glGenVertexArrays); }
Texture MakeTexture() { return Generate<Texture>(glGenTextures); }
Framebuffer MakeFramebuffer() { return Generate<Framebuffer>(glGenFramebuffers); }
Renderbuffer MakeRenderbuffer() { return Generate<Renderbuffer>(glGenRenderbuffers); }

Program::Program(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  GLuint vs = CompileStage(name, GL_VERTEX_SHADER, vertexSource);
  GLuint fs = CompileStage(name, GL_FRAGMENT_SHADER, fragmentSource);
  // Both stages are compiled before this test, so one run logs the errors of both. On any failure
  // id_ stays empty.
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // An attached shader is only marked for deletion here and goes away with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    const std::string log = InfoLog(program, glGetProgramiv, glGetProgramInfoLog);
    Log::Errorf("Shader \"{}\" does not link: {}", name, log.c_str());
    glDeleteProgram(program);
    return;
  }
  id_ = Object<DeleteProgram>(program);
}

GLint Program::Uniform(const char* name) {
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) return it->second;
  // A missing uniform gives -1, which is cached too; glUniform calls silently ignore that
  // location.
  GLint loc = id_ ? glGetUniformLocation(id_.Id(), name) : -1;
  uniforms_.emplace(name, loc);
  return loc;
}

bool CheckErrors(std::string_view where) {
  bool clean = true;
  // OpenGL can hold several error flags, and this also picks up those left by earlier calls. The
  // limit ends the loop should glGetError keep returning errors, as it may without a current
  // context.
  for (int i = 0; i < 16; ++i) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    Log::Errorf("OpenGL error 0x{:x} in {}", e, where);
    clean = false;
  }
  return clean;
}

}  // namespace lab::gl
