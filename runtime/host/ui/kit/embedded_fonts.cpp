// The interface faces built into the program. The build passes the path of
// each face it found (QEL_FONT_<ROLE>_PATH); the assembler includes the file
// into read-only data.
#include "runtime/host/ui/kit/embedded_fonts.h"

// Makes font files named at build time available as constant pointers and sizes, so faces load
// without opening a file at run time. For a role whose path macro is set, top-level assembly
// places the file's bytes between two labels, extern "C" arrays give C++ access to those labels,
// and a second macro publishes the start address and length. A role without a path gets null and 0
// under the same names, so users need no conditional compilation of their own.
#define QEL_FONT_STRING2(x) #x
// Two levels are needed because # quotes its argument unexpanded: this one expands
// QEL_FONT_BODY_PATH to the path, and the inner one then quotes it.
#define QEL_FONT_STRING(x) QEL_FONT_STRING2(x)

// One face: symbols qel_font_data_<role> and qel_font_end_<role>.
#define QEL_FONT_INCBIN(role, path)                                      \
    asm(".section .rodata\n"                                             \
        ".balign 16\n"                                                   \
        "qel_font_data_" #role ":\n"                                     \
        ".incbin \"" path "\"\n"                                         \
        "qel_font_end_" #role ":\n"                                      \
        ".byte 0\n"                                                      \
        ".previous\n");                                                  \
    extern "C" const unsigned char qel_font_data_##role[] asm("qel_font_data_" #role); \
    extern "C" const unsigned char qel_font_end_##role[] asm("qel_font_end_" #role);

#ifdef QEL_FONT_BODY_PATH
QEL_FONT_INCBIN(body, QEL_FONT_STRING(QEL_FONT_BODY_PATH))
#endif
#ifdef QEL_FONT_LABEL_PATH
QEL_FONT_INCBIN(label, QEL_FONT_STRING(QEL_FONT_LABEL_PATH))
#endif
#ifdef QEL_FONT_GOTHIC_PATH
QEL_FONT_INCBIN(gothic, QEL_FONT_STRING(QEL_FONT_GOTHIC_PATH))
#endif
#ifdef QEL_FONT_TITLE_PATH
QEL_FONT_INCBIN(title, QEL_FONT_STRING(QEL_FONT_TITLE_PATH))
#endif

namespace qel::ui {

// The zero byte the assembler adds lies after the end label, so the size does not count it.
#define QEL_FONT_PRESENT(role)                                            \
    const unsigned char* const qel_font_##role = qel_font_data_##role;     \
    const std::uint32_t qel_font_##role##_size = std::uint32_t(qel_font_end_##role - qel_font_data_##role);
#define QEL_FONT_ABSENT(role)                                             \
    const unsigned char* const qel_font_##role = nullptr;                  \
    const std::uint32_t qel_font_##role##_size = 0;

#ifdef QEL_FONT_BODY_PATH
QEL_FONT_PRESENT(body)
#else
QEL_FONT_ABSENT(body)
#endif
#ifdef QEL_FONT_LABEL_PATH
QEL_FONT_PRESENT(label)
#else
QEL_FONT_ABSENT(label)
#endif
#ifdef QEL_FONT_GOTHIC_PATH
QEL_FONT_PRESENT(gothic)
#else
QEL_FONT_ABSENT(gothic)
#endif
#ifdef QEL_FONT_TITLE_PATH
QEL_FONT_PRESENT(title)
#else
QEL_FONT_ABSENT(title)
#endif

}  // namespace qel::ui
