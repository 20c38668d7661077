#pragma once
// Thin RAII owners for OpenGL objects and shader programs. Everything here
// needs a current OpenGL 3.3 core context (libepoxy resolves the entry
// points) and runs on the main thread.

#include <epoxy/gl.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace lab::gl {

// One GL object name with the function that deletes it.
template <void (*Delete)(GLuint)>
class Object {
 public:
  Object() = default;
  explicit Object(GLuint id) : id_(id) {}
  Object(Object&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  Object& operator=(Object&& o) noexcept {
    if (this != &o) {
      Reset();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() { Reset(); }
  GLuint Id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void Reset() {
    if (id_) Delete(id_);
    id_ = 0;
  }
  // Forgets the name without deleting it (its context is already gone).
  void Release() { id_ = 0; }

 private:
  GLuint id_ = 0;
};

void DeleteBuffer(GLuint id);
void DeleteVertexArray(GLuint id);
void DeleteTexture(GLuint id);
void DeleteFramebuffer(GLuint id);
void DeleteRenderbuffer(GLuint id);
void DeleteProgram(GLuint id);

using Buffer = Object<DeleteBuffer>;
using VertexArray = Object<DeleteVertexArray>;
using Texture = Object<DeleteTexture>;
using Framebuffer = Object<DeleteFramebuffer>;
using Renderbuffer = Object<DeleteRenderbuffer>;

Buffer MakeBuffer();
VertexArray MakeVertexArray();
Texture MakeTexture();
Framebuffer MakeFramebuffer();
Renderbuffer MakeRenderbuffer();

// A linked program with cached uniform locations.
class Program {
 public:
  Program() = default;
  // Compiles and links; on failure an error line with the compiler's log
  // and an empty program (Valid() false).
  Program(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);
  bool Valid() const { return static_cast<bool>(id_); }
  GLuint Id() const { return id_.Id(); }
  void Use() const { glUseProgram(id_.Id()); }
  // -1 for a uniform the program does not have (optimised away or absent).
  GLint Uniform(const char* name);

 private:
  Object<DeleteProgram> id_;
  std::unordered_map<std::string, GLint> uniforms_;
};

// Drains the GL error flags; logs them with `where` and returns false when
// there were any. For checks after set-up, not per draw.
bool CheckErrors(std::string_view where);

}  // namespace lab::gl
