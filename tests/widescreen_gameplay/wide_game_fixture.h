// The stand-in game code of the widescreen tests on a machine of 8 MiB
// without translated code (every patched routine runs in the interpreter),
// the hook's switches from a table, and calls of the game's routines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/widescreen_gameplay/widescreen_hook.h"

namespace qel::wide_test {

namespace ws = qel::widescreen;

// What the stand-in game code's pieces saw (fixtures/wide_game.S).
constexpr std::uint32_t kAnswer = 0x800A0000u;
constexpr std::uint32_t kSeenA0 = 0x800A0004u;
constexpr std::uint32_t kSeenA1 = 0x800A0008u;
constexpr std::uint32_t kSeenDrawExtent = 0x800A000Cu;
constexpr std::uint32_t kSeenDraws = 0x800A0010u;
constexpr std::uint32_t kPlacedTest = 0x8003F850u;
constexpr std::uint32_t kReturn = 0x80000400u;  // a SYSCALL that ends a call
constexpr std::uint32_t kArgs = 0x80300000u;
constexpr std::uint32_t kObject = 0x80301000u;
constexpr std::uint32_t kCamera = 0x80302000u;

// The hook's switches and scene view.
struct Switches {
    static std::map<std::string, std::string>& values() {
        static std::map<std::string, std::string> v;
        return v;
    }
    static float& aspect() {
        static float a = 0.0f;
        return a;
    }
    static const char* get(const char* name) {
        auto it = values().find(name);
        return it == values().end() ? nullptr : it->second.c_str();
    }
    // The widescreen gameplay the words of QEL_WIDE_ACTIVATION give, read
    // as the renderer record reads them.
    static bool activation() {
        const char* words = get("QEL_WIDE_ACTIVATION");
        if (!words) return false;
        return switch_on(renderer_record_with({}, {{"QEL_WIDE_ACTIVATION", words}}).wide_activation.value, false);
    }
    static float view_aspect() { return aspect(); }
    static bool& mechanism_test() {
        static bool on = false;
        return on;
    }
};

class WideGame : public ::testing::Test {
protected:
    void SetUp() override {
        Switches::values().clear();
        Switches::mechanism_test() = false;
        Switches::aspect() = 16.0f / 9.0f;
        machine_ = std::make_unique<Machine>(8u << 20);
        machine_->load_elf(QEL_WIDE_GAME_ELF);
        put(kReturn, 0x0000000Cu);  // syscall
        put(kReturn + 4, 0);
        for (unsigned t = 0; t < ws::kTargetCount; ++t) {
            const ws::Target& target = ws::kTargets[t];
            digests_.of[t] = ws::routine_digest(ram(), target.address, target.digest_words);
        }
        messages_ = std::tmpfile();
        ASSERT_NE(messages_, nullptr);
    }
    void TearDown() override {
        hook_.reset();
        if (messages_) std::fclose(messages_);
        messages_ = nullptr;
    }

    std::uint8_t* ram() { return machine_->ram.data(); }
    std::uint32_t word(std::uint32_t a) const {
        std::uint32_t v;
        std::memcpy(&v, machine_->ram.data() + (a & 0x1FFFFFFFu), 4);
        return v;
    }
    float real(std::uint32_t a) const {
        float v;
        std::memcpy(&v, machine_->ram.data() + (a & 0x1FFFFFFFu), 4);
        return v;
    }
    void put(std::uint32_t a, std::uint32_t v) { std::memcpy(machine_->ram.data() + (a & 0x1FFFFFFFu), &v, 4); }
    void put_real(std::uint32_t a, float v) { std::memcpy(machine_->ram.data() + (a & 0x1FFFFFFFu), &v, 4); }

    // The hook over the switches, made at the first event.
    ws::WidescreenHook& hook() {
        if (!hook_) {
            ws::Sources s;
            s.activation = &Switches::activation;
            s.switches = [] { return ws::parse_wide_switches(&Switches::get); };
            s.view_aspect = &Switches::view_aspect;
            s.messages = messages_;
            s.mechanism_test = Switches::mechanism_test();
            hook_ = std::make_unique<ws::WidescreenHook>(s, digests_);
        }
        return *hook_;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) hook().on_event(ram(), ws::kFrameHook);
    }
    std::string messages() {
        std::fflush(messages_);
        std::rewind(messages_);
        std::string text;
        char buf[256];
        while (std::fgets(buf, sizeof buf, messages_)) text += buf;
        return text;
    }

    // Calls the guest routine at `pc` with $a0 = a0 until it returns; $v0.
    std::uint32_t call(std::uint32_t pc, std::uint32_t a0) {
        recomp_context& c = machine_->ctx;
        c.cp0[kCp0Status] = 0x20000000u;  // kernel mode, coprocessor 1 usable, FR = 0
        qel_refresh_status_caches(&c);
        c.gpr[4] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(a0)));
        c.gpr[29] = 0xFFFFFFFF807F0000ull;
        c.gpr[31] = 0xFFFFFFFF80000000ull | kReturn;
        RunOptions o;
        o.instruction_budget = 100000;
        const RunResult r = machine_->run(pc, o);
        EXPECT_EQ(r.kind, "guest_exception") << r.message;
        EXPECT_EQ(static_cast<std::uint32_t>(c.cp0[kCp0Epc]), kReturn) << r.kind << " " << r.message;
        return static_cast<std::uint32_t>(c.gpr[2]);
    }
    float fp_result() const {
        float v;
        const std::uint32_t bits = static_cast<std::uint32_t>(machine_->ctx.fpr[0]);
        std::memcpy(&v, &bits, 4);
        return v;
    }

    std::unique_ptr<Machine> machine_;
    ws::Digests digests_;
    std::unique_ptr<ws::WidescreenHook> hook_;
    std::FILE* messages_ = nullptr;
};

}  // namespace qel::wide_test
