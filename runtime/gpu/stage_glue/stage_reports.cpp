/*
 * Formats the status snapshots of the two presentation stages as text for the log. Both functions
 * work only from the status passed in, so a caller takes the snapshot while the stage is alive and
 * may print the text later.
 */
#include "runtime/gpu/stage_glue/stage_reports.h"

#include <cstdint>
#include <cstdio>

namespace qel::gpu {

std::string post_report(const post::PresenterPostStage::Status& s) {
    // The cast makes each counter match %llu, since uint64_t is unsigned long on some platforms.
    auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    const std::string head = "POST stage: runtime " + std::string(s.runtime_available ? "available" : "missing") +
                             " (" + s.runtime_version + "); active preset \"" + s.active_preset + "\"; ";
    char tail[512];
    // Only numbers are written to the fixed buffer. The texts of unknown length are joined as
    // strings, so a long error message cannot push the counters out.
    std::snprintf(tail, sizeof tail, "; frames=%llu new images=%llu; beam span %.5f, clock from presenter %d, resyncs "
                  "%llu, missed refreshes %llu\n",
                  u(s.frames), u(s.new_images), s.beam_span, s.clock_from_presenter ? 1 : 0, u(s.resyncs),
                  u(s.missed_refreshes));
    // The error part appears only when there is one; the tail brings its own leading semicolon and
    // the closing newline.
    return head + "loads=" + std::to_string(s.loads) + " failures=" + std::to_string(s.failures) +
           (s.last_error.empty() ? "" : "; last error: " + s.last_error) + tail;
}

std::string upscale_report(const upscale::StageStatus& s) {
    using upscale::qualityName;
    using upscale::techniqueName;
    auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    char a[1024], b[512];
    // Here the upscaler and fallback texts do go through the buffer. snprintf stops at its size,
    // so anything beyond 1023 characters is cut, the end of the line first.
    std::snprintf(a, sizeof a,
                  "UPSCALE stage: requested %s active %s quality %s render %ux%u output %ux%u; %s%s%s; "
                  "evaluations=%llu pass-through=%llu copies=%llu resets=%llu recreations=%llu failures=%llu\n",
                  techniqueName(s.requested), techniqueName(s.active), qualityName(s.quality), s.renderWidth,
                  s.renderHeight, s.outputWidth, s.outputHeight, s.upscaler.c_str(),
                  s.fallback.empty() ? "" : "; fallback: ", s.fallback.c_str(), u(s.evaluations), u(s.passThrough),
                  u(s.copies), u(s.resets), u(s.recreations), u(s.failures));
    // Levels other than 1 and 2 print as "off".
    const char* level = s.motionBlur == 1 ? "low" : s.motionBlur == 2 ? "high" : "off";
    std::snprintf(b, sizeof b,
                  "UPSCALE motion blur: level %s blurred=%llu reset=%llu held=%llu%s%s; frame generation inputs: "
                  "hud-free %llu without %llu\n",
                  level, u(s.blurred), u(s.blurResets), u(s.held), s.blurError.empty() ? "" : "; error: ",
                  s.blurError.c_str(), u(s.hudFree), u(s.withoutHudFree));
    return std::string(a) + b;
}

}  // namespace qel::gpu
