#include "render/shader.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <array>
#include <string>

#include "i18n/language.hpp"
#include "render/compositor.hpp"

namespace vorlami {

extern const std::string_view compositor_glsl_text;  // generated from assets/shaders/compositor.glsl

std::string_view compositor_shader_text() {
  return compositor_glsl_text;
}

namespace {

// The slots, then the background cache (unit 8) and the mask pass's layers (unit 9).
constexpr std::array<const char*, slot_count + 2> texture_names = {
    "t_screen", "t_cam", "t_cursor", "t_bg", "t_ov", "t_chrome", "t_keys", "t_cap", "t_bgc", "t_maskr"};

std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
  return log;
}

std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
  return log;
}

Error shader_error(std::string detail) {
  return Error(std::move(detail))
      .context(tr("Le shader du compositeur n'a pas pu être préparé.",
                  "The compositor shader could not be built."));
}

// Compiles one stage; the shader object is deleted by the caller.
Result<GLuint> compile_stage(std::string_view text, GLenum stage, std::string_view defines) {
  const bool vertex = stage == GL_VERTEX_SHADER;
  // #line keeps the driver's line numbers equal to the file's.
  const std::string header = fmt::format("#version 330 core\n{}#line 1\n", defines);
  const std::array<const GLchar*, 2> sources = {header.c_str(), text.data()};
  const std::array<GLint, 2> lengths = {-1, static_cast<GLint>(text.size())};
  const GLuint shader = glCreateShader(stage);
  if (shader == 0) return std::unexpected(shader_error("glCreateShader failed"));
  glShaderSource(shader, 2, sources.data(), lengths.data());
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    const std::string log = shader_log(shader);
    glDeleteShader(shader);
    return std::unexpected(shader_error(fmt::format("{} stage: {}", vertex ? "vertex" : "fragment", log)));
  }
  return shader;
}

}  // namespace

std::string reference_defines() {
  return "#define F_BG -1\n#define F_BG_CACHE 0\n#define F_MASKS 1\n#define F_WINDOW 1\n#define F_CHROME 1\n"
         "#define F_BORDER 1\n#define F_RIPPLE 1\n#define F_VIEW_BLUR 1\n#define F_INTERIOR 0\n#define "
         "F_MASK_GRID 0\n#define "
         "F_CURSOR 1\n"
         "#define F_CAMERA 1\n#define F_LOGO 1\n#define F_CAPTION 1\n#define F_KEYS 1\n";
}

Result<GlObject> build_compositor_program(std::string_view text) {
  return build_compositor_variant(reference_defines(), false, text);
}

Result<GlObject> build_compositor_variant(std::string_view defines, bool quad, std::string_view text) {
  const std::string vertex_defines =
      fmt::format("{}#define {}\n", defines, quad ? "VORLAMI_QUAD_VERTEX" : "VORLAMI_VERTEX");
  auto vertex = compile_stage(text, GL_VERTEX_SHADER, vertex_defines);
  if (!vertex) return std::unexpected(vertex.error());
  auto fragment = compile_stage(text, GL_FRAGMENT_SHADER, defines);
  if (!fragment) {
    glDeleteShader(*vertex);
    return std::unexpected(fragment.error());
  }
  GlObject program(GlKind::Program, glCreateProgram());
  glAttachShader(program.name(), *vertex);
  glAttachShader(program.name(), *fragment);
  glLinkProgram(program.name());
  glDetachShader(program.name(), *vertex);
  glDetachShader(program.name(), *fragment);
  glDeleteShader(*vertex);
  glDeleteShader(*fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program.name(), GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE)
    return std::unexpected(shader_error(fmt::format("link: {}", program_log(program.name()))));

  const GLuint block = glGetUniformBlockIndex(program.name(), "U");
  if (block == GL_INVALID_INDEX) return std::unexpected(shader_error("the uniform block U is missing"));
  GLint block_size = 0;
  glGetActiveUniformBlockiv(program.name(), block, GL_UNIFORM_BLOCK_DATA_SIZE, &block_size);
  if (block_size != static_cast<GLint>(sizeof(CompositorUniforms))) {
    return std::unexpected(shader_error(fmt::format("the uniform block U has {} bytes instead of {}",
                                                    block_size, sizeof(CompositorUniforms))));
  }
  glUniformBlockBinding(program.name(), block, 0);

  // GLSL 330 has no binding qualifier for samplers: the units are set once on the program.
  GLint previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  glUseProgram(program.name());
  for (std::size_t i = 0; i < texture_names.size(); ++i) {
    const GLint location = glGetUniformLocation(program.name(), texture_names[i]);
    if (location >= 0) glUniform1i(location, static_cast<GLint>(i));
  }
  glUseProgram(static_cast<GLuint>(previous));
  return program;
}

}  // namespace vorlami
