// Generic Voodoo span rasterizers for pipeline keys 0..7: every mode word
// is read from the triangle's key at run time.
#include "runtime/graphics/raster/spans/rasterizer_impl.h"

namespace voodoo::detail {

#define QEL_GENERIC_SPAN(g)                                                                             \
    &span_of<g, k_word_generic, k_word_generic, k_word_generic, k_word_generic,                      \
             ((g) & generic_bits::tmu0) ? k_word_generic : k_word_absent,                            \
             ((g) & generic_bits::tmu1) ? k_word_generic : k_word_absent>

extern const span_function s_generic_spans_low[8] = {
    QEL_GENERIC_SPAN(0),
    QEL_GENERIC_SPAN(1),
    QEL_GENERIC_SPAN(2),
    QEL_GENERIC_SPAN(3),
    QEL_GENERIC_SPAN(4),
    QEL_GENERIC_SPAN(5),
    QEL_GENERIC_SPAN(6),
    QEL_GENERIC_SPAN(7),
};

#undef QEL_GENERIC_SPAN

}  // namespace voodoo::detail
