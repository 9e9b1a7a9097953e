// The scene source's background side: the preparation worker, which turns
// each new capture into an Item with its own copy of the capture's guest RAM
// (in one of eight recycled 8 MiB slots) and queues it for the presenter
// thread, pre-warming between captures; and the retire thread, which
// releases GPU objects the renderer hands back away from the presenter.
//
// The presenter thread only pops finished items and gives slots back under
// the short queue lock; it never waits for preparation. The renderer the
// worker prepares for is a shared pointer taken under a short lock, so an
// installation never waits for a batch in progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/scene/guest_ram.h"
#include "runtime/scene_source/content/prepared_item.h"
#include "runtime/scene_source/source_api.h"

namespace qel::scene_source {

// The per-capture content work of the worker: which meshes, textures and
// light maps the renderer still lacks, built on the CPU into the item.
class ContentPreparer {
public:
    // The preparation counters the exit report prints, whole run.
    struct Counts {
        std::uint64_t prewarm_records = 0;      // pre-warm records handled
        std::uint64_t textures_created = 0;     // texture contents built
        std::uint64_t textures_reused = 0;      // texture contents found prepared
        std::uint64_t prewarm_checks = 0;       // pre-warmed meshes checked against a capture's RAM
        std::uint64_t prewarm_mismatches = 0;   // of those, the ones that differed
        std::uint64_t lightmaps_created = 0;
        std::uint64_t lightmaps_reused = 0;
        std::uint64_t lightmap_read_ns = 0;     // thread time reading light maps
        std::uint64_t lightmap_prepare_ns = 0;  // and preparing them
    };

    virtual ~ContentPreparer() = default;
    // Forgets everything requested since the last flush (a level change or a
    // new renderer): the renderer is then sent everything anew.
    virtual void flush_state(SceneRendererApi* renderer) = 0;
    // Requests and builds the capture's missing content into `item`.
    virtual void prepare(Item& item, const scene::GuestRam& ram, SceneRendererApi* renderer) = 0;
    // One pre-warm step into the content-only `item`; false when it did nothing.
    virtual bool prewarm_step(Item& item, SceneRendererApi* renderer) = 0;
    // Whether the pre-warm pass has work left.
    virtual bool prewarm_active() const = 0;
    // The counters so far (any thread).
    virtual Counts counts() const = 0;

    // The build totals so far (worker thread), for the slow-capture report.
    struct Totals {
        std::uint64_t textures = 0, meshes = 0, lightmaps = 0;
        double tex_load_ms = 0.0, tex_create_ms = 0.0, mesh_decode_ms = 0.0, lightmap_ms = 0.0;
    };
    virtual Totals totals() const { return {}; }
};

// What the worker selects the objects of a wide or far view and of the
// ray-traced world with, read from the source at each capture.
struct WorldSettings {
    float world_radius = 0.0f;  // 0: no ray-traced world
    std::uint32_t world_limit = 1536;
    bool wide = false;
    std::int32_t draw_distance = 0;
    float view_aspect = 4.0f / 3.0f;
    float cull_margin = 1.15f;
    bool fill_band = false;
};

// The selections themselves (each may be null: not available).
struct WorldSelectors {
    std::function<void(const scene::GuestRam&, scene::SceneFrame&, float radius, std::uint32_t limit,
                       bool own_selection, float aspect)>
        collect_rt_world;
    std::function<void(const scene::GuestRam&, scene::SceneFrame&, float aspect, float margin, bool fill_band,
                       std::int32_t level)>
        draw_distance;
    std::function<void(const scene::GuestRam&, scene::SceneFrame&, float aspect, float margin, bool fill_band)> wide;
};

// The capture's world objects: the ray-traced world's when there is one,
// then the draw-distance selection (at the wide view's aspect, margin and
// band when wide, else 4:3 without either) or else the wide selection.
void select_world_objects(const scene::GuestRam& ram, scene::SceneFrame& frame, const WorldSettings& settings,
                          const WorldSelectors& selectors);

class PrepWorkers {
public:
    static constexpr int kSlots = 8;
    static constexpr std::size_t kSlotBytes = scene::kGuestRamSize;
    static constexpr std::size_t kPrewarmQueueLimit = 48;

    struct Options {
        bool prepare = true;
        std::function<std::uint64_t()> texture_revision;  // the HD packs' revision; null reads 0
        std::function<bool()> pacing_pressure;            // null reads false
        bool trace = false;                               // slow-step reports
        // Pre-warm steps at below-normal priority, where the thread may
        // return to normal afterwards (Linux lets only a privileged thread
        // raise its priority again; without that the steps keep normal
        // priority, so that captures are never prepared lowered).
        bool prewarm_low = true;
        std::function<WorldSettings()> world;  // null: no world selection
        WorldSelectors selectors;
    };

    PrepWorkers(CaptureFeed& feed, PresenterFacts& facts, ContentPreparer* preparer, Clock clock,
                Options options);
    ~PrepWorkers();
    PrepWorkers(const PrepWorkers&) = delete;
    PrepWorkers& operator=(const PrepWorkers&) = delete;

    // Starts the worker and the retire thread when they do not run yet.
    void start();
    bool running() const { return worker_.joinable(); }
    // Sets stop and joins both threads (a capture waiting for a slot is dropped).
    void stop_and_join();

    // Guest thread, after each capture: the HUD aliases and the swap count at
    // the capture with sequence number `seq`.
    void store_capture(std::uint64_t seq, std::shared_ptr<const HudAliasMap> aliases, std::uint64_t swaps);

    // Presenter thread: the oldest prepared item (null when none) and the
    // queue length before it was taken.
    std::unique_ptr<Item> pop_ready(std::size_t* queued);
    void release_slot(int slot);
    // The slot's RAM bytes; null when the slot holds less than 8 MiB.
    const std::uint8_t* slot_ram(int slot) const;
    // A new renderer for the worker; marks the worker state for a flush.
    void set_renderer(std::shared_ptr<SceneRendererApi> renderer);
    // The renderer's retire sink: queues a GPU object for the retire thread.
    void retire(std::shared_ptr<void> object);

    // Set while the worker prepares a capture after a level flush: steady
    // time of that start (0 none) and the arcade generation then.
    std::atomic<std::int64_t> flush_started_ns{0};
    std::atomic<std::uint64_t> flush_a_generation{0};

    // Statistics.
    std::atomic<std::uint64_t> retired_objects{0};
    std::atomic<double> longest_release_ms{0.0};
    std::atomic<double> longest_prewarm_ms{0.0};
    std::atomic<std::uint64_t> slow_prewarm_steps{0};
    std::atomic<std::uint64_t> captures_prepared{0};
    // Whether pre-warm steps run at below-normal priority (known once the
    // worker runs).
    std::atomic<bool> prewarm_lowered{false};
    std::size_t free_slot_count() const;
    std::size_t ready_count() const;

private:
    void worker_body();
    void retire_body();
    void prepare_capture(const scene::SceneLive::Published& published);
    void prewarm_once();
    std::shared_ptr<SceneRendererApi> renderer_now();

    CaptureFeed& feed_;
    PresenterFacts& facts_;
    ContentPreparer* preparer_;
    Clock clock_;
    Options options_;

    std::atomic<bool> stop_{false};
    mutable std::mutex queue_mutex_;
    std::condition_variable retire_cv_;
    std::deque<std::unique_ptr<Item>> ready_;
    std::vector<int> free_slots_;
    std::vector<std::shared_ptr<void>> retired_;
    std::vector<std::vector<std::uint8_t>> slot_ram_;

    std::mutex alias_mutex_;
    std::array<std::shared_ptr<const HudAliasMap>, 256> capture_aliases_{};
    std::array<std::atomic<std::uint64_t>, 256> capture_swaps_{};

    std::mutex renderer_mutex_;
    std::shared_ptr<SceneRendererApi> renderer_;
    std::atomic<bool> renderer_changed_{false};

    // Worker-only state.
    bool may_lower_ = false;
    bool worker_primed_ = false;
    bool signature_valid_ = false;
    std::uint32_t last_state_ = 0, last_model_sets_ = 0;
    std::uint64_t last_signature_ = 0;
    std::uint64_t worker_revision_ = 0;

    std::thread worker_, retirer_;
};

}  // namespace qel::scene_source
