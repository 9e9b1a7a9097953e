// The overlay snapshot of hand-built ImGui draw data: the exact vertex
// bytes, the indices as they are, the commands with their first index and
// vertex offset laid over the concatenated lists (callbacks and empty
// commands left out), and the frame's texture uploads and destroy records,
// with a texture drawn in the frame it is destroyed in kept for that frame.
#include <imgui.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/host/ui/overlay_snapshot.h"
#include "runtime/host/ui/texture_registry.h"

namespace qel::ui {
namespace {

ImTextureID texture_of(std::uint64_t id) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)); }

void no_op_callback(const ImDrawList*, const ImDrawCmd*) {}

ImDrawVert vert(float x, float y, float u, float v, ImU32 colour) {
    ImDrawVert d;
    d.pos = ImVec2(x, y);
    d.uv = ImVec2(u, v);
    d.col = colour;
    return d;
}

ImDrawCmd command(ImTextureID texture, ImVec4 clip, unsigned elements, unsigned idx_offset, unsigned vtx_offset) {
    ImDrawCmd c;
    c.ClipRect = clip;
    c.TextureId = texture;
    c.ElemCount = elements;
    c.IdxOffset = idx_offset;
    c.VtxOffset = vtx_offset;
    return c;
}

// Two draw lists over a display at (5, 7) of 100 x 50: the first with three
// vertices, one drawn command, a callback and an empty command; the second
// with five vertices and two commands, the later one using a vertex offset.
struct Lists {
    ImDrawList first{nullptr}, second{nullptr};
    ImDrawList* lists[2] = {&first, &second};
    ImDrawData data;

    Lists(std::uint64_t a, std::uint64_t b) {
        for (const ImDrawVert& v : {vert(5, 7, 0.5f, 0.25f, 0xFF0000FFu), vert(55, 7, 1, 0, 0x80FFFFFFu),
                                    vert(5, 57, 0, 1, 0x0000FF00u)})
            first.VtxBuffer.push_back(v);
        for (ImDrawIdx i : {0, 1, 2}) first.IdxBuffer.push_back(i);
        first.CmdBuffer.push_back(command(texture_of(a), ImVec4(5, 7, 105, 57), 3, 0, 0));
        ImDrawCmd callback = command(texture_of(a), ImVec4(0, 0, 1, 1), 0, 3, 0);
        callback.UserCallback = no_op_callback;
        first.CmdBuffer.push_back(callback);
        first.CmdBuffer.push_back(command(texture_of(b), ImVec4(0, 0, 1, 1), 0, 3, 0));

        for (int k = 0; k < 5; ++k) second.VtxBuffer.push_back(vert(float(10 + k), 20, 0, 0, 0xFFFFFFFFu));
        for (ImDrawIdx i : {0, 1, 2, 0, 1, 3}) second.IdxBuffer.push_back(i);
        second.CmdBuffer.push_back(command(texture_of(gpu::kHeldPictureKey), ImVec4(6, 8, 50, 40), 3, 0, 0));
        second.CmdBuffer.push_back(command(texture_of(b), ImVec4(10, 20, 30, 40), 3, 3, 1));

        data.Valid = true;
        data.CmdListsCount = 2;
        data.CmdLists = lists;
        data.TotalVtxCount = 8;
        data.TotalIdxCount = 9;
        data.DisplayPos = ImVec2(5, 7);
        data.DisplaySize = ImVec2(100, 50);
    }
};

TEST(OverlaySnapshotRecord, CopiesVerticesIndicesAndCommandsOverTheConcatenatedLists) {
    TextureRegistry textures;
    const std::uint64_t a = textures.create(2, 1, {0x11223344u, 0x55667788u});
    const std::uint64_t b = textures.create(1, 1, {0xFF00FF00u});
    Lists lists(a, b);
    const OverlaySnapshot s = snapshot_overlay(lists.data, textures);

    EXPECT_EQ(s.display_pos, (std::array<float, 2>{5, 7}));
    EXPECT_EQ(s.display_size, (std::array<float, 2>{100, 50}));
    ASSERT_EQ(s.vertex_count(), 8u);
    ASSERT_EQ(s.vertices.size(), 8u * 20u);
    EXPECT_EQ(std::memcmp(s.vertices.data(), lists.first.VtxBuffer.Data, 3 * 20), 0);
    EXPECT_EQ(std::memcmp(s.vertices.data() + 3 * 20, lists.second.VtxBuffer.Data, 5 * 20), 0);
    const gpu::OverlayVertex v0 = s.vertex(0);
    EXPECT_EQ(v0.x, 5.0f);
    EXPECT_EQ(v0.u, 0.5f);
    EXPECT_EQ(v0.v, 0.25f);
    EXPECT_EQ(v0.colour, 0xFF0000FFu) << "the colour word with red in the low byte";
    EXPECT_EQ(s.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 1, 2, 0, 1, 3})) << "not rebased";

    struct Want {
        std::array<float, 4> clip;
        std::uint64_t key;
        std::uint32_t elements, first_index, vertex_offset;
    };
    const Want want[] = {
        {{5, 7, 105, 57}, a, 3, 0, 0},
        {{6, 8, 50, 40}, gpu::kHeldPictureKey, 3, 3, 3},
        {{10, 20, 30, 40}, b, 3, 6, 4},
    };
    ASSERT_EQ(s.commands.size(), 3u) << "the callback and the empty command are left out";
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.commands[i].clip_rect, want[i].clip);
        EXPECT_EQ(s.commands[i].texture_key, want[i].key);
        EXPECT_EQ(s.commands[i].element_count, want[i].elements);
        EXPECT_EQ(s.commands[i].first_index, want[i].first_index);
        EXPECT_EQ(s.commands[i].vertex_offset, want[i].vertex_offset);
    }
    // The last command's first vertex is the second list's vertex 1 + 0.
    const gpu::OverlayCommand& last = s.commands[2];
    EXPECT_EQ(s.vertex(last.vertex_offset + s.indices[last.first_index]).x, 11.0f);

    ASSERT_EQ(s.textures.size(), 2u) << "both new textures go with the frame";
    EXPECT_EQ(s.textures[0].id, a);
    EXPECT_EQ(s.textures[0].width, 2u);
    EXPECT_EQ(s.textures[0].height, 1u);
    EXPECT_EQ(s.textures[0].pixels, (std::vector<std::uint32_t>{0x11223344u, 0x55667788u}));
    EXPECT_EQ(s.textures[1].id, b);
    EXPECT_FALSE(s.textures[1].destroys());
}

TEST(OverlaySnapshotRecord, SendsChangedPixelsAndDestroysATextureOnlyOnceAFrameDidNotDrawIt) {
    TextureRegistry textures;
    const std::uint64_t a = textures.create(2, 1, {1, 2});
    const std::uint64_t b = textures.create(1, 1, {3});
    const std::uint64_t c = textures.create(1, 1, {4});
    Lists lists(a, b);  // draws a and b, never c
    (void)snapshot_overlay(lists.data, textures);

    textures.update(a, {5, 6});
    textures.destroy(b);  // drawn in this frame: kept for it
    textures.destroy(c);  // not drawn: goes now
    const OverlaySnapshot second = snapshot_overlay(lists.data, textures);
    ASSERT_EQ(second.textures.size(), 2u);
    EXPECT_EQ(second.textures[0].id, a);
    EXPECT_EQ(second.textures[0].pixels, (std::vector<std::uint32_t>{5, 6}));
    EXPECT_EQ(second.textures[1].id, c);
    EXPECT_TRUE(second.textures[1].destroys());
    EXPECT_EQ(second.textures[1].width, 0u);
    EXPECT_TRUE(second.textures[1].pixels.empty());

    ImDrawData nothing;
    nothing.Valid = true;
    nothing.DisplaySize = ImVec2(100, 50);
    const OverlaySnapshot third = snapshot_overlay(nothing, textures);
    EXPECT_TRUE(third.empty());
    ASSERT_EQ(third.textures.size(), 1u);
    EXPECT_EQ(third.textures[0].id, b);
    EXPECT_TRUE(third.textures[0].destroys()) << "destroyed once a frame went by without it";
    EXPECT_FALSE(textures.contains(b));
}

}  // namespace
}  // namespace qel::ui
