// The layers as the renderer drives them, over stand-in layers that log
// their calls: the layer mask, dropped and throwing inits (the next layers
// then take lower list indices and descriptor slots), the stages recorded,
// the surface stage without a scene copy, the mask call, the GPU time line
// and the shutdown of dropped and kept layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_set.h"
#include "runtime/renderer/effects/special_fx/layers/factory.h"

namespace qel::spfx {
namespace {

// What StandIn::init does: ok opens the layer and returns true, refuse returns false, fail throws.
// Open_ becomes true with ok alone, so a refused or failed layer logs its init but no shutdown.
enum class Init { ok, refuse, fail };

struct Log {
    std::vector<std::string> lines;
};

class StandIn final : public SpfxLayer {
public:
    // Keeps the name pointer without copying the text, so the name must outlive the layer; seven()
    // passes string literals.
    StandIn(Log& log, const char* name, std::uint32_t id, std::uint32_t stages, Init init, double ms = 0.0)
        : log_(log), name_(name), id_(id), stages_(stages), init_(init), ms_(ms) {}
    // Closes a layer that nobody shut down. After an explicit shutdown() open_ is already false,
    // and the destructor adds no second line.
    ~StandIn() override { shutdown(); }
    const char* name() const override { return name_; }
    std::uint32_t id() const override { return id_; }
    std::uint32_t stages() const override { return stages_; }
    bool init(const SpfxInitContext&) override {
        log_.lines.push_back(std::string("init ") + name_);
        // Throws before open_ is assigned, so the layer still counts as closed when it is
        // destroyed.
        if (init_ == Init::fail) throw std::runtime_error("special fx: pipeline failed (test)");
        open_ = init_ == Init::ok;
        return open_;
    }
    void prepare(const SpfxFrame&, const SpfxView&) override { log_.lines.push_back(std::string("prepare ") + name_); }
    void record(const SpfxRecordContext& ctx) override {
        // Logs what the context offers at the time of the call. copy_scene is tested for null and
        // never called; srv is asked for the layer's descriptor 0, and a null srv logs as 0.
        log_.lines.push_back(std::string("record ") + name_ + " stage " + std::to_string(ctx.stage) + " layer " +
                             std::to_string(ctx.layer) + (ctx.copy_scene ? " copy" : " nocopy") + " srv " +
                             std::to_string(ctx.srv ? ctx.srv(ctx.user, ctx.layer, 0) : 0));
    }
    void mask(const SpfxRecordContext& ctx) override {
        // The other layers stay silent here, so the log doesn't show whether mask() reached them
        // too.
        if (id_ == layer_id::particles)
            log_.lines.push_back(std::string("mask ") + name_ + " stage " + std::to_string(ctx.stage) + " target " +
                                 std::to_string(ctx.mask_target.slot));
    }
    void resolve(gpu::CommandList&, std::uint32_t slot) override {
        log_.lines.push_back(std::string("resolve ") + name_ + " " + std::to_string(slot));
    }
    double read_ms(std::uint32_t) override { return ms_; }
    void shutdown() override {
        if (open_) log_.lines.push_back(std::string("shutdown ") + name_);
        open_ = false;
    }

private:
    Log& log_;
    const char* name_;
    std::uint32_t id_, stages_;
    Init init_;
    double ms_;
    bool open_ = false;
};

std::vector<std::unique_ptr<SpfxLayer>> seven(Log& log, Init echo_init = Init::ok) {
    std::vector<std::unique_ptr<SpfxLayer>> v;
    v.push_back(std::make_unique<StandIn>(log, "decals", layer_id::decals, stage::surface, Init::ok, 0.5));
    v.push_back(std::make_unique<StandIn>(log, "particles", layer_id::particles, stage::effects, Init::ok, 0.25));
    v.push_back(std::make_unique<StandIn>(log, "ribbons", layer_id::ribbons, stage::effects, Init::ok));
    v.push_back(std::make_unique<StandIn>(log, "echo", layer_id::echo, stage::effects, echo_init));
    v.push_back(std::make_unique<StandIn>(log, "distortion", layer_id::distortion, stage::overlay, Init::ok));
    v.push_back(std::make_unique<StandIn>(log, "screen", layer_id::screen, stage::overlay, Init::ok));
    v.push_back(std::make_unique<StandIn>(log, "rim", layer_id::rim, stage::surface, Init::ok));
    return v;
}

// Ignores the user pointer, so the tests can leave ctx.user unset.
std::uint32_t srv_of(void*, std::uint32_t layer, std::uint32_t k) { return layer_descriptor(layer, k); }
std::uint32_t copy_of(void*) { return 1; }

// A render-target heap whose slots hold one 8 x 8 target each.
gpu::DescriptorHeap target_heap(gpu::RecordingDevice& device, std::uint32_t count) {
    auto heap = device.create_descriptor_heap(gpu::DescriptorKind::render_target, count);
    for (std::uint32_t i = 0; i < count; ++i)
        device.write_descriptor(heap, i,
                                device.create_texture({8, 8, gpu::Format::r8g8b8a8_unorm, true,
                                                       gpu::state::render_target, "scene colour"}));
    return heap;
}

std::vector<std::string> names(const LayerSet& set) {
    std::vector<std::string> n;
    for (auto& l : set.layers()) n.push_back(l->name());
    return n;
}

TEST(LayerSet, TheMaskChoosesTheLayersAndTheirStages) {
    struct Case {
        std::uint32_t mask;
        std::vector<std::string> kept;
        std::uint32_t stages;
        bool light_pass;
    };
    // The stage bits are 1, 2 and 4, so 7 means that all three stages have a layer. The light pass
    // is wanted in just those cases whose mask has the rim bit; the second case clears that bit
    // alone and turns it off, though rim's stage stays active through decals.
    const Case cases[] = {
        {0x20, {"decals"}, stage::surface, false},
        {0xFFFFFFFFu & ~layer_id::rim, {"decals", "particles", "ribbons", "echo", "distortion", "screen"}, 7, false},
        {0xFFFFFFFFu, {"decals", "particles", "ribbons", "echo", "distortion", "screen", "rim"}, 7, true},
        {layer_id::rim | layer_id::screen, {"screen", "rim"}, stage::surface | stage::overlay, true},
        {0, {}, 0, false},
    };
    for (const auto& c : cases) {
        Log log;
        LayerSet set;
        set.create(seven(log), c.mask, {}, nullptr);
        EXPECT_EQ(names(set), c.kept) << std::hex << c.mask;
        EXPECT_EQ(set.active_stages(), c.stages) << std::hex << c.mask;
        // Asked of the mask itself, not of the set: the answer does not depend on which layers
        // opened.
        EXPECT_EQ(LayerSet::wants_light_pass(c.mask), c.light_pass) << std::hex << c.mask;
        // Only kept layers were opened.
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& l) { return l.rfind("init ", 0) == 0; }),
                  std::ptrdiff_t(c.kept.size()));
    }
}

TEST(LayerSet, AThrowingInitIsReportedAndTheNextLayersMoveDown) {
    Log log;
    LayerSet set;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    set.create(seven(log, Init::fail), 0xFFFFFFFFu, {}, err);
    // The stream was last written to, and C requires a reposition before it may be read.
    std::rewind(err);
    char text[256] = {};
    ASSERT_NE(std::fgets(text, sizeof text, err), nullptr);
    std::fclose(err);
    // The whole line is compared, newline included: the layer's name, then the exception's what()
    // text.
    EXPECT_STREQ(text, "scene renderer: special_fx layer echo not available: special fx: pipeline failed (test)\n");
    EXPECT_EQ(names(set), (std::vector<std::string>{"decals", "particles", "ribbons", "distortion", "screen", "rim"}));

    gpu::RecordingDevice device;
    auto list = device.create_command_list();
    auto rtv = target_heap(device, 1);
    SpfxRecordContext ctx;
    ctx.list = list.get();
    ctx.target = {rtv, 0};
    ctx.srv = srv_of;
    ctx.copy_scene = copy_of;
    // Drops the init lines, so that the comparison below sees the record calls alone.
    log.lines.clear();
    set.record(stage::overlay, ctx);
    // distortion is index 3 (not 4), its descriptors start at 16184 + 24.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"record distortion stage 4 layer 3 copy srv 16208",
                                                   "record screen stage 4 layer 4 copy srv 16216"}));
}

TEST(LayerSet, AFrameRunsPrepareStagesMaskAndResolveInListOrder) {
    Log log;
    LayerSet set;
    set.create(seven(log), 0xFFFFFFFFu, {}, nullptr);
    gpu::RecordingDevice device;
    auto list = device.create_command_list();
    // Slot 0 stands for the scene's target, slot 1 for the mask's.
    auto rtv = target_heap(device, 2);
    SpfxRecordContext ctx;
    ctx.list = list.get();
    ctx.target = {rtv, 0};
    ctx.srv = srv_of;
    ctx.copy_scene = copy_of;
    log.lines.clear();
    static SpfxFrame frame;
    set.prepare(frame, SpfxView{});
    // One ctx serves all three stages. The surface layers must not see its copy_scene, yet the
    // effects layers after them must, so the set may withhold the callback but not lose it.
    for (std::uint32_t s : {stage::surface, stage::effects, stage::overlay}) set.record(s, ctx);
    // The test sets no ctx.stage; the stage 4 logged for the mask comes from the set.
    set.mask(ctx, {rtv, 1});
    set.resolve(*list, 1);
    // Prepare and resolve follow the list, while record goes stage by stage, which puts rim
    // second. A layer keeps its list index there: rim is 6, so its descriptors start at 16184 + 6
    // x 8 = 16232.
    const std::vector<std::string> want = {
        "prepare decals", "prepare particles", "prepare ribbons", "prepare echo", "prepare distortion",
        "prepare screen", "prepare rim",
        // no scene copy in the surface stage
        "record decals stage 1 layer 0 nocopy srv 16184", "record rim stage 1 layer 6 nocopy srv 16232",
        "record particles stage 2 layer 1 copy srv 16192", "record ribbons stage 2 layer 2 copy srv 16200",
        "record echo stage 2 layer 3 copy srv 16208", "record distortion stage 4 layer 4 copy srv 16216",
        "record screen stage 4 layer 5 copy srv 16224", "mask particles stage 4 target 1", "resolve decals 1",
        "resolve particles 1", "resolve ribbons 1", "resolve echo 1", "resolve distortion 1", "resolve screen 1",
        "resolve rim 1"};
    EXPECT_EQ(log.lines, want);

    std::string line;
    // The sum covers the layers alone, 0.5 + 0.25 = 0.75; the 0.125 passed for the lights appears
    // in the line but is not added.
    EXPECT_DOUBLE_EQ(set.read_ms(1, 0.125, &line), 0.75);
    EXPECT_EQ(line,
              "spfxgpu lights 0.1250 decals 0.5000 particles 0.2500 ribbons 0.0000 echo 0.0000 distortion 0.0000 "
              "screen 0.0000 rim 0.0000");
    log.lines.clear();
    set.shutdown();
    EXPECT_EQ(log.lines.size(), 7u);
    EXPECT_TRUE(set.layers().empty());
}

TEST(LayerSet, DescriptorSlotsSaturateAtTheEighthLayerAndEighthView) {
    EXPECT_EQ(layer_descriptor(0, 0), 16184u);
    EXPECT_EQ(layer_descriptor(2, 5), 16184u + 16 + 5);
    // Layer 9 and view 12 are both held at 7, giving 7 x 8 + 7 past the base, so an index too
    // large stays inside the block of 64 slots.
    EXPECT_EQ(layer_descriptor(9, 12), 16184u + 56 + 7);
    // 2000 ticks at 1000000 ticks a second are 2 ms. Equal stamps give 0, and so does a frequency
    // of 0, which must not be divided by.
    EXPECT_EQ(timestamp_ms(1000, 3000, 1000000), 2.0);
    EXPECT_EQ(timestamp_ms(3000, 3000, 1000000), 0.0);
    EXPECT_EQ(timestamp_ms(1000, 3000, 0), 0.0);
}

}  // namespace
}  // namespace qel::spfx

namespace qel::spfx {
namespace {

TEST(LayerFactory, MakesTheBuiltLayersInTheRenderersOrderWithoutGpuObjects) {
    auto made = make_spfx_layers();
    // Stops the test here when the list is empty, before made[0] is read.
    ASSERT_FALSE(made.empty());
    EXPECT_STREQ(made[0]->name(), "decals");
    EXPECT_EQ(made[0]->id(), layer_id::decals);
    EXPECT_EQ(made[0]->stages(), stage::surface);
    std::vector<std::string> order;
    for (auto& l : made) order.push_back(l->name());
    EXPECT_EQ(order,
              (std::vector<std::string>{"decals", "particles", "ribbons", "echo", "distortion", "screen", "rim"}));
    EXPECT_EQ(made[1]->id(), layer_id::particles);
    EXPECT_EQ(made[1]->stages(), stage::effects);
    EXPECT_EQ(made[3]->id(), layer_id::echo);
    EXPECT_EQ(made[3]->stages(), stage::effects);
    for (auto& l : made) l->shutdown();  // nothing held: shutting down is harmless
    LayerSet set;
    set.create(std::move(made), 0xFFFFFFFFu, {}, nullptr);  // without a device every layer drops out
    EXPECT_TRUE(set.layers().empty());
    EXPECT_EQ(set.active_stages(), 0u);
}

}  // namespace
}  // namespace qel::spfx
