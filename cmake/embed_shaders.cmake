# Shader files held in the program.
#
#   qel_embed_shaders(<target> <files...>)
# names shader files (.hlsl, .hlsli, .glsl, or a header the shaders share
# with C++) to be built into the program, and links <target> with
# qel_shader_files, whose lookup finds each by its path from the source root
# ("runtime/gpu/presenter/presenter.hlsl"). Relative paths are taken from the
# calling folder.
#
#   qel_shader_files_library()
# once, after every folder has named its files: makes qel_shader_files from
# runtime/gpu/shader_files/*.cpp, one byte array per file (written at build
# time from the file by cmake/embed_text.cmake, so an edited file rebuilds
# only its own array) and the table of names (written at configure time,
# rewritten only when the list changes).

set_property(GLOBAL PROPERTY QEL_SHADER_FILES)

function(qel_embed_shaders target)
  foreach(file ${ARGN})
    get_filename_component(input ${file} ABSOLUTE)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${input})
    if(name MATCHES "^\\.\\./")
      message(FATAL_ERROR "qel_embed_shaders: ${input} lies outside the source tree")
    endif()
    if(NOT EXISTS ${input})
      message(FATAL_ERROR "qel_embed_shaders: no shader file ${input}")
    endif()
    set_property(GLOBAL APPEND PROPERTY QEL_SHADER_FILES ${name})
  endforeach()
  target_link_libraries(${target} PUBLIC qel_shader_files)
endfunction()

function(qel_shader_files_library)
  get_property(names GLOBAL PROPERTY QEL_SHADER_FILES)
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(dir ${CMAKE_BINARY_DIR}/embedded_shaders)
  set(sources)
  set(declarations "")
  set(entries "")
  foreach(name ${names})
    string(MAKE_C_IDENTIFIER ${name} id)
    set(symbol kShader_${id})
    set(output ${dir}/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DQEL_EMBED_INPUT=${PROJECT_SOURCE_DIR}/${name} -DQEL_EMBED_OUTPUT=${output}
              -DQEL_EMBED_SYMBOL=${symbol} -DQEL_EMBED_NAME=${name} -P ${QEL_EMBED_SCRIPT}
      DEPENDS ${PROJECT_SOURCE_DIR}/${name} ${QEL_EMBED_SCRIPT}
      COMMENT "Embedding ${name}"
      VERBATIM)
    list(APPEND sources ${output})
    string(APPEND declarations "extern const char ${symbol}[];\nextern const std::size_t ${symbol}Size;\n")
    string(APPEND entries "        {\"${name}\", {${symbol}, ${symbol}Size}},\n")
  endforeach()
  list(LENGTH names count)
  if(count EQUAL 0)
    set(entries "        {\"\", {}},\n")
  endif()
  file(CONFIGURE OUTPUT ${dir}/shader_file_table.cpp
       CONTENT "// Made at configure time: the shader files built into the program, by name.
#include <cstddef>
#include <span>

#include \"runtime/gpu/shader_files/shader_files.h\"

namespace qel::embedded {
${declarations}}  // namespace qel::embedded

namespace qel::gpu {

std::span<const EmbeddedShaderFile> embedded_shader_files() {
    using namespace qel::embedded;
    // Sorted by name.
    static const EmbeddedShaderFile files[] = {
${entries}    };
    return std::span<const EmbeddedShaderFile>(files).first(${count});
}

}  // namespace qel::gpu
"
       @ONLY)
  file(GLOB library_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/gpu/shader_files/*.cpp)
  add_library(qel_shader_files STATIC ${library_sources} ${sources} ${dir}/shader_file_table.cpp)
  target_link_libraries(qel_shader_files PUBLIC qel_platform qel_warnings)
endfunction()
