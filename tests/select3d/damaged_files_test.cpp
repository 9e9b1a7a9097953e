// Damaged hero files: each lie or truncation is refused with its text, and
// seeded mutations of both files are built or refused without a throw and
// without reading past the image.
#include <gtest/gtest.h>

#include "runtime/select3d/hero_store.h"
#include "tests/select3d/hero_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::select3d {
namespace {

using namespace test;

// One PELVIS node with a single track, matching the one default sequence of 11 frames. That makes
// an image of 280 bytes: sequences at 112, tree at 160, keys block at 220, track header at 272.
Anim small_anim() {
    Anim a;
    TreeNode n{"PELVIS", {0, 1, 0}, 1};
    n.tracks = {rot_x_keys(11, {{0, 0.0f}, {10, 1.0f}})};
    a.nodes = {n};
    return a;
}

// A good pair of files that a case damages before calling build. The store in build is local, so a
// failure remembered by one build can't answer for the next.
struct Files {
    Bytes objects = make_objects({"WAR_YELPELVIS"});
    Bytes anim;
    AnimOffsets at;
    // Filled in the body, not by a member initialiser: anim is declared before at, so at's own
    // defaults would be applied afterwards and wipe the offsets make_anim wrote.
    Files() { anim = make_anim(small_anim(), &at); }
    std::string build(bool with_textures = true) const {
        MemFiles f;
        f.files["/players/war/yel00/objects.rom"] = objects;
        if (with_textures) f.files["/players/war/yel00/textures.rom"] = Bytes(4, 0);
        f.files["/players/war/anim/anim.rom"] = anim;
        HeroStore store;
        return store.hero(f, 0, 0, 0) ? "" : store.error;
    }
};

TEST(HeroStoreDamage, RefusedWithTheirTexts) {
    ASSERT_EQ(Files().build(), "");
    const std::string obj = "/players/war/yel00/objects.rom", anim = "/players/war/anim/anim.rom";
    // Offsets written at 56 and above are fields of the set, and count from the set, not from the
    // file start. The damage is sized against the small images: the animation cut to 51 bytes
    // loses the last byte of the entry's set offset at 48, a set placed 40 bytes before the end
    // can't hold its 56 bytes, and 0xFFFFFFF0 plus an entry's 40 bytes wraps to 0x18 in 32 bits,
    // which would look in range.
    const struct {
        const char* what;
        void (*damage)(Files&);
        std::string want;
    } cases[] = {
        {"short header", [](Files& f) { f.objects.resize(0x67); }, "missing " + obj},
        {"object count", [](Files& f) { put32(f.objects, 0x60, 4097); }, "bad model image " + obj},
        {"objects past end", [](Files& f) { put32(f.objects, 0x60, 3); }, "bad model image " + obj},
        {"second table past end", [](Files& f) { put32(f.objects, 0x64, 1); }, "bad model image " + obj},
        {"short animation", [](Files& f) { f.anim.resize(51); }, "missing " + anim},
        {"no entries", [](Files& f) { put32(f.anim, 0, 0); }, "bad animation file " + anim},
        {"65 entries", [](Files& f) { put32(f.anim, 0, 65); }, "bad animation file " + anim},
        {"entry past end", [](Files& f) { put32(f.anim, 4, uint32_t(f.anim.size()) - 8); }, "bad animation file " + anim},
        {"entry wraps", [](Files& f) { put32(f.anim, 4, 0xFFFFFFF0u); }, "bad animation file " + anim},
        {"set past end", [](Files& f) { put32(f.anim, 16 + 0x20, uint32_t(f.anim.size()) - 40); }, "bad animation set " + anim},
        {"keys past end", [](Files& f) { put32(f.anim, 56 + 4, uint32_t(f.anim.size())); }, "bad animation keys " + anim},
        {"no nodes", [](Files& f) { put32(f.anim, 56 + 0x10, 0); }, "bad animation tree"},
        {"513 nodes", [](Files& f) { put32(f.anim, 56 + 0x10, 513); }, "bad animation tree"},
        {"no keys block", [](Files& f) { put32(f.anim, 56 + 4, 0); }, "bad animation tree"},
        {"tree past the image", [](Files& f) { put32(f.anim, 56 + 0x0C, 0x7FFFFF00u); }, "bad animation tree"},
        {"no sequences", [](Files& f) { put16(f.anim, 56 + 0x14, 0); }, "no animation sequences"},
        {"sequences past the image", [](Files& f) { put32(f.anim, 56, 0x7FFFFFF0u); }, "no animation sequences"},
    };
    for (const auto& c : cases) {
        // A fresh pair for each case, so damage doesn't add up.
        Files f;
        c.damage(f);
        EXPECT_EQ(f.build(), c.want) << c.what;
    }
    EXPECT_EQ(Files().build(false), "missing " + obj) << "no textures.rom";
}

TEST(HeroStoreDamage, FailedHeroIsNotRebuilt) {
    MemFiles f;
    f.files["/players/war/yel00/objects.rom"] = make_objects({"WAR_YELPELVIS"});
    HeroStore store;
    EXPECT_EQ(store.hero(f, 0, 0, 0), nullptr);
    EXPECT_EQ(store.error, "missing /players/war/yel00/objects.rom");
    // Reads and next_free are noted after the first refusal. Level 5 shares the decade of level 0,
    // so the second call must answer from the remembered failure, with no pread and no hero memory
    // taken.
    const int reads = f.reads;
    const int64_t free_before = store.next_free;
    EXPECT_EQ(store.hero(f, 0, 0, 5), nullptr);
    EXPECT_EQ(f.reads, reads);
    EXPECT_EQ(store.next_free, free_before);
}

TEST(HeroStoreDamage, MutatedFilesBuildOrRefuse) {
    namespace fz = qel::test::fuzz;
    const Files good;
    for (int which = 0; which < 2; ++which) {
        fz::Plan plan;
        plan.seed = 3412 + which;
        plan.scan_head = 96;
        const Bytes& base = which == 0 ? good.objects : good.anim;
        fz::run(which == 0 ? "hero objects.rom" : "hero anim.rom", fz::binary_mutations(base, plan),
                [&](const fz::Bytes& b) {
                    // Starts from the good pair and swaps in one mutated image, so a refusal comes
                    // from that file alone.
                    Files f = good;
                    (which == 0 ? f.objects : f.anim) = b;
                    const std::string error = f.build();
                    return fz::accepted_if(error.empty());
                });
    }
}

}  // namespace
}  // namespace qel::select3d
