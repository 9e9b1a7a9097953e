// The preparation worker and the retire thread.
#include "runtime/scene_source/content/prep_workers.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "runtime/audio/host_pcm_output.h"
#include "runtime/platform/process/thread_priority.h"
#include "runtime/scene/assets/geometry_cache.h"

namespace qel::scene_source {

namespace {

// Two threads work beside the presenter. The worker loops over the capture feed: it takes a free
// RAM slot, copies the frame and RAM into an Item, lets the preparer add missing content and
// appends the Item to a first-in, first-out queue. When no capture is waiting it may run one
// pre-warm step, then looks at the feed again. Popped items keep their slot until release_slot, so
// a presenter that keeps all eight stalls the worker. The retire thread empties a list guarded by
// the same mutex as queue and slots.
void short_wait(int microseconds) {
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void raise_max(std::atomic<double>& target, double value) {
    // A failed exchange reloads `seen`, so the loop ends once the value is stored or a larger one
    // is there: with 12 against 8, if another thread stores 15 first, 12 > 15 ends it.
    double seen = target.load();
    while (value > seen && !target.compare_exchange_weak(seen, value)) {
    }
}

constexpr int kWaitUs = 300;
constexpr int kBelowNormalNice = 5;
constexpr double kSlowCaptureMs = 50.0;
constexpr int kCapSysNice = 23;

// Whether the calling thread may give itself back its present nice value
// once lowered: with the capability to raise priorities, or a nice limit
// that reaches it (Linux allows a nice value n when 20 - n is at most the
// soft RLIMIT_NICE).
bool can_restore_priority() {
    // getpriority can return -1 as a real nice value, so only errno, cleared beforehand, tells a
    // failure apart.
    errno = 0;
    const int nice_now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    if (nice_now == -1 && errno != 0) return false;
    rlimit limit{};
    // At nice 0 the soft limit must be at least 20, at nice 5 only 15. When this test fails, the
    // capability mask decides.
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 && rlim_t(20 - nice_now) <= limit.rlim_cur) return true;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    bool capable = false;
    while (std::fgets(line, sizeof line, status)) {
        unsigned long long caps = 0;
        if (std::sscanf(line, "CapEff: %llx", &caps) == 1) {
            capable = (caps >> kCapSysNice) & 1u;
            break;
        }
    }
    std::fclose(status);
    return capable;
}

}  // namespace

void select_world_objects(const scene::GuestRam& ram, scene::SceneFrame& frame, const WorldSettings& w,
                          const WorldSelectors& selectors) {
    // The fifth argument is true only when neither the wide view nor a draw distance is set, that
    // is, when no selection below will run.
    if (w.world_radius > 0.0f && selectors.collect_rt_world)
        selectors.collect_rt_world(ram, frame, w.world_radius, w.world_limit, !w.wide && w.draw_distance == 0,
                                   w.view_aspect);
    if (w.draw_distance > 0) {
        // A draw distance without its selector ends here; the wide selection is not used in its
        // place, even when `wide` is set.
        if (!selectors.draw_distance) return;
        if (w.wide)
            selectors.draw_distance(ram, frame, w.view_aspect, w.cull_margin, w.fill_band, w.draw_distance);
        else
            selectors.draw_distance(ram, frame, 4.0f / 3.0f, 1.0f, false, w.draw_distance);
    } else if (w.wide && selectors.wide) {
        selectors.wide(ram, frame, w.view_aspect, w.cull_margin, w.fill_band);
    }
}

PrepWorkers::PrepWorkers(CaptureFeed& feed, PresenterFacts& facts, ContentPreparer* preparer, Clock clock,
                         Options options)
    : feed_(feed), facts_(facts), preparer_(preparer), clock_(std::move(clock)), options_(std::move(options)) {
    // The slots start as empty vectors; a slot's memory is allocated when a capture is first
    // copied into it.
    slot_ram_.resize(kSlots);
    for (int i = 0; i < kSlots; ++i) free_slots_.push_back(i);
    for (auto& s : capture_swaps_) s.store(0, std::memory_order_relaxed);
}

PrepWorkers::~PrepWorkers() { stop_and_join(); }

void PrepWorkers::start() {
    if (!worker_.joinable()) worker_ = std::thread([this] { worker_body(); });
    if (!retirer_.joinable()) retirer_ = std::thread([this] { retire_body(); });
}

void PrepWorkers::stop_and_join() {
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
    {
        // Taking the lock once after setting stop means the retire thread has either not tested
        // its condition yet and will see stop, or is already waiting and gets the notification.
        // Without it the notification could fall between the two and cost a full wait timeout.
        std::lock_guard lock(queue_mutex_);
    }
    retire_cv_.notify_all();
    if (retirer_.joinable()) retirer_.join();
}

void PrepWorkers::store_capture(std::uint64_t seq, std::shared_ptr<const HudAliasMap> aliases,
                                std::uint64_t swaps) {
    {
        std::lock_guard lock(alias_mutex_);
        // The arrays are rings of 256 entries: sequence 300 lands in entry 44 and replaces what
        // sequence 44 left there. A capture must be prepared before 256 later ones are stored to
        // find its own values.
        capture_aliases_[seq & 255].swap(aliases);
    }
    capture_swaps_[seq & 255].store(swaps, std::memory_order_release);
    // The previous map (now in `aliases`) is released outside the lock.
}

std::unique_ptr<Item> PrepWorkers::pop_ready(std::size_t* queued) {
    std::lock_guard lock(queue_mutex_);
    // The length includes the item about to be taken, and is written as 0 when the queue is empty.
    if (queued) *queued = ready_.size();
    if (ready_.empty()) return nullptr;
    std::unique_ptr<Item> item = std::move(ready_.front());
    ready_.pop_front();
    return item;
}

void PrepWorkers::release_slot(int slot) {
    // Content-only items carry slot -1, so they can be passed here without effect. A real slot
    // must be given back once per item, since a second return would let two items share its RAM.
    if (slot < 0 || slot >= kSlots) return;
    std::lock_guard lock(queue_mutex_);
    free_slots_.push_back(slot);
}

const std::uint8_t* PrepWorkers::slot_ram(int slot) const {
    if (slot < 0 || slot >= kSlots) return nullptr;
    // The slot is owned by the item that names it; the worker does not touch
    // it until the slot is given back.
    const auto& bytes = slot_ram_[std::size_t(slot)];
    return bytes.size() >= kSlotBytes ? bytes.data() : nullptr;
}

void PrepWorkers::set_renderer(std::shared_ptr<SceneRendererApi> renderer) {
    {
        std::lock_guard lock(renderer_mutex_);
        renderer_.swap(renderer);
    }
    renderer_changed_.store(true);
    // The previous renderer (now in `renderer`) goes when its last user is done.
}

std::shared_ptr<SceneRendererApi> PrepWorkers::renderer_now() {
    std::lock_guard lock(renderer_mutex_);
    // The returned copy keeps the renderer alive for the caller's whole batch, even if
    // set_renderer replaces it meanwhile.
    return renderer_;
}

void PrepWorkers::retire(std::shared_ptr<void> object) {
    {
        std::lock_guard lock(queue_mutex_);
        retired_.push_back(std::move(object));
    }
    retire_cv_.notify_one();
}

std::size_t PrepWorkers::free_slot_count() const {
    std::lock_guard lock(queue_mutex_);
    return free_slots_.size();
}

std::size_t PrepWorkers::ready_count() const {
    std::lock_guard lock(queue_mutex_);
    return ready_.size();
}

void PrepWorkers::worker_body() {
    // Asked on the worker itself, because on Linux a nice value belongs to a thread.
    may_lower_ = options_.prewarm_low && can_restore_priority();
    prewarm_lowered = may_lower_;
    while (!stop_.load()) {
        if (const scene::SceneLive::Published* published = feed_.acquire()) {
            prepare_capture(*published);
            continue;
        }
        // Pre-warming waits until a capture with full RAM has primed the preparer through
        // flush_state. Under pacing pressure the worker only sleeps, and still looks for captures
        // every round.
        if (preparer_ && worker_primed_ && preparer_->prewarm_active()) {
            if (options_.pacing_pressure && options_.pacing_pressure()) {
                short_wait(kWaitUs);
                continue;
            }
            prewarm_once();
            continue;
        }
        short_wait(kWaitUs);
    }
}

void PrepWorkers::prewarm_once() {
    // Keeps the queue from growing without bound while the presenter is not popping: with 48 items
    // a step still runs and may make it 49, and from there on steps wait.
    if (ready_count() > kPrewarmQueueLimit) {
        short_wait(kWaitUs);
        return;
    }
    const bool lowered = may_lower_ && set_thread_nice(kBelowNormalNice, true) == 0;
    const std::int64_t t0 = clock_();
    auto item = std::make_unique<Item>();
    std::shared_ptr<SceneRendererApi> renderer = renderer_now();
    const bool did = preparer_->prewarm_step(*item, renderer.get());
    // The priority is raised again only if lowering it succeeded; this must come before the next
    // capture is prepared.
    if (lowered && set_thread_nice(-kBelowNormalNice, true) != 0) {
        // Refused after all: no further step is lowered (this one stays).
        may_lower_ = false;
        prewarm_lowered = false;
    }
    if (!item->adoptions.empty() || !item->meshes.empty()) {
        std::lock_guard lock(queue_mutex_);
        ready_.push_back(std::move(item));
    }
    const double ms = double(clock_() - t0) * 1e-6;
    raise_max(longest_prewarm_ms, ms);
    if (ms > 20.0) {
        slow_prewarm_steps.fetch_add(1);
        if (options_.trace) std::fprintf(stderr, "SCENE PREWARM slow step: %.1f ms\n", ms);
    }
    // A step that did nothing sleeps, so that the worker does not spin.
    if (!did) short_wait(kWaitUs);
}

void PrepWorkers::prepare_capture(const scene::SceneLive::Published& published) {
    int slot = -1;
    for (;;) {
        {
            // The lock covers only the look at the list, not the sleep below, or release_slot
            // could not get in to return a slot. Taking from the back reuses the slot returned
            // last.
            std::lock_guard lock(queue_mutex_);
            if (!free_slots_.empty()) {
                slot = free_slots_.back();
                free_slots_.pop_back();
            }
        }
        if (slot >= 0) break;
        if (stop_.load()) return;
        short_wait(kWaitUs);
    }

    const std::int64_t t0 = clock_();
    auto item = std::make_unique<Item>();
    item->revision = options_.texture_revision ? options_.texture_revision() : 0;
    // The worker's revision starts at 0, so a first revision other than 0 also counts as a change
    // and flushes.
    if (item->revision != worker_revision_) {
        worker_revision_ = item->revision;
        item->flush = true;
    }
    item->frame = published.frame;
    // The combat sounds the frame asks for go to the host's sound output.
    if (const std::uint32_t sounds = item->frame.gore.combat_sounds; sounds != 0) pending_combat_sounds.fetch_or(sounds);
    item->seq = published.publish_seq;
    item->vbl = published.vblank;
    item->gaps = published.gaps;
    item->replaced = published.lost;
    item->present_vbl = published.present_vblank;
    item->capture_ns = std::int64_t(published.capture_end);
    item->capture_cost_ns = published.capture_time;
    item->a_published = facts_.a_published();
    item->system_swaps = feed_.text_swap_events();
    // Pairs with the release store in store_capture.
    item->swaps_at_capture = capture_swaps_[item->seq & 255].load(std::memory_order_acquire);
    {
        std::lock_guard lock(alias_mutex_);
        item->aliases = capture_aliases_[item->seq & 255];
    }
    item->slot = slot;

    std::vector<std::uint8_t>& ram = slot_ram_[std::size_t(slot)];
    if (published.has_ram) ram.assign(published.ram.begin(), published.ram.end());
    if (ram.size() >= kSlotBytes) {
        const scene::GuestRam guest{ram.data()};
        const std::uint64_t signature = scene::model_set_signature(guest);
        const std::uint32_t state = item->frame.state.game_state;
        const std::uint32_t sets = item->frame.state.model_set_count;
        // The first capture has nothing to compare with, so it is not marked as a flush here; the
        // unprimed worker still resets the preparer below.
        if (signature_valid_ &&
            (state != last_state_ || sets != last_model_sets_ || signature != last_signature_))
            item->flush = true;
        last_state_ = state;
        last_model_sets_ = sets;
        last_signature_ = signature;
        signature_valid_ = true;

        std::shared_ptr<SceneRendererApi> renderer = renderer_now();
        const bool changed = renderer_changed_.exchange(false);
        // A new renderer or the first capture resets the preparer without marking the item as a
        // flush. The reset has to precede prepare(), which then requests the content anew.
        if (item->flush || changed || !worker_primed_) {
            if (preparer_) preparer_->flush_state(renderer.get());
            worker_primed_ = true;
        }
        if (item->flush) {
            // The generation is stored before the start time, so a reader that sees a start time
            // other than 0 also finds its generation.
            flush_a_generation.store(facts_.a_generation());
            flush_started_ns.store(clock_());
        }
        // The selection changes the item's frame, so it runs before prepare() receives the item.
        if (options_.world) select_world_objects(guest, item->frame, options_.world(), options_.selectors);
        if (options_.prepare && preparer_) {
            // The totals cover the whole run, so the report takes differences: 120 textures before
            // and 127 after means 7 for this capture.
            const ContentPreparer::Totals before = preparer_->totals();
            preparer_->prepare(*item, guest, renderer.get());
            const double ms = double(clock_() - t0) * 1e-6;
            if (ms > kSlowCaptureMs && options_.trace) {
                const ContentPreparer::Totals after = preparer_->totals();
                std::fprintf(stderr,
                             "SCENE PREPARE slow: capture vbl %u state 0x%04X flush %d: %.1f ms; textures built %llu "
                             "(read+decode %.1f ms, GPU create %.1f ms), meshes %llu (%.1f ms), light maps %llu "
                             "(%.1f ms)\n",
                             item->vbl, item->frame.state.game_state, int(item->flush), ms,
                             (unsigned long long)(after.textures - before.textures),
                             after.tex_load_ms - before.tex_load_ms, after.tex_create_ms - before.tex_create_ms,
                             (unsigned long long)(after.meshes - before.meshes),
                             after.mesh_decode_ms - before.mesh_decode_ms,
                             (unsigned long long)(after.lightmaps - before.lightmaps),
                             after.lightmap_ms - before.lightmap_ms);
            }
        }
    }

    const std::int64_t now = clock_();
    // Preparation time starts once a slot was obtained, while the age counts from the capture's
    // end. A capture that ended at 100 ms, got its slot at 112 and is ready at 130 has 18 ms of
    // preparation and an age of 30.
    item->prep_ms = double(now - t0) * 1e-6;
    item->ready_age_ms = double(now - item->capture_ns) * 1e-6;
    captures_prepared.fetch_add(1);
    std::lock_guard lock(queue_mutex_);
    ready_.push_back(std::move(item));
    // Cleared only after the item is queued, so the flush never looks finished while its item is
    // still missing.
    flush_started_ns.store(0);
}

void PrepWorkers::retire_body() {
    set_thread_nice(kBelowNormalNice, true);
    std::unique_lock lock(queue_mutex_);
    while (!stop_.load()) {
        retire_cv_.wait_for(lock, std::chrono::milliseconds(50),
                            [this] { return !retired_.empty() || stop_.load(); });
        std::vector<std::shared_ptr<void>> list;
        // Swapping the list out lets the destructors run without the queue lock, so a slow release
        // does not hold up pop_ready, release_slot or further retire() calls.
        list.swap(retired_);
        lock.unlock();
        if (!list.empty()) {
            const std::int64_t t0 = clock_();
            retired_objects.fetch_add(list.size());
            while (!list.empty()) list.pop_back();  // last to first
            raise_max(longest_release_ms, double(clock_() - t0) * 1e-6);
        }
        lock.lock();
    }
    // Whatever is still queued at stop goes with the source.
    std::vector<std::shared_ptr<void>> rest;
    // The loop ends with the lock held; these last objects are released when the function returns,
    // after the unlock.
    rest.swap(retired_);
    lock.unlock();
    retired_objects.fetch_add(rest.size());
}

}  // namespace qel::scene_source
