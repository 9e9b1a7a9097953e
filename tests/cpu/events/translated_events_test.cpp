// pc events in translated code and in the interpreter: a guest program with a
// routine at each of the game's event pcs runs translated, and interpreted
// through every path the interpreter has (one unit per dispatcher pass, runs
// of units, stretches, stretches with decoded blocks, and the single unit the
// dispatcher's hook hands it), from kseg0 and from kseg1. Every way raises
// the same events in the same order, once per visit of a pc as the first
// instruction of its unit, with the same registers and counts seen by the
// handler.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/pc_events.h"
#include "runtime/cpu/registry.h"
#include "runtime/machine/machine.h"
#include "tools/translate/elf_image.h"

namespace qel {
namespace {

// What a handler sees of one event.
struct Seen {
    uint32_t pc = 0;
    uint64_t context_pc = 0;
    std::array<uint64_t, 32> gpr{};
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    uint8_t in_delay_slot = 0;
    bool ram_is_the_machines = false;

    bool operator==(const Seen&) const = default;
};

struct Recorder {
    std::vector<Seen> events;
    const uint8_t* ram = nullptr;
};

void record(recomp_context* ctx, uint8_t* ram, unsigned pc, void* user) {
    auto& r = *static_cast<Recorder*>(user);
    Seen s;
    s.pc = pc;
    s.context_pc = ctx->pc;
    for (unsigned i = 0; i < 32; ++i) s.gpr[i] = ctx->gpr[i];
    s.instructions = ctx->instructions;
    s.cycles = ctx->cycles;
    s.in_delay_slot = ctx->in_delay_slot;
    s.ram_is_the_machines = ram == r.ram;
    r.events.push_back(s);
}

enum class Way { kTranslated, kHookUnits, kPerUnit, kUnitRuns, kStretches, kBlocks };

const char* name_of(Way w) {
    switch (w) {
        case Way::kTranslated: return "translated";
        case Way::kHookUnits: return "one unit per hook call";
        case Way::kPerUnit: return "one unit per dispatcher pass";
        case Way::kUnitRuns: return "runs of units";
        case Way::kStretches: return "stretches";
        case Way::kBlocks: return "stretches with blocks";
    }
    return "";
}

struct EventRun {
    RunResult result;
    std::vector<Seen> events;
    uint64_t interpreted = 0;
    uint64_t stretch_units = 0;
};

// Runs the program one way; the recorder hears its events unless another
// handler is given.
EventRun run(Way way, bool kseg1, qel_pc_event_fn handler = nullptr) {
    static const translate::ElfImage elf = translate::ElfImage::load(QEL_EVENT_FIXTURE_ELF);
    qel_hardware_reset();
    auto m = std::make_unique<Machine>(8u << 20);
    m->load_elf(QEL_EVENT_FIXTURE_ELF);
    // The game's clock profile, under which the interpreter takes stretches.
    m->disk_attached = true;
    m->program_loaded = true;
    if (way == Way::kHookUnits) {
        m->hle_hook = [](GuestCpu& mm, uint32_t& at) {
            guest_interpret(mm.ram.data(), &mm.ctx, at);
            return true;
        };
    }
    RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = 100000;
    o.interpret_untranslated = way != Way::kTranslated && way != Way::kHookUnits;
    set_translated_code_enabled(way == Way::kTranslated);
    guest_interp_unit_runs = way != Way::kPerUnit;
    guest_interp_stretches = way == Way::kStretches || way == Way::kBlocks;
    guest_interp_stretch_blocks = way == Way::kBlocks;
    Recorder recorder;
    recorder.ram = m->ram.data();
    qel_set_pc_event_handler(nullptr, nullptr);
    if (handler)
        qel_set_pc_event_handler(handler, nullptr);
    else
        qel_set_pc_event_handler(&record, &recorder);
    const GuestInterpStats& s = guest_interp_stats();
    const uint64_t interpreted = s.instructions, stretched = s.stretch_units;
    EventRun r;
    r.result = m->run(elf.symbol("ev_main") + (kseg1 ? 0x20000000u : 0u), o);
    qel_set_pc_event_handler(nullptr, nullptr);
    set_translated_code_enabled(true);
    guest_interp_unit_runs = guest_interp_stretches = guest_interp_stretch_blocks = true;
    r.events = std::move(recorder.events);
    r.interpreted = s.instructions - interpreted;
    r.stretch_units = s.stretch_units - stretched;
    return r;
}

std::string describe(const Seen& s) {
    char text[160];
    std::snprintf(text, sizeof text, "event %08x ctx->pc %08llx v0 %llx v1 %llx ra %llx instructions %llu", s.pc,
                  static_cast<unsigned long long>(s.context_pc), static_cast<unsigned long long>(s.gpr[2]),
                  static_cast<unsigned long long>(s.gpr[3]), static_cast<unsigned long long>(s.gpr[31]),
                  static_cast<unsigned long long>(s.instructions));
    return text;
}

TEST(PcEventsOfEveryWay, InterpretedRunsRaiseTheEventsOfTranslatedCode) {
    for (bool kseg1 : {false, true}) {
        SCOPED_TRACE(kseg1 ? "kseg1" : "kseg0");
        const uint32_t bias = kseg1 ? 0x20000000u : 0u;
        const EventRun translated = run(Way::kTranslated, kseg1);
        ASSERT_EQ(translated.result.kind, "guest_exception") << translated.result.message;
        EXPECT_EQ(translated.interpreted, 0u) << "the translation ran it all";

        // Three passes, each reaching every event pc once as a unit's first
        // instruction (the text-swap pc also once as a delay slot), in the
        // program's order: frame, views, present, text swap.
        std::vector<uint32_t> expected;
        for (int pass = 0; pass < 3; ++pass)
            for (uint32_t site : {0x80015528u, 0x800136B8u, 0x800FB548u, 0x800DD24Cu}) expected.push_back(site + bias);
        std::vector<uint32_t> pcs;
        for (const Seen& e : translated.events) pcs.push_back(e.pc);
        ASSERT_EQ(pcs, expected);
        for (const Seen& e : translated.events) {
            SCOPED_TRACE(describe(e));
            EXPECT_EQ(e.context_pc, e.pc) << "the context's pc is the event's";
            EXPECT_EQ(e.in_delay_slot, 0);
            EXPECT_TRUE(e.ram_is_the_machines);
        }
        // After the addu at the frame pc: v1 holds its sum. At the jal, the
        // link is written; before its slot, a2 is not yet v0 + 7.
        const Seen& frame = translated.events[0];
        EXPECT_EQ(frame.gpr[3], frame.gpr[2]) << "v1 = 0 + v0 after the addu";
        EXPECT_EQ(frame.gpr[2], 1u);
        const Seen& views = translated.events[1];
        EXPECT_EQ(views.gpr[31], uint64_t{0xFFFFFFFF800136C0ull + bias}) << "the jal's link";
        EXPECT_NE(views.gpr[6], views.gpr[2] + 7) << "the slot has not run";

        for (Way way : {Way::kHookUnits, Way::kPerUnit, Way::kUnitRuns, Way::kStretches, Way::kBlocks}) {
            SCOPED_TRACE(name_of(way));
            const EventRun r = run(way, kseg1);
            EXPECT_EQ(r.result.kind, translated.result.kind) << r.result.message;
            EXPECT_EQ(r.result.pc, translated.result.pc);
            EXPECT_GT(r.interpreted, 0u) << "the interpreter ran it";
            if (way == Way::kStretches || way == Way::kBlocks) {
                EXPECT_GT(r.stretch_units, 0u);
            }
            ASSERT_EQ(r.events.size(), translated.events.size());
            for (size_t i = 0; i < r.events.size(); ++i) {
                SCOPED_TRACE("event " + std::to_string(i));
                EXPECT_EQ(r.events[i].pc, translated.events[i].pc);
                EXPECT_EQ(r.events[i].context_pc, translated.events[i].context_pc);
                for (unsigned g = 0; g < 32; ++g) EXPECT_EQ(r.events[i].gpr[g], translated.events[i].gpr[g]) << "r" << g;
                EXPECT_EQ(r.events[i].instructions, translated.events[i].instructions);
                EXPECT_EQ(r.events[i].cycles, translated.events[i].cycles);
                EXPECT_EQ(r.events[i].in_delay_slot, translated.events[i].in_delay_slot);
                EXPECT_TRUE(r.events[i].ram_is_the_machines);
            }
        }
    }
}

// A handler registered part way through a run, by another in its event,
// hears the events from the next one on, in the interpreter's stretches too.
TEST(PcEventsOfEveryWay, AHandlerRegisteredDuringARunHearsTheRest) {
    for (Way way : {Way::kTranslated, Way::kBlocks}) {
        SCOPED_TRACE(name_of(way));
        static Recorder late;
        late.events.clear();
        static Recorder* late_ptr = &late;
        // The first handler registers the second at the views event of the
        // first pass and leaves.
        auto first = [](recomp_context*, uint8_t* ram, unsigned pc, void*) {
            if ((pc & ~0x20000000u) != 0x800136B8u) return;
            late_ptr->ram = ram;
            qel_set_pc_event_handler(nullptr, nullptr);
            qel_set_pc_event_handler(&record, late_ptr);
        };
        const RunResult result = run(way, false, +first).result;
        EXPECT_EQ(result.kind, "guest_exception") << result.message;
        std::vector<uint32_t> pcs;
        for (const Seen& e : late.events) pcs.push_back(e.pc);
        std::vector<uint32_t> expected = {0x800FB548u, 0x800DD24Cu};
        for (int pass = 1; pass < 3; ++pass)
            for (uint32_t site : {0x80015528u, 0x800136B8u, 0x800FB548u, 0x800DD24Cu}) expected.push_back(site);
        EXPECT_EQ(pcs, expected);
    }
}

}  // namespace
}  // namespace qel
