// The program's own presenter facts and capture feed: the presenter's
// process-wide picture signals and scan-out exchange, and the live capture.
#pragma once

#include "runtime/scene_source/source_api.h"

namespace qel::scene_source {

class ProcessPresenterFacts final : public PresenterFacts {
public:
    std::uint64_t a_published() const override;
    std::uint64_t a_generation() const override;
    std::uint64_t dac_tables(std::uint8_t* out) const override;
    void set_b_suppresses_a(bool value) override;
    void note_take(std::uint32_t state, std::uint32_t field, std::int64_t now_ns) override;
};

class SceneLiveFeed final : public CaptureFeed {
public:
    explicit SceneLiveFeed(scene::SceneLive& live) : live_(live) {}
    const scene::SceneLive::Published* acquire() override { return live_.acquire(); }
    std::uint64_t present_events() const override { return live_.present_events.load(); }
    std::uint64_t text_swap_events() const override { return live_.text_swap_events.load(); }
    std::uint64_t captures_published() const override { return live_.captures_published.load(); }

private:
    scene::SceneLive& live_;
};

}  // namespace qel::scene_source
