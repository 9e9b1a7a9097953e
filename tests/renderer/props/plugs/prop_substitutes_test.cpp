// The prop library seen through the object substitutes: names, item
// matching, lifts and placement answer with the library's own models, and an
// empty library leaves the substitutes without props.
#include "runtime/renderer/props/plugs/prop_substitutes.h"

#include <gtest/gtest.h>

#include "tests/renderer/props/pack_builder.h"
#include "tests/renderer/rules/ram_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kSlots = 0x80100000, kDefinitions = 0x80110000;

class PropSubstitutesTest : public ::testing::Test {
protected:
    void load(std::vector<props::test::PackModel> models) {
        const std::string path = dir.file("items.qelprop");
        props::test::write_bytes(path, props::test::pack_bytes(1, models));
        std::string error;
        ASSERT_TRUE(library.load_pack(path, true, &error)) << error;
    }
    // Writes slot i and its definition, then sets the item count to i + 1 whatever it was before,
    // so items have to be added in rising order: adding 2 and then 0 would leave a count of 1.
    // Definitions lie 0x40 bytes apart with the name at 0x28, which leaves 24 bytes for a name and
    // its end before the next definition starts.
    void item(std::uint32_t i, const std::string& name, std::uint32_t root) {
        const std::uint32_t slot = kSlots + i * 216, def = kDefinitions + i * 0x40;
        ram.u32(slot, def);
        ram.u32(slot + 4, root);
        ram.u32(slot + 208, 0);
        ram.u8(slot + 179, 255);
        ram.u32(def, 1);
        ram.text(def + 0x28, name);
        ram.u32(0x21CDA0, i + 1);
        ram.u32(0x21CDA8, kSlots);
    }

    qel::test::ScratchDir dir{"qel-prop-substitutes"};
    rules::TestRam ram;
    props::PropLibrary library;
    // Declared after the library it is built on, so it is constructed later and destroyed first.
    PropSubstitutes services{library};
};

TEST_F(PropSubstitutesTest, AnEmptyLibraryOffersNoProps) {
    EXPECT_FALSE(services.props_enabled());
    EXPECT_EQ(services.by_name("key"), nullptr);
    scene::SceneObject o;
    o.node = 0x80200000;
    EXPECT_EQ(services.find(o), nullptr);
    std::uint32_t owner = 0;
    float amount = 0;
    EXPECT_FALSE(services.lift(o.node, owner, amount));
}

TEST_F(PropSubstitutesTest, NamesItemsAndLiftsAnswerWithTheLibrarysModels) {
    props::test::PackModel key = props::test::pyramid("key");
    key.flags = 0x100;
    key.spin = 1.5f;
    key.lift = 0.75f;
    load({key, props::test::pyramid("gem")});
    ASSERT_TRUE(services.props_enabled());
    const rules::PropModel* k = services.by_name("key");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k, services.by_name("key")) << "one record per model";
    EXPECT_EQ(k->flags, 0x100u);
    EXPECT_FLOAT_EQ(k->spin, 1.5f);
    // The address is compared, not the contents: an equal copy of the mesh would fail here.
    EXPECT_EQ(k->mesh, &library.by_name("key")->mesh);
    EXPECT_EQ(services.source(*k), library.by_name("key"));
    EXPECT_NE(services.by_name("gem"), k);

    item(0, "key", 0x80200000);
    library.scan_items(ram.ram, -1.0f);
    scene::SceneObject o;
    o.node = 0x80200000;
    o.world = scene::kMatIdentity;
    const rules::PropEntry* e = services.find(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->model, k);
    std::uint32_t owner = 0;
    float amount = 0;
    // The lift is asked for by the entry's key; the answer names the item's root node as owner and
    // gives the model's own 0.75.
    ASSERT_TRUE(services.lift(e->key, owner, amount));
    EXPECT_EQ(owner, 0x80200000u);
    EXPECT_FLOAT_EQ(amount, 0.75f);

    // A record that is not the library's keeps the object's own placement.
    rules::PropModel foreign;
    scene::Mesh mesh;
    // Moves the object off the identity matrix, so the comparison below fails if the placement
    // hands back a plain identity instead of the object's own matrix.
    o.world[9] = 4.0f;
    EXPECT_EQ(services.prop_world(foreign, o, mesh, 0.0f, scene::kMatIdentity, false), o.world);
}

}  // namespace
}  // namespace qel::scene_render
