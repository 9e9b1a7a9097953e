// The presenter facts of the running program.
#include "runtime/scene_source/process_facts.h"

#include "runtime/gpu/presenter/compose/frame_composer.h"
#include "runtime/gpu/presenter/source_exchange.h"

namespace qel::scene_source {

// Passes the presenter's process-wide signals through to callers and holds no state of its own, so
// every instance sees the same values.
std::uint64_t ProcessPresenterFacts::a_published() const { return gpu::source_exchange().published.load(); }
std::uint64_t ProcessPresenterFacts::a_generation() const { return gpu::picture::a_generation.load(); }
std::uint64_t ProcessPresenterFacts::dac_tables(std::uint8_t* out) const { return gpu::dac_tables(out); }
void ProcessPresenterFacts::set_b_suppresses_a(bool value) { gpu::picture::b_suppresses_a.store(value); }

void ProcessPresenterFacts::note_take(std::uint32_t state, std::uint32_t field, std::int64_t now_ns) {
    gpu::picture::state.store(state);
    gpu::picture::field.store(field);
    gpu::picture::taken_ns.store(now_ns);
    // Raised after the three stores, so a reader that sees the new count finds this take's values
    // or later ones.
    gpu::picture::takes.fetch_add(1);
}

}  // namespace qel::scene_source
