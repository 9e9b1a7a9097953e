// Recording GPU device: binding layout, recorded frames, refusals of
// misuse, fences and timestamps.
#include "runtime/gpu/device/recording/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "tests/gpu/device/dual_source_shader.h"
#include "tests/support/error_text.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;

// The shape of the presenter's root signature: b0 for all stages, one
// texture table at t0 and two static samplers.
RootSignatureDesc presenter_root() {
    RootSignatureDesc d;
    // The order is the contract: a root parameter is addressed by its position, so b0 is parameter
    // 0 and the texture table parameter 1. Frame::bind relies on this when it calls
    // set_constant_buffer(0, ...) and set_table(1, ...).
    d.parameters = {{Kind::constant_buffer, 0, 1, Visibility::all}, {Kind::table, 0, 1, Visibility::pixel}};
    d.samplers = {{0, Filter::point}, {1, Filter::linear}};
    // Left unset, the flag makes create_pipeline refuse any vertex layout, as
    // RefusesPipelinesItCannotBuild shows with a default description.
    d.input_layout = true;
    return d;
}

// Flattens a layout into one comparable string, each binding as name=set.binding@parameter with a
// space after it. The expected strings therefore end in a space, and the order of the bindings is
// tested along with their values.
std::string layout_text(const RootSignatureDesc& d) {
    std::string s;
    for (const RegisterBinding& b : binding_layout(d))
        s += b.name() + "=" + std::to_string(b.set) + "." + std::to_string(b.binding) + "@" +
             std::to_string(b.parameter) + " ";
    return s;
}

TEST(GpuBindingLayout, RegisterNumbersAreTheBindingNumbers) {
    // Each register class has its own set: b in 0, t in 1, s in 2. Static samplers belong to no
    // root parameter, which shows as parameter -1.
    EXPECT_EQ(layout_text(presenter_root()), "b0=0.0@0 t0=1.0@1 s0=2.0@-1 s1=2.1@-1 ");
    // The Voodoo back end's shape: b0, three one-texture tables, a root SRV at t3.
    RootSignatureDesc voodoo;
    // The root view at t3 lands in set 1 beside the tables, so a shader finds tN in the same place
    // whichever kind of parameter supplies it. Only the parameter index after the @ tells them
    // apart.
    voodoo.parameters = {{Kind::constant_buffer, 0}, {Kind::table, 0, 1, Visibility::pixel},
                         {Kind::table, 1, 1, Visibility::pixel}, {Kind::table, 2, 1, Visibility::pixel},
                         {Kind::shader_resource, 3, 1, Visibility::pixel}};
    EXPECT_EQ(layout_text(voodoo), "b0=0.0@0 t0=1.0@1 t1=1.1@2 t2=1.2@3 t3=1.3@4 ");
    // A table of several views covers consecutive registers; root constants one.
    RootSignatureDesc wide;
    // The third number means different things by kind: for the table it is three views, t4 to t6,
    // all of parameter 0; for the constants it is sixteen values that still take the single
    // register b2.
    wide.parameters = {{Kind::table, 4, 3}, {Kind::constants, 2, 16}};
    EXPECT_EQ(layout_text(wide), "t4=1.4@0 t5=1.5@0 t6=1.6@0 b2=0.2@1 ");
    // Unordered-access tables take uN registers in set 3, of textures or
    // buffers alike; a read-only table of buffers stays at tN.
    RootSignatureDesc compute;
    RootParameter textures{Kind::table, 0, 2}, buffers{Kind::table, 2, 1}, read{Kind::table, 0, 1};
    // The first table takes u0 and u1 and the second starts at u2, so they do not collide. The
    // third stays read-only and may reuse number 0, because t0 and u0 are different names in
    // different sets.
    textures.unordered = buffers.unordered = true;
    buffers.views = read.views = RootParameter::Views::buffers;
    compute.parameters = {textures, buffers, read};
    EXPECT_EQ(layout_text(compute), "u0=3.0@0 u1=3.1@0 u2=3.2@1 t0=1.0@2 ");
}

// Every case expects the exact message, so the wording and the register or parameter it names are
// part of what is tested, not merely that something was thrown.
TEST(GpuBindingLayout, RefusesOverlapsEmptyCountsAndHighRegisters) {
    struct Case {
        std::vector<RootParameter> parameters;
        std::vector<StaticSampler> samplers;
        std::string error;
    } cases[] = {
        {{{Kind::table, 0, 2}, {Kind::table, 1, 1}}, {}, "register t1 is bound twice in one root signature"},
        {{{Kind::constant_buffer, 0}, {Kind::constants, 0, 4}}, {}, "register b0 is bound twice in one root signature"},
        {{}, {{1}, {1}}, "register s1 is bound twice in one root signature"},
        {{{Kind::table, 0, 0}}, {}, "root parameter 0 has a count of 0"},
        {{{Kind::table, 62, 2}}, {}, "register t63 is bound twice in one root signature"},
        {{{Kind::table, 63, 2}}, {}, "register t64 is above the highest supported (63)"},
    };
    // The table at 62 with two views covers t62 and t63, and this view claims t63 again. The
    // complaint is about the duplicate and not the number, so 63 itself is still in range; the
    // next case reaches t64 and fails on the limit instead.
    cases[4].parameters.push_back({Kind::shader_resource, 63});
    // The unordered flag and the kind of views describe tables alone. Setting either on a root
    // view or on root constants is refused rather than ignored.
    RootParameter unordered_root{Kind::shader_resource, 0};
    unordered_root.unordered = true;
    RootParameter buffer_constants{Kind::constants, 0, 4};
    buffer_constants.views = RootParameter::Views::buffers;
    // Used twice with a read-only table at t0 between them. The error names u0, which shows that
    // t0 to t1 and u0 to u1 pass side by side and that only the second unordered table clashes.
    RootParameter unordered_table{Kind::table, 0, 2};
    unordered_table.unordered = true;
    const Case views[] = {
        {{unordered_root}, {}, "root parameter 0 is no table but says what its views are"},
        {{buffer_constants}, {}, "root parameter 0 is no table but says what its views are"},
        {{unordered_table, {Kind::table, 0, 2}, unordered_table}, {}, "register u0 is bound twice in one root signature"},
    };
    for (const Case& c : views) {
        RootSignatureDesc d;
        d.parameters = c.parameters;
        EXPECT_EQ(test::error_of([&] { validate_root_signature(d); }), c.error);
    }
    for (const Case& c : cases) {
        RootSignatureDesc d;
        d.parameters = c.parameters;
        d.samplers = c.samplers;
        EXPECT_EQ(test::error_of([&] { validate_root_signature(d); }), c.error);
    }
}

// Three shapes of table are compared: indexed ones, which become a single array binding; unbounded
// ones, which move to the heap sets; and plain ones, which are split register by register. All are
// given in one signature, so the rows also show that these shapes can coexist.
TEST(GpuBindingLayout, AnIndexedTableIsOneBindingAndAnUnboundedOneAViewOfTheHeap) {
    RootParameter textures{Kind::table, 8, 4}, unbounded_tex{Kind::table, 9, kUnboundedCount},
        unbounded_uint{Kind::table, 10, kUnboundedCount}, unbounded_rw{Kind::table, 0, kUnboundedCount},
        unbounded_buf{Kind::table, 1, kUnboundedCount}, fixed{Kind::table, 31, 2};
    // Being indexed is what makes t8 to t11 one binding with a count of 4. A plain table of four
    // views would give four bindings with a count of 1, as the table at u31 does with its two.
    textures.indexed = true;
    textures.space = 1;
    // The unbounded tables at t9 and t10 have numbers inside the range t8 to t11 of the indexed
    // table. They are accepted because each lies in a space of its own and no two ranges start at
    // the same register name.
    unbounded_tex.space = 2;
    unbounded_uint.space = 3;
    unbounded_rw.unordered = true;
    unbounded_rw.space = 4;
    unbounded_buf.unordered = true;
    unbounded_buf.views = RootParameter::Views::buffers;
    unbounded_buf.space = 5;
    // Neither indexed nor unbounded, so its two views stay separate bindings at 31 and 32 of the
    // unordered set, although it too has a space other than 0.
    fixed.unordered = true;
    fixed.views = RootParameter::Views::buffers;
    fixed.space = 7;
    RootSignatureDesc d;
    d.parameters = {{Kind::shader_resource, 0}, textures, unbounded_tex, unbounded_uint, unbounded_rw, unbounded_buf, fixed};
    // Throws if the signature breaks a rule, so the layout below is known to come from an accepted
    // description.
    validate_root_signature(d);
    struct Row {
        std::string name;
        std::uint32_t set, binding, space, count;
    };
    std::vector<Row> rows;
    for (const RegisterBinding& b : binding_layout(d)) rows.push_back({b.name(), b.set, b.binding, b.space, b.count});
    // Rows follow the order of the root parameters, and the comparison below goes index by index,
    // so a new parameter above needs its row at the same position.
    const std::vector<Row> expected = {
        {"t0", kResourceSet, 0, 0, 1},
        {"t8", kResourceSet, 8, 1, 4},  // the whole array at its first register
        // Unbounded tables of one kind share binding 0 of their heap set.
        {"t9", kHeapTextureSet, 0, 2, kUnboundedCount},
        {"t10", kHeapTextureSet, 0, 3, kUnboundedCount},
        {"u0", kHeapUnorderedSet, 0, 4, kUnboundedCount},
        {"u1", kHeapBufferSet, 0, 5, kUnboundedCount},
        // A table read register by register keeps one binding each, in any space.
        {"u31", kUnorderedSet, 31, 7, 1},
        {"u32", kUnorderedSet, 32, 7, 1},
    };
    // Fatal on purpose: with differing sizes the loop would index past the end of the shorter
    // vector.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].set, expected[i].set);
        EXPECT_EQ(rows[i].binding, expected[i].binding);
        EXPECT_EQ(rows[i].space, expected[i].space);
        EXPECT_EQ(rows[i].count, expected[i].count);
    }
}

// The two refusals differ. A register name may occur in one space only, while a register inside an
// array's range clashes only when it is in the same space as the array.
TEST(GpuBindingLayout, RefusesARegisterNameInTwoSpacesAndRegistersInsideAnArray) {
    RootParameter heap{Kind::table, 0, kUnboundedCount};
    heap.space = 1;
    // Covers t4 to t11 of space 0. So t6 in the same space is refused below, t6 in space 2 is
    // accepted, and t12 is the first free register after the range.
    RootParameter indexed{Kind::table, 4, 8};
    indexed.indexed = true;
    // Spaces and unbounded counts are table properties like the view kind, so both root views
    // below are refused with the same message as the mislabelled ones in the test before.
    RootParameter spaced_root{Kind::shader_resource, 2};
    spaced_root.space = 1;
    RootParameter unbounded_root{Kind::shader_resource, 2, kUnboundedCount};
    struct Case {
        const char* what;
        std::vector<RootParameter> parameters;
        std::string error;
    } cases[] = {
        // The shader compiler would place an array at t0 of space 1 on the
        // structure at t0 of space 0: the fault this refuses.
        {"one name in two spaces", {{Kind::shader_resource, 0}, heap},
         "register t0 of space 1 has the name of t0 of space 0: the shader compiler places a register by its name, "
         "whatever its space"},
        {"a register inside an indexed range", {indexed, {Kind::table, 6, 1}}, "register t6 of space 0 lies inside the array at t4"},
        {"a register past an unbounded range", {{Kind::table, 0, kUnboundedCount}, {Kind::table, 40, 1}},
         "register t40 of space 0 lies inside the array at t0"},
        {"a space on a root view", {spaced_root}, "root parameter 0 is no table but says what its views are"},
        {"an unbounded root view", {unbounded_root}, "root parameter 0 is no table but says what its views are"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RootSignatureDesc d;
        d.parameters = c.parameters;
        EXPECT_EQ(test::error_of([&] { validate_root_signature(d); }), c.error);
    }
    // Ranges of one class in other spaces and after an indexed range are fine.
    RootSignatureDesc fine;
    // The number 6 lies within the indexed range, but the space differs and the array itself is
    // named only by its first register, t4, so neither rule is broken.
    RootParameter other_space{Kind::table, 6, 1};
    other_space.space = 2;
    fine.parameters = {indexed, other_space, {Kind::table, 12, 1}};
    EXPECT_EQ(test::error_of([&] { validate_root_signature(fine); }), "(no error)");
}

// A device with the presenter's objects: a 4x2 picture texture, a target,
// the constant buffer, descriptor heaps and one pipeline.
struct Frame {
    // Declared first so that it is destroyed last: members go in reverse order, and the command
    // list must not outlive the device that made it.
    RecordingDevice device;
    Resource picture, target, constants, upload, readback;
    DescriptorHeap srv, rtv;
    RootSignature root;
    Pipeline blit;
    std::unique_ptr<CommandList> list;

    explicit Frame(RecordingChecks checks = RecordingChecks::full) : device(checks) {
        // Creation order matters here. Objects are numbered from 1 across all kinds, so picture is
        // r1, target r2, constants r3, upload r4, the heaps h6 and h7, the root signature g8 and
        // the pipeline p9. Expected command lines quote these numbers, so adding or moving a
        // creation changes them. The picture starts in the common state, so a test must issue a
        // barrier before copying to it.
        picture = device.create_texture({4, 2, Format::r8g8b8a8_unorm, false, state::common, "picture"});
        target = device.create_texture({16, 8, Format::r8g8b8a8_unorm, true, state::render_target, "target"});
        constants = device.create_buffer({9216, HeapType::upload, state::generic_read, "constants"});
        // Two rows at a pitch of 256 bytes, though a row of the 4-texel picture holds just 16
        // bytes of data.
        upload = device.create_buffer({2 * 256, HeapType::upload, state::generic_read, "upload"});
        readback = device.create_buffer({2 * 256, HeapType::readback, state::copy_dest, "readback"});
        // Valid slots run from 0 to 32, which makes 33 the first slot past the end; a refusal case
        // depends on that size.
        srv = device.create_descriptor_heap(DescriptorKind::shader_resource, 33);
        rtv = device.create_descriptor_heap(DescriptorKind::render_target, 9);
        // Slot 5 is the one bind() hands to set_table, so a draw after bind() reads the picture
        // and checks its state.
        device.write_descriptor(srv, 5, picture);
        device.write_descriptor(rtv, 0, target);
        root = device.create_root_signature(presenter_root());
        PipelineDesc p;
        p.root = root;
        // One byte stands for the shader code. It satisfies the check that code is present, and
        // since it is no SPIR-V its outputs are not examined.
        p.vs = {"vs_blit", "vs_5_0", {1}};
        p.ps = {"ps_blit", "ps_5_0", {1}};
        p.name = "blit";
        blit = device.create_pipeline(p);
        // A new list is already open for recording; tests record into it without a reset. Being
        // the first list of its device it is "command list 1" in error messages.
        list = device.create_command_list();
    }

    // Everything a blit of the picture needs, short of the draw.
    void bind() {
        // The root signature comes first because a binding made before it is refused. It also
        // tells the list what kind each parameter is, which set_table checks.
        list->set_root_signature(root);
        list->set_pipeline(blit);
        // Must precede set_table, whose slot is checked against the size of the heap.
        list->set_descriptor_heap(srv);
        list->set_table(1, 5);
        // The offset has to be a multiple of 256; 512 is two such steps into the 9216-byte buffer.
        list->set_constant_buffer(0, constants, 512);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, 16, 8});
        list->set_scissor({0, 0, 16, 8});
    }
};

// Follows one frame from mapped bytes to finished texture and checks it three ways: the text of
// the executed commands, the final resource state and the texel contents.
TEST(GpuRecordingDevice, RecordsAnUploadAndABlitWithTheirBarriers) {
    Frame f;
    auto* bytes = static_cast<std::uint8_t*>(f.device.map(f.upload));
    // Row y starts at byte y * 256 but counts on from y * 16, so the values run 0 to 31 across
    // both rows and the padding between them is left unwritten.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 16; ++i) bytes[y * 256 + i] = std::uint8_t(y * 16 + i);
    // The first state must be the one the resource is really in. The picture goes from common to
    // copy destination for the upload, then to a pixel-shader state, without which the draw below
    // would be refused.
    f.list->barrier(f.picture, state::common, state::copy_dest);
    f.list->copy_buffer_to_texture(f.picture, f.upload, 0, 256);
    f.list->barrier(f.picture, state::copy_dest, state::pixel_shader_resource);
    f.bind();
    const float black[4] = {0, 0, 0, 1};
    f.list->clear_render_target(f.rtv, 0, black);
    f.list->draw(3, 1, 0, 0);
    f.list->close();
    f.device.execute(*f.list);

    // Resource states appear as their numeric values, 0x400 for a copy destination and 0x80 for a
    // pixel-shader resource. The eight lines from set_root_signature to set_scissor are those of
    // bind(), in its order.
    const std::vector<std::string> expected = {
        "barrier r1 0x0 -> 0x400",
        "copy_buffer_to_texture r1 <- r4+0 pitch 256",
        "barrier r1 0x400 -> 0x80",
        "set_root_signature g8",
        "set_pipeline p9",
        "set_descriptor_heap h6",
        "set_table 1 slot 5",
        "set_constant_buffer 0 r3+512",
        "set_render_target h7[0]",
        "set_viewport 0 0 16 8",
        "set_scissor 0 0 16 8",
        "clear_render_target h7[0] (0 0 0 1)",
        "draw 3 x1 from 0",
    };
    EXPECT_EQ(f.device.executed_lines(), expected);
    EXPECT_EQ(f.device.state_of(f.picture), state::pixel_shader_resource);
    // The copy moved the two rows without their pitch padding.
    const auto& texels = f.device.texture_bytes(f.picture);
    // 4 x 2 texels of 4 bytes each are stored tightly packed, 32 bytes in all. With the pitch
    // removed, byte i simply holds i.
    ASSERT_EQ(texels.size(), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(texels[i], i) << i;
    // The device keeps its own call log apart from the commands inside a list; the execution is
    // its latest entry.
    EXPECT_EQ(f.device.calls().back().text, "execute 1");
}

TEST(GpuRecordingDevice, KeepsRootConstantBytesAndReadsBackThroughPitchedRows) {
    RecordingDevice device;
    RootSignatureDesc d;
    d.parameters = {{Kind::constants, 1, 4}};
    const RootSignature root = device.create_root_signature(d);
    // A width of 3 gives rows of 12 bytes, far short of the 256-byte pitch. Created as a copy
    // destination, the texture needs no barrier before the upload.
    const Resource tex = device.create_texture({3, 2, Format::r8g8b8a8_unorm, false, state::copy_dest, "tex"});
    const Resource up = device.create_buffer({512, HeapType::upload, state::generic_read, "up"});
    const Resource back = device.create_buffer({512, HeapType::readback, state::copy_dest, "back"});
    auto* in = static_cast<std::uint8_t*>(device.map(up));
    // The whole buffer is filled, padding included, so that padding wrongly copied along would
    // show up in the read-back.
    for (int i = 0; i < 512; ++i) in[i] = std::uint8_t(i * 7);
    auto list = device.create_command_list();
    list->set_root_signature(root);
    const std::uint32_t values[2] = {0x3f800000u, 42u};
    // Passes two of the four values the parameter declares. The recorded call keeps their 8 raw
    // bytes as well as the text.
    list->set_constants(0, values, 2, 2);
    list->copy_buffer_to_texture(tex, up, 0, 256);
    // Reading the texture back needs the copy-source state, so the barrier has to sit between the
    // two copies.
    list->barrier(tex, state::copy_dest, state::copy_source);
    list->copy_texture_to_buffer(back, 0, 256, tex);
    list->close();
    device.execute(*list);

    // Index 0 is set_root_signature, so the constants are the second executed call.
    const RecordedCall& c = device.executed().at(1);
    EXPECT_EQ(c.text, "set_constants 0 [2] 0x3f800000 0x2a");
    ASSERT_EQ(c.bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(c.bytes.data(), values, 8), 0);
    const auto* out = static_cast<const std::uint8_t*>(device.map(back));
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i) EXPECT_EQ(out[y * 256 + i], std::uint8_t((y * 256 + i) * 7)) << y << " " << i;
    // The upload holds 12 * 7 = 84 at this position. A zero therefore means that just the 12 texel
    // bytes of the row were written back.
    EXPECT_EQ(out[12], 0) << "bytes past the row's texels stay untouched";
}

// Light checking (for benchmarks) keeps the state, list, alignment and
// bounds checks and leaves out a draw's checks of its targets and views.
TEST(GpuRecordingDevice, RefusesWhatARealDeviceWouldMishandle) {
    struct Case {
        const char* what;
        std::function<void(Frame&)> record;
        std::string error;
        // Cases that are caught by a draw's checks of its targets, views and bound parameters set
        // this to false, since light checking lets them through.
        bool light_too = true;  // refused with light checking as well
    } cases[] = {
        {"barrier from the wrong state",
         [](Frame& f) { f.list->barrier(f.picture, state::copy_dest, state::pixel_shader_resource); },
         "command list 1: barrier on picture expects state 0x400 but it is in 0x0"},
        {"texture read while still a copy destination",
         [](Frame& f) {
             f.list->barrier(f.picture, state::common, state::copy_dest);
             f.bind();
             f.list->draw(3, 1, 0, 0);
         },
         "command list 1: draw reads picture in state 0x400, not a shader-resource state", false},
        {"draw into a target that is not in the render-target state",
         [](Frame& f) {
             // Makes the picture readable first, so that the state of the target is the one thing
             // left for the draw to object to.
             f.list->barrier(f.picture, state::common, state::pixel_shader_resource);
             f.list->barrier(f.target, state::render_target, state::copy_source);
             f.bind();
             f.list->draw(3, 1, 0, 0);
         },
         "command list 1: draw target: target is in state 0x800, not 0x4", false},
        {"draw with a table left unbound",
         [](Frame& f) {
             // Repeats bind() by hand without the heap and the table, leaving parameter 1 as the
             // single gap.
             f.list->set_root_signature(f.root);
             f.list->set_pipeline(f.blit);
             f.list->set_constant_buffer(0, f.constants, 0);
             f.list->set_render_target(f.rtv, 0);
             f.list->set_viewport({0, 0, 16, 8});
             f.list->set_scissor({0, 0, 16, 8});
             f.list->draw(3, 1, 0, 0);
         },
         "command list 1: draw with root parameter 1 unbound", false},
        {"draw without a pipeline",
         [](Frame& f) {
             f.list->set_root_signature(f.root);
             f.list->draw(3, 1, 0, 0);
         },
         "command list 1: draw without a pipeline"},
        {"constant buffer view off its 256-byte alignment",
         [](Frame& f) {
             f.list->set_root_signature(f.root);
             f.list->set_constant_buffer(0, f.constants, 100);
         },
         "command list 1: set_constant_buffer offset 100 is not 256-byte aligned"},
        {"table past the heap's end",
         [](Frame& f) {
             // The heap must be bound for the slot to be judged. Slots 0 to 32 exist, so 33 is the
             // smallest that fails.
             f.list->set_root_signature(f.root);
             f.list->set_descriptor_heap(f.srv);
             f.list->set_table(1, 33);
         },
         "command list 1: set_table slot 33 passes the end of the descriptor heap"},
        {"wrong kind of root parameter",
         [](Frame& f) {
             f.list->set_root_signature(f.root);
             f.list->set_table(0, 0);
         },
         "command list 1: set_table names root parameter 0, which is not of that kind"},
        {"row pitch narrower than a row",
         [](Frame& f) {
             // Puts the picture in the right state so that the pitch is what fails: a row takes 4
             // x 4 = 16 bytes and the pitch is 12.
             f.list->barrier(f.picture, state::common, state::copy_dest);
             f.list->copy_buffer_to_texture(f.picture, f.upload, 0, 12);
         },
         "command list 1: copy_buffer_to_texture row pitch 12 does not fit picture"},
        {"recording after close",
         [](Frame& f) {
             f.list->close();
             f.list->draw(3, 1, 0, 0);
         },
         "command list 1: draw on a closed command list"},
    };
    for (const Case& c : cases) {
        for (const RecordingChecks checks : {RecordingChecks::full, RecordingChecks::light}) {
            // A new frame for every run, because a case leaves barriers, bindings or a closed list
            // behind. It also keeps the list number at 1, as the messages expect.
            Frame f(checks);
            const bool refused = checks == RecordingChecks::full || c.light_too;
            EXPECT_EQ(test::error_of([&] { c.record(f); }), refused ? c.error : "(no error)")
                << c.what << (checks == RecordingChecks::light ? ", light checking" : "");
        }
    }
}

// With light checking the list still carries out its copies and tracks
// states, but keeps no executed commands.
TEST(GpuRecordingDevice, LightCheckingCarriesOutCopiesAndKeepsNoExecutedCommands) {
    Frame f(RecordingChecks::light);
    auto* bytes = static_cast<std::uint8_t*>(f.device.map(f.upload));
    // Writes the second row only, which starts one pitch in. Those 16 bytes should arrive at texel
    // bytes 16 to 31, so the check below also proves that the pitch was honoured.
    for (int i = 0; i < 16; ++i) bytes[256 + i] = std::uint8_t(100 + i);
    f.list->barrier(f.picture, state::common, state::copy_dest);
    f.list->copy_buffer_to_texture(f.picture, f.upload, 0, 256);
    f.list->barrier(f.picture, state::copy_dest, state::pixel_shader_resource);
    f.bind();
    f.list->draw(3, 1, 0, 0);
    f.list->close();
    f.device.execute(*f.list);
    // Nothing is kept although the list was executed; the state and the texels checked next show
    // that its barriers and copy took effect all the same.
    EXPECT_TRUE(f.device.executed().empty());
    EXPECT_EQ(f.device.state_of(f.picture), state::pixel_shader_resource);
    const auto& texels = f.device.texture_bytes(f.picture);
    ASSERT_EQ(texels.size(), 32u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(texels[16 + i], 100 + i) << "second row " << i;
}

TEST(GpuRecordingDevice, RefusesPipelinesItCannotBuild) {
    RecordingDevice device;
    // A default description has no parameters and no input layout, so a pipeline on this root may
    // declare no vertex inputs.
    RootSignatureDesc no_vertices;
    const RootSignature root = device.create_root_signature(no_vertices);
    // The last case also gives a layout the root forbids, yet the error is about its format.
    // Formats of vertex inputs are thus checked before the root signature's permission, and
    // swapping the two checks would change the message. The input is named by its index, so
    // TEXCOORD is input 1.
    struct Case {
        std::function<void(PipelineDesc&)> change;
        std::string error;
    } cases[] = {
        {[](PipelineDesc& p) { p.ps.bytes.clear(); }, "create_pipeline: ui lacks shader code"},
        {[](PipelineDesc& p) { p.layout = {{"POSITION", Format::r32g32_float, 0}}; },
         "create_pipeline: ui has a vertex layout its root signature forbids"},
        {[](PipelineDesc& p) { p.depth = Format::r8g8b8a8_unorm; },
         "create_pipeline: ui names a depth format that is not one"},
        {[](PipelineDesc& p) { p.layout = {{"POSITION", Format::r32_float, 0}, {"TEXCOORD", Format::d32_float, 4}}; },
         "create_pipeline: ui reads vertex input 1 in format 40, which is no vertex format"},
    };
    for (const Case& c : cases) {
        PipelineDesc p;
        p.root = root;
        p.vs = {"vs", "vs_5_0", {1}};
        p.ps = {"ps", "ps_5_0", {1}};
        p.name = "ui";
        // Spoils one thing in a description that is otherwise complete, so the reported error can
        // come from nothing else.
        c.change(p);
        EXPECT_EQ(test::error_of([&] { device.create_pipeline(p); }), c.error);
    }
}

TEST(GpuRecordingDevice, DrawsWithDepthTargetsAndCopiesTextureRegions) {
    Frame f;
    // Starts in the depth-write state, so the clear and the draw below need no barrier for it.
    const Resource depth = f.device.create_texture({16, 8, Format::d16_unorm, true, state::depth_write, "depth"});
    const DescriptorHeap dsv = f.device.create_descriptor_heap(DescriptorKind::depth, 1);
    f.device.write_descriptor(dsv, 0, depth);
    PipelineDesc p;
    p.root = f.root;
    p.vs = {"vs", "vs_5_0", {1}};
    p.ps = {"ps", "ps_5_0", {1}};
    p.name = "depth";
    // The pipeline must declare a depth format for it to be used with a depth view; the draw
    // compares the two.
    p.depth = Format::d16_unorm;
    p.depth_state = {true, true, CompareFunc::less};
    p.write_mask = 0;
    const Pipeline with_depth = f.device.create_pipeline(p);
    // Looks for a fragment of the entry, so the check does not depend on object numbers. Format
    // and comparison are logged as numbers, 55 for d16_unorm and 1 for less.
    EXPECT_NE(f.device.calls().back().text.find("depth 55 func 1 test write mask 0"), std::string::npos)
        << f.device.calls().back().text;

    // A depth pipeline needs the depth view bound, and a plain one refuses it.
    f.bind();
    // The picture must be readable by the pixel shader, or the draws would be refused for its
    // state and not for the depth target.
    f.list->barrier(f.picture, state::common, state::pixel_shader_resource);
    f.list->set_pipeline(with_depth);
    EXPECT_EQ(test::error_of([&] { f.list->draw(3, 1, 0, 0); }),
              "command list 1: draw with a depth target that the pipeline was not made for");
    // Replaces the colour target set by bind() with the same one plus a depth view, which makes
    // the draw after the clear legal. The refused draw before it did not spoil the list, so
    // recording simply continues.
    f.list->set_render_target_and_depth(f.rtv, 0, dsv, 0);
    f.list->clear_depth(dsv, 0, 1.0f);
    f.list->draw(3, 1, 0, 0);
    // The opposite mismatch: the depth view is still bound, but the blit pipeline declares no
    // depth format. Both directions give the same message.
    f.list->set_pipeline(f.blit);
    EXPECT_EQ(test::error_of([&] { f.list->draw(3, 1, 0, 0); }),
              "command list 1: draw with a depth target that the pipeline was not made for");
    EXPECT_EQ(test::error_of([&] { f.list->set_render_target_and_depth(f.rtv, 0, f.rtv, 0); }),
              "command list 1: set_render_target_and_depth needs a depth heap");

    // A region copy is clamped to both textures and refuses wrong states.
    const Resource copy = f.device.create_texture({4, 2, Format::r8g8b8a8_unorm, false, state::copy_dest, "copy"});
    EXPECT_EQ(test::error_of([&] { f.list->copy_texture_region(copy, f.picture, {0, 0, 4, 2}); }),
              "command list 1: copy_texture_region source: picture is in state 0x80, not 0x800");
    // The picture is still a pixel-shader resource from the draws, which is why the copy above was
    // refused with state 0x80.
    f.list->barrier(f.picture, state::pixel_shader_resource, state::copy_source);
    // The box is left, top, right, bottom. Its far corner 9, 9 is cut to the 4 x 2 size of the
    // textures, giving (1 1 4 2), an area 3 texels wide and 1 high.
    f.list->copy_texture_region(copy, f.picture, {1, 1, 9, 9});
    f.list->copy_texture_region(copy, f.picture, {3, 0, 3, 2});  // empty: nothing recorded
    f.list->close();
    f.device.execute(*f.list);
    const std::vector<std::string> copies = f.device.executed_lines("copy_texture_region");
    // Of the three region copies attempted, the refused one and the empty one leave no line
    // behind.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0].find("(1 1 4 2)"), std::string::npos) << copies[0];
    EXPECT_EQ(f.device.executed_lines("clear_depth").size(), 1u);
}

TEST(GpuRecordingDevice, ResetClearsTheListAndItsBindings) {
    Frame f;
    f.bind();
    f.list->close();
    f.list->reset();
    // A root binding from before the reset does not carry over.
    EXPECT_EQ(test::error_of([&] { f.list->set_table(1, 0); }),
              "command list 1: set_table before a root signature was set");
    // A reset list is open again and has to be closed like a new one. Neither the commands bind()
    // recorded before the reset nor the refused set_table are in it, so the execution yields
    // nothing.
    f.list->close();
    f.device.execute(*f.list);
    EXPECT_TRUE(f.device.executed().empty());
}

TEST(GpuRecordingDevice, FencesWaitBoundedAndALostDeviceIsReported) {
    RecordingDevice device;
    const Fence fence = device.create_fence(0);
    // While the GPU is held a signal stays pending, which lets the test reach a timeout without
    // real work in flight.
    device.hold_gpu(true);
    device.signal(fence, 1);
    EXPECT_EQ(device.completed_value(fence), 0u);
    EXPECT_EQ(device.wait(fence, 1, 50), WaitResult::timeout);
    // wait_or_throw turns the same timeout into an exception that carries the caller's name for
    // the work and the limit.
    EXPECT_EQ(test::error_of([&] { wait_or_throw(device, fence, 1, 50, "the frame"); }),
              "GPU: the frame did not finish within 50 ms");
    // Releasing the GPU completes the pending signal, so the value is there at once and the wait
    // succeeds.
    device.hold_gpu(false);
    EXPECT_EQ(device.completed_value(fence), 1u);
    EXPECT_EQ(device.wait(fence, 1, 50), WaitResult::ready);
    // Fence values must strictly rise; repeating the current value 1 is refused.
    EXPECT_EQ(test::error_of([&] { device.signal(fence, 1); }), "signal: fence f1 must rise past 1");

    auto list = device.create_command_list();
    list->close();
    EXPECT_EQ(test::error_of([&] { device.execute(*list); }), "(no error)");
    device.lose_device();
    EXPECT_TRUE(device.lost());
    // The fence had already reached 1, yet the wait reports the loss: a lost device takes
    // precedence over a completed value.
    EXPECT_EQ(device.wait(fence, 1, 50), WaitResult::device_lost);
    // Loss is thrown as its own type, DeviceLost, so callers can tell it from misuse. The same
    // list executed without error just before the loss.
    EXPECT_EQ(test::error_of<DeviceLost>([&] { device.execute(*list); }), "GPU: device lost during execute");
    EXPECT_EQ(test::error_of<DeviceLost>([&] { wait_or_throw(device, fence, 1, 50, "present"); }),
              "GPU: device lost during present");
}

// A renderer builds on a background thread while another draws and
// destroys: calls from several threads at once keep every object and call.
TEST(GpuRecordingDevice, CallsFromSeveralThreadsAtOnceKeepEveryObjectAndCall) {
    RecordingDevice device;
    const DescriptorHeap heap = device.create_descriptor_heap(DescriptorKind::shader_resource, 4);
    // Taken after the heap was made, so that its creation does not count towards the total below.
    const std::size_t before = device.calls().size();
    constexpr int kThreads = 4, kRounds = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                TextureDesc desc;
                desc.width = 4;
                desc.height = 4;
                desc.format = Format::r8g8b8a8_unorm;
                const Resource texture = device.create_texture(desc);
                // Each thread writes the slot of its own number, hence the heap of four slots for
                // four threads.
                device.write_descriptor(heap, std::uint32_t(t), texture);
                BufferDesc b;
                b.size = 64;
                b.heap = HeapType::upload;
                const Resource buffer = device.create_buffer(b);
                device.map(buffer);
                device.destroy(buffer);
                // Odd rounds give the texture back and even rounds keep it, so half of all
                // textures outlive the threads.
                if (i % 2) device.destroy(texture);
            }
        });
    // All threads must have finished before the totals are read.
    for (std::thread& t : threads) t.join();
    // The heap plus half of the 4 x 400 textures: 1 + 800 = 801. The buffers are all destroyed in
    // the round that made them.
    EXPECT_EQ(device.live_objects(), 1u + kThreads * kRounds / 2);
    // Four logged calls per round give 6400, and the texture destructions in odd rounds add 800,
    // 7200 in all. A call lost to a race would leave the log short.
    EXPECT_EQ(device.calls().size() - before, std::size_t(kThreads) * kRounds * 4 + kThreads * kRounds / 2);
}

// Dual-source blending is offered unless a test sets it off; a pipeline
// whose blending reads the second output is then refused by name, on the
// first target or on a further one, while other pipelines are still made.
TEST(GpuRecordingDevice, PipelinesBlendingASecondSourceNeedTheDeviceToOfferIt) {
    struct Case {
        const char* what;
        std::function<void(PipelineDesc&)> blend;
        // What blends_second_source should say of the description. A factor naming the second
        // source counts only while blending is enabled on its target.
        bool second_source;
    } cases[] = {
        {"plain alpha blending", [](PipelineDesc& p) {
             p.blend.enable = true;
             p.blend.dst = BlendFactor::inv_src_alpha;
         }, false},
        {"the second source on the first target", [](PipelineDesc& p) {
             p.blend.enable = true;
             p.blend.dst = BlendFactor::src1_color;
         }, true},
        {"a disabled blend naming the second source", [](PipelineDesc& p) { p.blend.dst = BlendFactor::src1_color; },
         false},
        {"the second source on target 1", [](PipelineDesc& p) {
             ColourTarget t;
             t.blend.enable = true;
             t.blend.src = BlendFactor::src1_color;
             p.more_targets.push_back(t);
         }, true},
    };
    for (const bool offered : {true, false}) {
        RecordingDevice device;
        EXPECT_TRUE(device.info().dual_source_blend) << "offered unless set off";
        // The setting can be changed on a live device and shows in info() at once; it has to be
        // made before the pipelines it should affect.
        device.offer_dual_source_blend(offered);
        EXPECT_EQ(device.info().dual_source_blend, offered);
        const RootSignature root = device.create_root_signature({});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (offered ? ", offered" : ", not offered"));
            PipelineDesc p;
            p.root = root;
            p.vs = {"vs", "vs_5_0", {1}};
            p.ps = {"ps", "ps_5_0", {1}};
            p.name = "fog";
            c.blend(p);
            // Judges the description alone, so the answer is the same whether or not the device
            // offers the feature.
            EXPECT_EQ(blends_second_source(p), c.second_source);
            const std::string error = test::error_of([&] { device.create_pipeline(p); });
            if (c.second_source && !offered) {
                EXPECT_EQ(error, "create_pipeline: fog blends with a second source, which recording device lacks");
            } else
                EXPECT_EQ(error, "(no error)");
        }
    }
}

// A second-source blend reads the pixel shader's output at location 0,
// index 1, where the compiler puts SV_Target1 when asked: SPIR-V that
// leaves its second output at location 1 is refused (its blend would read an
// undefined value); code that is no SPIR-V is not looked into.
TEST(GpuRecordingDevice, ASecondSourceBlendNeedsThePixelShadersOutputAtIndexOne) {
    RecordingDevice device;
    const RootSignature root = device.create_root_signature({});
    const std::vector<RegisterBinding> none;
    CompileRequest request{kDualSourceShader, "dual", "ps_dual", "ps_5_0", none, {}};
    // Compiled before the flag is set below, so the same source yields both variants: this one
    // keeps its second output at location 1.
    const ShaderCode left = compile_hlsl(request);
    request.second_source = true;
    const ShaderCode second = compile_hlsl(request);
    // The right-hand request equals the other in all but second_source, so the digests can differ
    // through that flag alone. Were they equal, a cache keyed by them could hand out the wrong
    // variant.
    EXPECT_NE(compile_options_digest(request), compile_options_digest({kDualSourceShader, "dual", "ps_dual", "ps_5_0", none, {}}))
        << "cached code of one kind never serves the other";
    struct Case {
        const char* what;
        ShaderCode ps;
        // True for the non-SPIR-V code as well: what cannot be read is given the benefit of the
        // doubt, which lets other tests use one-byte shaders.
        bool writes;
    } cases[] = {
        {"at location 0, index 1", second, true},
        {"left at location 1", left, false},
        {"no SPIR-V", {"ps", "ps_5_0", {1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(writes_second_source(c.ps), c.writes);
        PipelineDesc p;
        p.root = root;
        p.vs = {"vs", "vs_5_0", {1}};
        p.ps = c.ps;
        p.name = "volume apply";
        // Blending is enabled and one factor names the second source, which is enough to require
        // the output from the pixel shader.
        p.blend = {true, BlendFactor::one, BlendFactor::src1_color, BlendOp::add,
                   BlendFactor::zero, BlendFactor::one, BlendOp::add};
        EXPECT_EQ(test::error_of([&] { device.create_pipeline(p); }),
                  c.writes ? "(no error)"
                           : "create_pipeline: volume apply blends with a second source that its pixel shader does not "
                             "write (no output at location 0, index 1)");
        // Without a second-source blend the outputs are not asked for.
        p.blend = {};
        // Reuses the same shader, including the one refused above, to show that the refusal came
        // from the blend and not from the code.
        EXPECT_EQ(test::error_of([&] { device.create_pipeline(p); }), "(no error)");
    }
}

TEST(GpuRecordingDevice, TimestampsResolveInOrderIntoReadBack) {
    RecordingDevice device;
    const QueryHeap heap = device.create_timestamp_heap(4);
    const Resource back = device.create_buffer({64, HeapType::readback, state::copy_dest, "times"});
    auto list = device.create_command_list();
    list->write_timestamp(heap, 0);
    list->write_timestamp(heap, 1);
    // Writes slots 0 and 1 as two 8-byte values starting at byte 8, so they fill bytes 8 to 23 and
    // the first 8 bytes stay zero.
    list->resolve_timestamps(heap, 0, 2, back, 8);
    // Two slots from 3 would need slot 4, but the heap ends at 3. The refusal leaves the list
    // usable, and it is closed and executed below.
    EXPECT_EQ(test::error_of([&] { list->resolve_timestamps(heap, 3, 2, back, 0); }),
              "command list 1: resolve_timestamps passes the end of the heap");
    list->close();
    device.execute(*list);
    std::uint64_t t[3];
    // Copies 24 bytes: the untouched gap in t[0], then the two timestamps in slot order.
    std::memcpy(t, device.map(back), sizeof t);
    EXPECT_EQ(t[0], 0u);
    EXPECT_GT(t[1], 0u);
    // The later timestamp must be strictly greater; equal times would fail.
    EXPECT_GT(t[2], t[1]);
    // A thousand million ticks per second, so one tick is a nanosecond.
    EXPECT_EQ(device.info().timestamp_frequency, 1000000000u);
}

}  // namespace
}  // namespace qel::gpu
