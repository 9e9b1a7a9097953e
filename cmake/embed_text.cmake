# Text files held in the program: qel_embed_text(<target> <symbol> <file>)
# writes, at build time, a source beside the build that defines
#   extern const char <symbol>[];           // the file's bytes and a 0
#   extern const std::size_t <symbol>Size;  // the bytes without the 0
# in namespace qel::embedded, and adds it to <target>. Editing the file
# rebuilds the source. Run as a script (-P) it writes one such source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${QEL_EMBED_INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
  file(WRITE "${QEL_EMBED_OUTPUT}.tmp"
       "// Made at build time from ${QEL_EMBED_NAME}.\n#include <cstddef>\n\nnamespace qel::embedded {\n"
       "extern const char ${QEL_EMBED_SYMBOL}[];\nextern const std::size_t ${QEL_EMBED_SYMBOL}Size;\n"
       "const char ${QEL_EMBED_SYMBOL}[] = {\n${bytes}'\\0'};\n"
       "const std::size_t ${QEL_EMBED_SYMBOL}Size = ${size};\n}  // namespace qel::embedded\n")
  file(RENAME "${QEL_EMBED_OUTPUT}.tmp" "${QEL_EMBED_OUTPUT}")
  return()
endif()

set(QEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(qel_embed_text target symbol file)
  get_filename_component(input ${file} ABSOLUTE)
  get_filename_component(name ${file} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DQEL_EMBED_INPUT=${input} -DQEL_EMBED_OUTPUT=${output} -DQEL_EMBED_SYMBOL=${symbol}
            -DQEL_EMBED_NAME=${name} -P ${QEL_EMBED_SCRIPT}
    DEPENDS ${input} ${QEL_EMBED_SCRIPT}
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
