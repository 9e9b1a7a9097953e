// Names of the presenter's enumerations.
#include "runtime/gpu/device/presentation/presenter_types.h"

namespace qel::gpu {

const char* output_format_name(OutputFormat format) {
    // There is no default label, so a compiler can warn when a new enumerator has no case.
    switch (format) {
    case OutputFormat::sdr8: return "sdr8";
    case OutputFormat::hdr10: return "hdr10";
    case OutputFormat::scrgb: return "scrgb";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "sdr8";
}

const char* swap_chain_kind_name(SwapChainKind kind) {
    switch (kind) {
    case SwapChainKind::plain: return "plain";
    case SwapChainKind::streamline_proxy: return "Streamline proxy";
    case SwapChainKind::fsr_frame_generation: return "FSR frame generation";
    }
    // As above, a value that matches no enumerator still gets a valid string, never null.
    return "plain";
}

}  // namespace qel::gpu
