// The platform's side of the buy-health hint: the values the run thread
// publishes (each player's health, the seats in play, refused purchases)
// and, once per interface frame, the seats built from them and the seats'
// devices, handed to the hint's drawing. The setters run on the run thread
// (each value a relaxed atomic; the refusal counter moves last); everything
// else runs on the main thread.
#pragma once

#include <imgui.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "runtime/host/ui/screens/notices/health_hint_feed.h"

namespace qel {

class PlayerInputs;
struct PcSettings;

class HealthHintPass {
public:
    // Run thread.
    void set_players(const std::array<int, 4>& health, unsigned mask);
    void note_refusal(int player, std::uint32_t needed, std::uint32_t held);

    // Main thread: what a frame reads of the platform.
    struct Frame {
        const PcSettings* settings = nullptr;
        PlayerInputs* inputs = nullptr;
        int price = -1;               // -1: buying is not possible
        std::array<int, 4> gold{};
        int party_player = -1;         // the party's local player, -1 outside one
        std::uint64_t now_ms = 0;
    };
    // The feed's inputs of this frame (the devices looked up on the seats).
    health_hint_feed::Inputs inputs(const Frame& f) const;
    // Passes on a new refusal and draws the hint over the viewport.
    void draw(ImDrawList* list, const ImGuiViewport* viewport, const Frame& f);
    // The hint needs interface frames: it is animating, or some seat could
    // show a badge now.
    bool live(const Frame& f) const;

private:
    std::array<std::atomic<int>, 4> health_{};
    std::atomic<std::uint32_t> mask_{0};
    std::atomic<int> refusal_player_{-1};
    std::atomic<std::uint32_t> refusal_needed_{0}, refusal_held_{0};
    std::atomic<std::uint64_t> refusals_{0};
    std::uint64_t refusals_seen_ = 0;
};

}  // namespace qel
