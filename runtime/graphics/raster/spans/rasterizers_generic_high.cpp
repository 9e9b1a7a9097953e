// Generic Voodoo span rasterizers for pipeline keys 8..15: every mode word
// is read from the triangle's key at run time.
#include "runtime/graphics/raster/spans/rasterizer_impl.h"

namespace voodoo::detail {

#define QEL_GENERIC_SPAN(g)                                                                             \
    &span_of<g, k_word_generic, k_word_generic, k_word_generic, k_word_generic,                      \
             ((g) & generic_bits::tmu0) ? k_word_generic : k_word_absent,                            \
             ((g) & generic_bits::tmu1) ? k_word_generic : k_word_absent>

extern const span_function s_generic_spans_high[8] = {
    QEL_GENERIC_SPAN(8),
    QEL_GENERIC_SPAN(9),
    QEL_GENERIC_SPAN(10),
    QEL_GENERIC_SPAN(11),
    QEL_GENERIC_SPAN(12),
    QEL_GENERIC_SPAN(13),
    QEL_GENERIC_SPAN(14),
    QEL_GENERIC_SPAN(15),
};

#undef QEL_GENERIC_SPAN

}  // namespace voodoo::detail
