// ADSP-2104 interpreter: the table of its routines, one per key of an
// instruction word (its bits 23 to 11), instantiated here once for every
// unit that interprets.
#include "runtime/sound/dsp/adsp2104_semantics.h"

namespace qel {

const std::array<Adsp2104::KeyFn, Adsp2104::kKeyCount> Adsp2104::kKeys =
    Adsp2104::make_key_table(std::make_index_sequence<Adsp2104::kKeyCount>{});

}  // namespace qel
