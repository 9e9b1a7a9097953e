# Records which program a translation was made from: writes the C++ unit that
# defines qel_translated_program_sha256() and a text file holding the same
# 64 hexadecimal digits, both from the ELF's SHA-256.
#   cmake -DELF=<elf> -DSOURCE=<unit.cpp> -DTEXT=<digest.txt> -P program_digest.cmake
file(SHA256 "${ELF}" digest)
file(WRITE "${SOURCE}.tmp"
     "// The SHA-256 of the program this translation was made from. Generated at build time.\n"
     "extern \"C\" const char* qel_translated_program_sha256() { return \"${digest}\"; }\n")
file(RENAME "${SOURCE}.tmp" "${SOURCE}")
file(WRITE "${TEXT}.tmp" "${digest}\n")
file(RENAME "${TEXT}.tmp" "${TEXT}")
