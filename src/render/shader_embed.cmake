# Turns the GLSL text INPUT into a C++ source OUTPUT defining vorlami::compositor_glsl_text.
# Run at build time (cmake -P), so that editing the shader rebuilds the program.
file(READ "${INPUT}" text)
if(text MATCHES "\\)vorlami_glsl\"")
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
set(content "// Generated at build time from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace vorlami {\nextern const std::string_view compositor_glsl_text;\nconst std::string_view compositor_glsl_text = R\"vorlami_glsl(${text})vorlami_glsl\";\n}  // namespace vorlami\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
