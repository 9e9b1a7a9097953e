/*
 * Answers whether a named technique runs on this machine: 1 for yes, 0 with a reason, -1 when it
 * cannot be told. A query first needs a ready device, then goes by name to ray tracing, to the
 * listed FSR and XeSS libraries, or through the NVIDIA checks, which run from the card's vendor
 * and name to what Streamline reports. Costly answers are cached, each kind under its own mutex.
 */
#include "runtime/gpu/stage_glue/technique_status.h"

#include <cstdlib>

namespace qel::gpu {
namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Returns 0 so that a caller can refuse in one statement; the reason pointer may be null.
int refuse(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return 0;
}

}  // namespace

std::string narrow_adapter_name(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        // The lead byte tells how many bytes to skip; a stray continuation byte counts as one. A
        // four-byte character becomes two marks, as it takes two units in UTF-16. "A" followed by
        // the bytes C3 A9 gives "A?". A sequence cut short moves i past the end, which ends the
        // loop.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        out += length == 4 ? "??" : "?";
        i += length;
    }
    return out;
}

int TechniqueStatus::answer(const std::string& name, std::string* reason) {
    if (!sources_.ready()) return -1;
    if (name == "ray_tracing") {
        std::lock_guard lock(rt_mutex_);
        // A negative state means not asked yet. The answer and its reason are then kept, and
        // holding the lock meanwhile stops two callers from both asking.
        if (rt_state_ < 0) rt_state_ = sources_.ray_tracing(&rt_why_) ? 1 : 0;
        if (rt_state_ == 1) return 1;
        return refuse(reason, rt_why_);
    }
    const std::optional<AdapterFacts> adapter = sources_.adapter();
    if (!adapter) return -1;
    const bool nvidia_name = name == "dlaa" || name == "dlss_g" || name == "reflex" || starts_with(name, "dlss_");
    const bool fsr = starts_with(name, "fsr_"), xess = starts_with(name, "xess_");
    if (!nvidia_name && !fsr && !xess) return -1;

    if (fsr || xess) {
        std::lock_guard lock(list_mutex_);
        // A separate flag marks the list as fetched, so an empty result is not asked for again.
        if (!listed_) {
            list_ = sources_.enumerate(adapter->luid, adapter->vendor);
            listed_ = true;
        }
        const upscale::Technique wanted = fsr ? upscale::Technique::fsr : upscale::Technique::xess;
        for (const upscale::Availability& a : list_) {
            // The first entry for the technique decides; with no entry the answer is -1, not a
            // refusal.
            if (a.technique != wanted) continue;
            if (a.available) return 1;
            return refuse(reason, a.reason);
        }
        return -1;
    }

    if (adapter->vendor != upscale::streamline::kNvidiaVendor) {
        if (name == "reflex") return refuse(reason, "NVIDIA Reflex needs an NVIDIA graphics card");
        if (name == "dlss_g")
            return refuse(reason, "DLSS Frame Generation needs an NVIDIA GeForce RTX 40 series or newer graphics card");
        return refuse(reason, "DLSS needs an NVIDIA GeForce RTX graphics card");
    }
    const std::string adapter_name = narrow_adapter_name(adapter->name);
    if (name != "reflex" && adapter_name.find("GeForce GTX") != std::string::npos)
        return refuse(reason, "DLSS needs an NVIDIA GeForce RTX graphics card (this is a " + adapter_name + ")");
    if (name == "dlss_g") {
        const std::size_t at = adapter_name.find("GeForce RTX ");
        if (at != std::string::npos) {
            // The search text is 12 characters long, so atoi starts at the model number. "GeForce
            // RTX 3080 Ti" gives 3080 and is refused; 4070 goes on to the Streamline checks, as
            // does a name with no number, which gives 0.
            const int number = std::atoi(adapter_name.c_str() + at + 12);
            if (number >= 1000 && number <= 3999)
                return refuse(reason, "DLSS Frame Generation needs a GeForce RTX 40 series or newer (this is a " +
                                          adapter_name + ")");
        }
    }

    if (!sources_.streamline_active()) {
        if (sources_.streamline_start_pending()) return -1;
        const std::optional<std::string> error = sources_.streamline_error();
        // Not started, not pending and no error recorded means nothing is known yet, so this is
        // not a refusal.
        if (!error || error->empty()) return -1;
        return refuse(reason, "NVIDIA Streamline did not start (" + *error + ")");
    }
    bool supported = false;
    std::string why;
    {
        std::lock_guard lock(cache_mutex_);
        const int generation = sources_.streamline_generation();
        // Support is fetched again only when the generation number changes, so a new generation
        // replaces the old answer.
        if (generation != cached_gen_) {
            cached_ = sources_.streamline_support(adapter->luid);
            cached_gen_ = generation;
        }
        if (name == "dlss_g") supported = cached_.frameGeneration, why = cached_.frameGenerationReason;
        else if (name == "reflex") supported = cached_.reflex, why = cached_.reflexReason;
        else supported = cached_.dlss, why = cached_.dlssReason;
    }
    if (supported) return 1;
    // This depends on the wording of the reason: a text with "started without" means unknown, so
    // changing that phrase where it is made would turn -1 into a refusal.
    if (why.find("started without") != std::string::npos) return -1;
    const char* prefix = name == "dlss_g"   ? "this graphics card or driver cannot run DLSS Frame Generation: "
                         : name == "reflex" ? "this graphics card or driver cannot run NVIDIA Reflex: "
                                            : "this graphics card or driver cannot run DLSS: ";
    return refuse(reason, prefix + why);
}

}  // namespace qel::gpu
