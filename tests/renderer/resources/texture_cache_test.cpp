// The texture cache on the recording device: install and adoption order,
// remembered failures, the tables, animation, procedural textures, slot
// exhaustion and the flush.
#include "runtime/renderer/resources/texture_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/scene/texture_packs/texture_packs.h"

namespace qel::scene_render {
namespace {

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<std::uint8_t> t(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::uint8_t(i * 5 + seed);
    return t;
}

// Guest textures by id: a 4 x 4 image seeded by the id, a record with a
// flags word and a flow slot; `frames` maps animated ids to the frame shown.
class FakeSupply : public TextureSupply {
public:
    bool describe(const scene::GuestRam&, std::uint32_t id, scene::TextureDesc& desc) override {
        if (missing.count(id)) return false;
        desc = {};
        desc.id = id;
        desc.words[1] = flags;
        if (auto it = slots.find(id); it != slots.end()) {
            desc.flags3 = 0x20;
            desc.aux = it->second;
        }
        return true;
    }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override {
        const auto it = frames.find(id);
        return it == frames.end() ? id : it->second;
    }
    bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string& name) override {
        ++reads[id];
        name = "t" + std::to_string(id);
        return load(ram, id, image);
    }
    bool load(const scene::GuestRam&, std::uint32_t id, scene::Image& image) override {
        if (missing.count(id)) return false;
        image.width = image.height = 4;
        image.rgba = pattern(4, 4, std::uint8_t(id));
        return true;
    }
    std::set<std::uint32_t> missing;
    std::map<std::uint32_t, std::int16_t> slots;
    std::map<std::uint32_t, std::uint32_t> frames;
    std::map<std::uint32_t, int> reads;
    std::uint32_t flags = 0x40;
};

struct CacheFixture : ::testing::Test {
    CacheFixture() { make(); }
    void make(TextureCacheOptions options = {},
              std::function<std::shared_ptr<MaterialMaps>(const std::shared_ptr<const void>&)> material_maps = {}) {
        cache.reset();
        CacheHost host;
        host.list = [this]() -> gpu::CommandList& { return *list; };
        host.srv = srv;
        host.retire = [this](std::shared_ptr<void> p) { retired.push_back(std::move(p)); };
        host.material_maps = std::move(material_maps);
        cache = std::make_unique<TextureCache>(host, preparer, options, &supply, [this] { return now; });
    }
    std::vector<std::string> lines(const std::string& op) {
        list->close();
        device.execute(*list);
        list->reset();
        return device.executed_lines(op);
    }
    gpu::RecordingDevice device;
    std::shared_ptr<GpuGate> gate = std::make_shared<GpuGate>(device);
    std::shared_ptr<TexturePreparer> preparer = std::make_shared<TexturePreparer>(gate, PrepareOptions{}, Replacements{});
    gpu::DescriptorHeap srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16384);
    std::unique_ptr<gpu::CommandList> list = device.create_command_list();
    std::vector<std::shared_ptr<void>> retired;
    std::chrono::steady_clock::time_point now{};
    FakeSupply supply;
    std::unique_ptr<TextureCache> cache;
    scene::GuestRam ram;
};

TEST_F(CacheFixture, AdoptionsInstallInQueueOrderWithOneBarrierCall) {
    const auto t1 = pattern(4, 4, 1), t2 = pattern(8, 8, 2);
    auto a = preparer->prepare(t1.data(), 4, 4, 0x80, true, false, nullptr, {});
    auto b = preparer->prepare(t2.data(), 8, 8, 0, true, false, nullptr, {});
    cache->adopt({0, 0x10005, {0, 0}, a, 3, 1, 0x80});
    cache->adopt({1, 0, {7, 9}, b, 0xFFFF, 0, 0});
    cache->adopt({0, 0x10006, {0, 0}, nullptr, 0xFFFF, 0, 0});
    cache->install_adopted();
    const Tex& first = cache->cached_texture(ram, 0x10005, true);
    EXPECT_TRUE(first.valid);
    EXPECT_EQ(first.srv, 32u);
    EXPECT_EQ(first.flow_slot, 3u);
    EXPECT_EQ(first.clamp_t, 1);
    EXPECT_EQ(first.clamp_s, 0);
    const Tex& light = cache->lightmaps().at((7ull << 32) | 9);
    EXPECT_EQ(light.srv, 33u);
    EXPECT_FALSE(cache->cached_texture(ram, 0x10006, true).valid);  // adopted empty, not loaded
    EXPECT_EQ(supply.reads.count(0x10006), 0u);
    EXPECT_EQ(cache->stats().textures, 1u);
    EXPECT_EQ(cache->stats().lightmaps_installed, 1u);
    EXPECT_EQ(cache->stats().missing, 1u);
    // Both copies first, then the two state changes in one barrier call.
    lines("");
    std::vector<std::string> ops;
    for (const auto& c : device.executed()) ops.push_back(c.op);
    const std::vector<std::string> expected = {"copy_buffer_to_texture_level", "copy_buffer_to_texture_level", "barrier",
                                               "barrier"};
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(ops.end() - 4, ops.end()), expected);
    EXPECT_EQ(device.descriptor(srv, 32), a->texture->resource);
    EXPECT_EQ(device.descriptor(srv, 33), b->texture->resource);
    // The upload slab waits on the frame's retire list.
    EXPECT_EQ(retired.size(), 2u);
    EXPECT_FALSE(a->upload);
}

TEST_F(CacheFixture, AReplacingAdoptionRaisesTheEpochAndInstallingTwiceCopiesOnce) {
    const auto t = pattern(4, 4, 1);
    auto p = preparer->prepare(t.data(), 4, 4, 0, true, false, nullptr, {});
    const std::uint32_t epoch = cache->texture_epoch();
    cache->adopt({0, 0x20001, {0, 0}, p, 0xFFFF, 0, 0});
    cache->adopt({0, 0x20001, {0, 0}, p, 0xFFFF, 0, 0});
    cache->install_adopted();
    EXPECT_EQ(cache->texture_epoch(), epoch + 1);
    EXPECT_EQ(cache->cached_texture(ram, 0x20001, true).srv, 33u);  // the second install
    EXPECT_EQ(lines("copy_buffer_to_texture_level").size(), 1u);
    EXPECT_EQ(cache->next_slot(), 34u);
}

TEST_F(CacheFixture, FailedLoadsAreRememberedUntilTheFlush) {
    supply.missing.insert(0x30001);
    EXPECT_FALSE(cache->cached_texture(ram, 0x30001, true).valid);
    EXPECT_FALSE(cache->cached_texture(ram, 0x30001, true).valid);
    EXPECT_EQ(cache->stats().missing, 1u);
    EXPECT_EQ(cache->stats().texture_first_uses, 1u);
    supply.missing.clear();
    EXPECT_FALSE(cache->cached_texture(ram, 0x30001, true).valid);
    cache->flush();
    EXPECT_TRUE(cache->cached_texture(ram, 0x30001, true).valid);
    EXPECT_EQ(cache->stats().texture_first_uses, 2u);
}

TEST_F(CacheFixture, PropIdsTakeTheirModelsTexelsAndOthersStayEmpty) {
    const std::vector<std::uint8_t> texels(3 * 2 * 4, 0xC0);
    TextureCacheOptions options;
    options.prop_texels = [&](std::uint32_t id, const std::uint8_t*& rgba, std::uint32_t& w, std::uint32_t& h) {
        if (id != texture_id::kFirstProp + 1) return false;
        rgba = texels.data();
        w = 3;
        h = 2;
        return true;
    };
    make(options);
    Tex scratch;
    const Tex* prop = cache->texture_ref(ram, texture_id::kFirstProp + 1, scratch, true);
    ASSERT_NE(prop, nullptr);
    EXPECT_TRUE(prop->valid);
    EXPECT_EQ(prop->width, 3u);
    EXPECT_EQ(prop->height, 2u);
    EXPECT_EQ(supply.reads.count(texture_id::kFirstProp + 1), 0u) << "never asked of the game's textures";
    EXPECT_FALSE(cache->texture_ref(ram, texture_id::kFirstProp + 2, scratch, true)->valid) << "no such prop";
    make();
    EXPECT_FALSE(cache->texture_ref(ram, texture_id::kFirstProp + 1, scratch, true)->valid) << "no prop library";
}

TEST_F(CacheFixture, FirstUsesAreTimedOnTheInjectedClock) {
    // The clock moves 3 ms while the texture loads (inside the supply).
    struct SlowSupply : FakeSupply {
        std::chrono::steady_clock::time_point* clock = nullptr;
        bool read(const scene::GuestRam& r, std::uint32_t id, scene::Image& image, std::string& name) override {
            *clock += std::chrono::milliseconds(3);
            return FakeSupply::read(r, id, image, name);
        }
    } slow;
    slow.clock = &now;
    CacheHost host;
    host.list = [this]() -> gpu::CommandList& { return *list; };
    host.srv = srv;
    TextureCache c(host, preparer, {}, &slow, [this] { return now; });
    c.cached_texture(ram, 0x10001, true);
    c.cached_texture(ram, 0x10001, true);
    EXPECT_DOUBLE_EQ(c.stats().texture_first_use_ms, 3.0);
}

TEST_F(CacheFixture, WorldAndTwoDTablesLoadTheSameIdOnceEach) {
    const Tex world = cache->cached_texture(ram, 0x10002, true);
    const Tex flat = cache->cached_texture(ram, 0x10002, false);
    EXPECT_NE(world.srv, flat.srv);
    EXPECT_EQ(supply.reads[0x10002], 2);
    EXPECT_EQ(cache->cached_texture(ram, 0x10002, false).srv, flat.srv);
    EXPECT_EQ(supply.reads[0x10002], 2);
    // With HD HUD pictures on, the HUD table keys its 2D textures; with
    // exact 5-6-5 the exact table does not look for HUD pictures at all.
    Replacements hud;
    hud.hud_on = [] { return true; };
    preparer = std::make_shared<TexturePreparer>(gate, PrepareOptions{}, hud);
    make();
    EXPECT_NE(cache->cached_texture(ram, 0x10002, false).hud_key, 0u);
    EXPECT_EQ(cache->cached_texture(ram, 0x10002, true).hud_key, 0u);
    TextureCacheOptions exact;
    exact.exact565 = true;
    make(exact);
    EXPECT_EQ(cache->cached_texture(ram, 0x10002, false).hud_key, 0u);
}

TEST_F(CacheFixture, AnimatedTexturesShowTheirFrameWithTheirOwnFlowSlot) {
    supply.frames[0x10010] = 0x10011;
    supply.slots[0x10010] = 5;
    supply.slots[0x10011] = 7;
    const Tex shown = cache->texture(ram, 0x10010, true);
    EXPECT_EQ(shown.srv, cache->cached_texture(ram, 0x10011, true).srv);
    EXPECT_EQ(shown.flow_slot, 5u);
    EXPECT_EQ(cache->cached_texture(ram, 0x10011, true).flow_slot, 7u);
    Tex scratch;
    EXPECT_EQ(cache->texture_ref(ram, 0x10010, scratch, true), &scratch);
    EXPECT_EQ(scratch.flow_slot, 5u);
    // A still texture is returned from the table without a copy.
    const Tex* still = cache->texture_ref(ram, 0x10011, scratch, true);
    EXPECT_EQ(still, &cache->cached_texture(ram, 0x10011, true));
}

TEST_F(CacheFixture, WoundTexturesAreClampedAndTheBoneWoundIsPaleAtItsCentre) {
    const Tex ember = cache->texture(ram, scene::kWoundBoneTexture, false);
    EXPECT_TRUE(ember.valid);
    EXPECT_EQ(ember.clamp_s, 1);
    EXPECT_EQ(ember.clamp_t, 1);
    EXPECT_EQ(ember.width, 32u);
    EXPECT_EQ(cache->texture(ram, scene::kWoundBoneTexture, true).srv, ember.srv);  // one entry
    const auto texels = procedural_texels(scene::kWoundBoneTexture);
    // The centre is the pale disc: 0.78, 0.68, 0.54 of 255, truncated.
    const std::uint8_t* centre = &texels[(15 * 32 + 15) * 4];
    EXPECT_EQ(centre[0], 198);
    EXPECT_EQ(centre[1], 173);
    EXPECT_EQ(centre[2], 137);
    EXPECT_EQ(centre[3], 255);
    // The other wound is green above red and blue everywhere.
    const auto grass = procedural_texels(scene::kWoundTexture);
    for (std::size_t i = 0; i < grass.size(); i += 4) {
        ASSERT_GT(grass[i + 1], grass[i]);
        ASSERT_GT(grass[i + 1], grass[i + 2]);
    }
    EXPECT_EQ(procedural_texels(scene::kWoundTexture), grass);  // no state between calls
}

TEST_F(CacheFixture, RefreshCountsChangedFlowSlots) {
    supply.slots[0x10020] = 2;
    cache->cached_texture(ram, 0x10020, true);
    cache->cached_texture(ram, 0x10021, true);
    EXPECT_EQ(cache->refresh_texture_state(ram), 0);
    supply.slots[0x10020] = 4;
    supply.slots[0x10021] = 25;  // 20 and above is no slot: unchanged
    EXPECT_EQ(cache->refresh_texture_state(ram), 1);
    EXPECT_EQ(cache->cached_texture(ram, 0x10020, true).flow_slot, 4u);
}

TEST_F(CacheFixture, SlotsRunOutAt16180AndTheFlushGivesThemBack) {
    // Fill the slot range with adoptions of one prepared texture (each
    // install takes a new slot).
    const auto t = pattern(1, 1, 0);
    auto p = preparer->prepare(t.data(), 1, 1, 0, true, false, nullptr, {});
    for (std::uint32_t i = 0; i < kCacheSlotEnd - kFirstCacheSlot; ++i) EXPECT_TRUE(cache->install(*p, 0).valid);
    EXPECT_EQ(cache->next_slot(), kCacheSlotEnd);
    const Tex& late = cache->cached_texture(ram, 0x10030, true);
    EXPECT_FALSE(late.valid);
    EXPECT_EQ(cache->stats().textures, 1u);  // counted although empty
    EXPECT_EQ(cache->stage_hud_art(40), nullptr);
    const std::uint32_t epoch = cache->texture_epoch();
    const std::size_t kept = cache->kept_textures();
    retired.clear();
    cache->flush();
    EXPECT_EQ(retired.size(), kept);
    EXPECT_EQ(cache->next_slot(), kFirstCacheSlot);
    EXPECT_EQ(cache->texture_epoch(), epoch + 1);
    EXPECT_TRUE(cache->cached_texture(ram, 0x10030, true).valid);
}

TEST_F(CacheFixture, GuideArrowFramesAreDrawnMoreOpaque) {
    // The frame's texels (seeded by its id 0x10041 & 0xFF) hold alphas below 128 here and there.
    supply.frames[0x10040] = 0x10041;
    TextureCacheOptions o;
    o.arrows = true;
    o.arrow_texture = [](const scene::GuestRam&, std::uint32_t id) { return id == 0x10040; };
    make(o);
    const Tex arrow = cache->texture(ram, 0x10040, true);
    const Tex frame = cache->cached_texture(ram, 0x10041, true);
    ASSERT_TRUE(frame.has_cutout);
    EXPECT_NE(arrow.srv, frame.srv);
    EXPECT_FALSE(arrow.has_cutout);
    EXPECT_EQ(cache->texture(ram, 0x10040, true).srv, arrow.srv);  // one variant per frame
    // Its texels: alpha below 224 becomes 223, the rest is unchanged.
    const auto original = pattern(4, 4, 0x41);
    lines("");  // carries out the copies
    const auto& shown = device.texture_bytes(device.descriptor(srv, arrow.srv));
    for (std::size_t i = 0; i < original.size(); ++i) {
        const std::uint8_t want = i % 4 == 3 && original[i] < 224 ? 223 : original[i];
        ASSERT_EQ(shown[i], want) << i;
    }
    // Not for 2D draws, nor with the option off.
    EXPECT_EQ(cache->texture(ram, 0x10040, false).srv, cache->cached_texture(ram, 0x10041, false).srv);
    make();
    EXPECT_EQ(cache->texture(ram, 0x10040, true).srv, cache->cached_texture(ram, 0x10041, true).srv);
}

TEST_F(CacheFixture, TheDumpWritesEachContentKeyOnceAcrossFlushes) {
    const std::string folder = ::testing::TempDir() + "/dump_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    PrepareOptions keys;
    keys.content_keys = true;
    preparer = std::make_shared<TexturePreparer>(gate, keys, Replacements{});
    TextureCacheOptions o;
    o.dump_folder = folder;
    make(o);
    supply.flags = 0;
    const Tex t = cache->cached_texture(ram, 0x30007, true);  // a copy: the flush empties the table
    cache->cached_texture(ram, 0x30007, false);  // 2D textures are not dumped
    cache->flush();
    cache->cached_texture(ram, 0x30007, true);
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.rgba", static_cast<unsigned long long>(t.content_key));
    std::ifstream file(folder + name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::uint8_t> expected = {4, 0, 0, 0, 4, 0, 0, 0};
    const auto texels = pattern(4, 4, 0x07);
    expected.insert(expected.end(), texels.begin(), texels.end());
    EXPECT_EQ(bytes, expected);
    std::ifstream index(folder + "/index.tsv");
    std::string all((std::istreambuf_iterator<char>(index)), {});
    EXPECT_EQ(all, std::string(name + 1, 16) + "\tt196615\t3\t4\t4\n");
    std::filesystem::remove_all(folder);
}

TEST_F(CacheFixture, HudAliasesAndStagedArtComeFromTheHudPack) {
    // The HUD pack holds the alias "alias-a" and staged art 64 (64 x 8).
    std::vector<std::string> asked;
    Replacements hud;
    hud.hud_on = [] { return true; };
    hud.hud_key = [&](const std::string& key, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out,
                      std::uint32_t* scale) {
        asked.push_back(key + " " + std::to_string(w) + "x" + std::to_string(h));
        if (key != "alias-a" && key != "a31e5e1ec7000040") return false;
        *scale = 2;
        out.assign(std::size_t(w) * h * 16, 9);
        return true;
    };
    preparer = std::make_shared<TexturePreparer>(gate, PrepareOptions{}, hud);
    make();
    const Tex& base = cache->cached_texture(ram, 0x10050, false);  // looked up under its own key first
    ASSERT_NE(base.hud_key, 0u);
    const Tex& other = cache->cached_texture(ram, 0x10051, false);
    textures::hud_alias_active = true;
    textures::set_hud_aliases({{base.hud_key, "alias-a"}, {other.hud_key, "alias-missing"}});
    const Tex& aliased = cache->cached_texture(ram, 0x10050, false);
    EXPECT_TRUE(aliased.hud_replaced);
    EXPECT_NE(aliased.srv, base.srv);
    EXPECT_EQ(&cache->cached_texture(ram, 0x10051, false), &other);  // no HD image: its own texels
    EXPECT_EQ(cache->stage_hud_art(12), nullptr);
    const Tex* art = cache->stage_hud_art(64);
    ASSERT_NE(art, nullptr);
    EXPECT_TRUE(art->hud_replaced);
    EXPECT_EQ(art->width, 128u);  // the logical size times the pack's scale
    EXPECT_EQ(art->height, 16u);
    EXPECT_EQ(cache->stage_hud_art(64), art);
    textures::set_hud_aliases({});
    textures::hud_alias_active = false;
    const std::vector<std::string> tail(asked.end() - 3, asked.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"alias-missing 4x4", "a31e5e1ec700000c 128x18", "a31e5e1ec7000040 64x8"}));
}

TEST(StagedArt, LogicalSizesByNumber) {
    const std::uint32_t table[][3] = {{12, 128, 18}, {35, 128, 128}, {36, 128, 128}, {37, 32, 32}, {42, 32, 32},
                                      {43, 128, 64}, {44, 64, 32},   {63, 64, 32},   {64, 64, 8},  {65, 128, 16},
                                      {90, 128, 16}, {91, 128, 32},  {0, 128, 32}};
    for (const auto& row : table) {
        std::uint32_t w = 0, h = 0;
        staged_art_size(row[0], w, h);
        EXPECT_EQ(w, row[1]) << row[0];
        EXPECT_EQ(h, row[2]) << row[0];
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// A texture's material maps take the four slots after its own and its de-lit
// copy the slot after them; the maps need the slot counter below 16176 once
// the texture has its slot.
TEST_F(CacheFixture, MaterialMapsFollowTheTextureAndTheDelitCopyFollowsThem) {
    int made = 0;
    const auto maps = [&](const std::shared_ptr<const void>&) {
        ++made;
        auto m = std::make_shared<MaterialMaps>();
        m->words[0] = 7.0f;
        return m;
    };
    make({}, maps);
    const auto texels = pattern(4, 4, 1), other = pattern(4, 4, 2);
    const auto prepared = [&](bool delit) {
        auto p = preparer->prepare(texels.data(), 4, 4, 0, true, false, nullptr, {});
        p->material_entry = std::make_shared<int>(1);
        if (delit) p->delit = preparer->prepare(other.data(), 4, 4, 0, true, false, nullptr, {});
        return p;
    };
    const auto first = prepared(true);
    const Tex t = cache->install(*first, 0);
    EXPECT_EQ(t.srv, 32u);
    EXPECT_EQ(t.material_srv, 33u);
    EXPECT_EQ(t.delit_srv, 37u);
    EXPECT_EQ(t.material[0], 7.0f);
    EXPECT_EQ(cache->next_slot(), 38u);

    const struct {
        std::uint32_t own;
        std::uint32_t material;
    } ends[] = {{16174, 16175}, {16175, 0}};
    for (const auto& e : ends) {
        make({}, maps);
        while (cache->next_slot() < e.own) cache->take_slot();
        const auto p = prepared(false);
        const Tex end = cache->install(*p, 0);
        EXPECT_EQ(end.srv, e.own);
        EXPECT_EQ(end.material_srv, e.material) << "own slot " << e.own;
        EXPECT_EQ(end.material[0], e.material != 0 ? 7.0f : 0.0f) << "own slot " << e.own;
    }
    EXPECT_EQ(made, 2) << "the third texture gets no maps made";
}

}  // namespace
}  // namespace qel::scene_render
