// Fakes of the scene source's neighbours: a renderer that records what it
// is handed, a driver whose present can be told to fail, targets that log
// their state changes, a factory whose builds can be held back, presenter
// facts and a capture feed the test steps by hand, and a manual clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/renderer/resources/texture_prep.h"
#include "runtime/scene_source/live_scene_source.h"
#include "runtime/scene_source/content/prep_workers.h"
#include "tests/support/eventually.h"

namespace qel::scene_source::testing {

// Logs what the renderer, driver, targets and factory are asked to do into one shared Journal, as
// short strings in call order, so a test can assert order across objects. The factory makes a
// renderer in build, then a driver and targets in install, and passes its Journal on to them; they
// hold it by reference, so it must outlive them. The feed, facts and preparer keep counters
// instead. Factory and preparer can also hold a calling thread on a condition variable until the
// test releases it.
struct ManualClock {
    std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
    Clock clock() const {
        // The lambda owns a share of the counter rather than pointing at this struct, so a Clock
        // handed out earlier outlives the ManualClock and sees later advances.
        auto p = ns;
        return [p] { return p->load(); };
    }
    // Fractions count and are cut to whole nanoseconds: 2.5 adds 2,500,000.
    void advance_ms(double ms) { ns->fetch_add(std::int64_t(ms * 1e6)); }
    std::int64_t now() const { return ns->load(); }
};

struct Journal {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    // Empties the log as it returns it, so a second take holds just what was added in between.
    // Swapping under the lock puts an event from another thread in exactly one of the two results.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    // Compares whole strings and leaves the log as it is: "mesh 16" does not match "mesh 16 null".
    std::size_t count(const std::string& e) {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& x : events) n += x == e;
        return n;
    }
};

class FakeRenderer final : public SceneRendererApi {
public:
    explicit FakeRenderer(Journal& j, int id) : journal(j), id(id) {}
    const RendererStats& stats() const override { return stats_; }
    void flush_caches() override { journal.add("flush_caches"); }
    void refresh_texture_state(const std::uint8_t*) override {}
    void set_dac_tables(const std::uint8_t* t) override { journal.add(t ? "dac" : "dac null"); }
    // Only the texture id reaches the log. The texels and renderer words are ignored here, so a
    // test of those has to look at the adoption itself.
    void adopt_texture(std::uint32_t texture, PreparedTexturePtr, std::uint32_t, std::int16_t, std::uint8_t) override {
        journal.add("texture " + std::to_string(texture));
    }
    void adopt_lightmap(std::uint32_t set, std::uint32_t record, PreparedTexturePtr) override {
        journal.add("lightmap " + std::to_string(set) + ":" + std::to_string(record));
    }
    // Takes ownership, so the mesh is freed on return; the log keeps its address and whether there
    // was one, as in "mesh 16" or "mesh 16 null".
    void adopt_mesh(std::uint32_t address, std::unique_ptr<scene::Mesh> mesh) override {
        journal.add("mesh " + std::to_string(address) + (mesh ? "" : " null"));
    }
    int rt_level() const override { return 0; }
    int rt_gi_level() const override { return 0; }
    bool rt_available() const override { return traces; }
    std::string rt_status() const override { return "off"; }
    std::uint32_t texture_variant() const override { return 1; }
    void wait_for_gpu() override {}
    // Stored but not called by this class; a test can call retire_sink itself.
    void set_retire_sink(std::function<void(std::shared_ptr<void>)> sink) override { retire_sink = std::move(sink); }
    // Records each preparation as "prepare WxH mode M world W dir D first F"
    // (F: the first texel's red byte) and hands out numbered texels.
    PreparedTexturePtr prepare_texture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t mode, bool world, const std::string& dir) override {
        // The first texel is read only when both sides are non-zero. An empty image logs "first
        // -1" and its rgba is not touched.
        const std::string what = "prepare " + std::to_string(width) + "x" + std::to_string(height) + " mode " +
                                 std::to_string(mode) + " world " + std::to_string(int(world)) + " dir " + dir +
                                 " first " + std::to_string(width != 0 && height != 0 ? int(rgba[0]) : -1);
        journal.add(what);
        auto made = std::make_shared<scene_render::PreparedTexture>();
        // Ids start at 1 and come from an atomic, so preparations running on several threads get
        // distinct ones. The journal's lock is already released by now, so the two mutexes are not
        // held together.
        made->content_key = std::uint64_t(++prepared);
        std::lock_guard lock(prepared_mutex);
        prepared_what[int(made->content_key)] = what;
        return made;
    }
    // What the texels with this id were prepared from.
    std::string what(const PreparedTexturePtr& texels) {
        if (!texels) return "none";
        std::lock_guard lock(prepared_mutex);
        // Ids count per renderer, so ask the renderer that made the texels: another renderer's id
        // 1 names different ones. An id this renderer did not give out yields an empty string,
        // because operator[] inserts it.
        return prepared_what[int(texels->content_key)];
    }

    Journal& journal;
    int id;
    std::atomic<int> prepared{0};
    std::mutex prepared_mutex;
    std::map<int, std::string> prepared_what;
    RendererStats stats_;
    std::function<void(std::shared_ptr<void>)> retire_sink;
    bool traces = false;
};

class FakeDriver final : public SceneDriverApi {
public:
    explicit FakeDriver(Journal& j) : journal(j) {}
    void submit(const scene::SceneFrame&, std::uint64_t seq, std::uint32_t, std::uint32_t, const std::uint8_t*,
                std::uint32_t) override {
        journal.add("submit " + std::to_string(seq));
        last_seq = seq;
        have = true;
    }
    // Logs before deciding, so a refused present still appears in the journal. It fails until the
    // first submit and while refuse is set, and then leaves `shown` untouched; otherwise it shows
    // the latest submitted seq.
    bool present(double, const std::uint8_t*, DisplayedFrame& shown) override {
        journal.add("present");
        if (!have || refuse) return false;
        shown.seq_b = last_seq;
        shown.kind = 1;
        shown.info = info;
        return true;
    }
    // Only logs. have and last_seq keep their values, so a present after a reset still succeeds
    // with the last submitted seq.
    void reset() override { journal.add("driver reset"); }
    void set_title_camera(bool, bool) override {}
    float title_fade() const override { return 0.0f; }
    std::uint64_t starved() const override { return 0; }

    Journal& journal;
    std::uint64_t last_seq = 0;
    bool have = false;
    bool refuse = false;
    FrameInfo info;  // what each picture reports of itself
};

class FakeTargets final : public SceneTargets {
public:
    explicit FakeTargets(Journal& j) : journal(j) {}
    void colour_to_readable(gpu::CommandList*) override { journal.add("colour readable"); }
    void colour_to_writable(gpu::CommandList*) override { journal.add("colour writable"); }
    void aux_to_readable(gpu::CommandList*) override { journal.add("aux readable"); }
    void aux_to_writable(gpu::CommandList*) override { journal.add("aux writable"); }
    bool has_layer() const override { return with_layer; }
    bool has_particle_mask() const override { return false; }
    gpu::Resource colour() const override { return gpu::Resource{7}; }
    // Reads the same flag as has_layer, so the two agree: without a layer this is a default
    // Resource, not handle 11.
    gpu::Resource layer() const override { return with_layer ? gpu::Resource{11} : gpu::Resource{}; }
    bool with_layer = false;  // a 2D layer of its own (Resource 11)
    gpu::Resource depth() const override { return gpu::Resource{8}; }
    gpu::Resource motion() const override { return gpu::Resource{9}; }
    gpu::Resource particle_mask() const override { return gpu::Resource{10}; }
    Journal& journal;
};

class FakeFactory final : public RendererFactory {
public:
    explicit FakeFactory(Journal& j) : journal(j) {}
    // Announces its start, waits while builds are held, then fails or makes a renderer. A failed
    // build throws before the journal entry and before `built` is raised, so it leaves no "build"
    // event and uses up no id.
    std::shared_ptr<SceneRendererApi> build(const RendererPlan& plan) override {
        {
            std::unique_lock lock(mutex);
            ++builds_started;
            build_thread = std::this_thread::get_id();
            // Must come before the wait below: it wakes wait_builds_started, letting a test see
            // that a held build has begun. Both directions share one condition variable, hence
            // notify_all.
            cv.notify_all();
            cv.wait(lock, [this] { return !hold_builds; });
            // Checked after the wait, so fail() also hits a build that is already being held. The
            // flag clears itself, and the next build succeeds.
            if (fail_next) {
                fail_next = false;
                throw std::runtime_error("shader compile failed");
            }
        }
        journal.add("build " + std::to_string(plan.width) + "x" + std::to_string(plan.height));
        last_plan = plan;
        auto made = std::make_shared<FakeRenderer>(journal, ++built);
        made->traces = renderers_trace;
        return made;
    }
    // The renderer must be a FakeRenderer, since it is cast without a check. The layer size is
    // read here, so changing layer_width later affects only the next installation.
    Installation install(const RendererPlan&, SceneRendererApi& renderer) override {
        journal.add("install " + std::to_string(static_cast<FakeRenderer&>(renderer).id));
        Installation in;
        auto driver = std::make_unique<FakeDriver>(journal);
        // Borrowed: the Installation returned below owns the driver, so last_driver is valid only
        // while that driver lives.
        last_driver = driver.get();
        in.driver = std::move(driver);
        auto targets = std::make_unique<FakeTargets>(journal);
        targets->with_layer = layer_width != 0;
        in.targets = std::move(targets);
        in.layer_width = layer_width;
        in.layer_height = layer_height;
        in.layer_aspect = layer_width != 0 ? 4.0f / 3.0f : 0.0f;
        installed = static_cast<FakeRenderer*>(&renderer);
        return in;
    }
    // A null renderer logs "discard 0", which cannot be mistaken for one of this factory's
    // renderers because their ids start at 1.
    void discard(std::shared_ptr<SceneRendererApi> r) override {
        journal.add("discard " + std::to_string(r ? static_cast<FakeRenderer&>(*r).id : 0));
    }
    std::atomic<bool> renderers_trace{false};
    std::uint32_t layer_width = 0, layer_height = 0;  // the 2D layer installations get; 0: none
    // Stops builds that have not yet passed the wait in build; one already past it finishes
    // normally.
    void hold() {
        std::lock_guard lock(mutex);
        hold_builds = true;
    }
    void fail() {
        std::lock_guard lock(mutex);
        fail_next = true;
    }
    int started() {
        std::lock_guard lock(mutex);
        return builds_started;
    }
    void release_builds() {
        std::lock_guard lock(mutex);
        hold_builds = false;
        cv.notify_all();
    }
    // Counts starts since the factory was made, failed ones included, so the second build needs n
    // = 2. There is no timeout: it blocks until that many have started.
    void wait_builds_started(int n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return builds_started >= n; });
    }

    Journal& journal;
    std::mutex mutex;
    std::condition_variable cv;
    bool hold_builds = false;
    bool fail_next = false;
    int builds_started = 0;
    std::thread::id build_thread;  // the thread of the latest build
    std::atomic<int> built{0};
    RendererPlan last_plan;
    FakeDriver* last_driver = nullptr;
    FakeRenderer* installed = nullptr;
};

class FakeFacts final : public PresenterFacts {
public:
    std::uint64_t a_published() const override { return published.load(); }
    std::uint64_t a_generation() const override { return generation.load(); }
    // Writes nothing to the buffer and returns just the version number the test has set.
    std::uint64_t dac_tables(std::uint8_t*) const override { return dac_version.load(); }
    void set_b_suppresses_a(bool v) override { b_suppresses_a = v; }
    void note_take(std::uint32_t, std::uint32_t, std::int64_t) override { takes.fetch_add(1); }
    std::atomic<std::uint64_t> published{0}, generation{0}, dac_version{0}, takes{0};
    std::atomic<bool> b_suppresses_a{false};
};

class FakeFeed final : public CaptureFeed {
public:
    // Hands out captures oldest first, each once. The pointer always refers to `taken`, so the
    // next successful acquire overwrites what the last one returned; an empty queue gives null and
    // leaves `taken` alone.
    const scene::SceneLive::Published* acquire() override {
        std::lock_guard lock(mutex);
        if (queue.empty()) return nullptr;
        taken = std::move(queue.front());
        queue.pop_front();
        return &taken;
    }
    std::uint64_t present_events() const override { return presents.load(); }
    std::uint64_t text_swap_events() const override { return text_swaps.load(); }
    std::uint64_t captures_published() const override { return published.load(); }

    // Publishes a capture with a full RAM copy (or `ram_bytes` of it).
    void publish(std::uint64_t seq, std::uint32_t vbl, std::int64_t capture_ns, std::uint32_t state = 0x4000,
                 std::size_t ram_bytes = scene::kGuestRamSize, std::int32_t blit_frame_override = -1,
                 std::uint32_t combat_sounds = 0) {
        // Built before the lock is taken, so that zero-filling the RAM does not keep acquire
        // waiting.
        scene::SceneLive::Published p;
        p.publish_seq = seq;
        p.vblank = vbl;
        p.capture_end = std::uint64_t(capture_ns);
        p.has_ram = true;
        p.ram.assign(ram_bytes, 0);
        p.frame.state.game_state = state;
        p.frame.blit_frame_override = blit_frame_override;
        p.frame.gore.combat_sounds = combat_sounds;
        std::lock_guard lock(mutex);
        queue.push_back(std::move(p));
        // Raised after the push, so whoever sees the new count can rely on the capture having been
        // queued. It counts publishes and does not fall when a capture is acquired.
        published.fetch_add(1);
    }

    std::mutex mutex;
    std::deque<scene::SceneLive::Published> queue;
    scene::SceneLive::Published taken;
    std::atomic<std::uint64_t> presents{0}, text_swaps{0}, published{0};
};

// A preparer that adds one texture adoption per capture; with `block` set,
// prepare never returns until released.
class FakePreparer final : public ContentPreparer {
public:
    void flush_state(SceneRendererApi*) override { flushes.fetch_add(1); }
    void prepare(Item& item, const scene::GuestRam&, SceneRendererApi*) override {
        {
            std::unique_lock lock(mutex);
            // Counted before the wait, so wait_entered can return while this call is still held.
            ++entered;
            cv.notify_all();
            cv.wait(lock, [this] { return !block; });
        }
        PreparedTex t;
        // The adoption carries its capture's number, so seq 7 gives texture 7 and a test can tell
        // which capture it came from. Only the low 32 bits of seq are kept.
        t.texture = std::uint32_t(item.seq);
        item.adoptions.push_back(t);
    }
    bool prewarm_step(Item&, SceneRendererApi*) override { return false; }
    bool prewarm_active() const override { return false; }
    Counts counts() const override { return reported; }
    // A thread held in prepare cannot finish until release is called, so release before joining
    // it.
    void hold() {
        std::lock_guard lock(mutex);
        block = true;
    }
    void release() {
        std::lock_guard lock(mutex);
        block = false;
        cv.notify_all();
    }
    // Sleeps in slices of at most 20 ms so that control keeps returning to eventually. The wait
    // gives up the mutex while asleep, which is what lets prepare get in and raise `entered`.
    bool wait_entered(int n) {
        return qel::test::eventually([&] {
            std::unique_lock lock(mutex);
            return cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return entered >= n; });
        });
    }
    int entered_count() {
        std::lock_guard lock(mutex);
        return entered;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool block = false;
    int entered = 0;
    std::atomic<int> flushes{0};
    Counts reported;  // what counts() returns; set before the source is made
};

using qel::test::eventually;

}  // namespace qel::scene_source::testing
