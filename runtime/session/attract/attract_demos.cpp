// Attract demos in a run: the demo stops of the run thread and the run
// hook's recording, playback watch and title director.
#include "runtime/session/attract/attract_demos.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/memory/guest_ram_words.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "runtime/session/session_flags.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

namespace {

// An offset into guest RAM, as ram_word() takes it. The sample readers below start from guest
// virtual addresses instead and mask them first: 0x8021CC94 & 0x1FFFFFFF gives this same 0x21CC94.
constexpr std::uint64_t kFieldCountWord = 0x21CC94;
// The blob starts with the replay's base cycle, low byte first. take_checkpoint() writes it and
// enter() reads it back through le64(), so both must keep the same size and byte order.
constexpr std::size_t kBlobHeaderBytes = 8;
constexpr std::int32_t kFloatTolerance = 6;
// The demo comes out of black once the game has drawn this many fields.
constexpr std::int32_t kOpenAfterFields = 19;
// The demo starts to close this long before its window ends.
constexpr std::uint64_t kCloseBeforeEndCycles = 400000000;

double seconds(std::uint64_t cycles) { return static_cast<double>(cycles) / 2.5e8; }

// Widened to 64 bits before subtracting, because the gap between two 32-bit values can reach
// 4294967295, which would overflow a signed 32-bit result.
std::int64_t distance(std::int32_t x, std::int32_t y) {
    const std::int64_t d = static_cast<std::int64_t>(x) - y;
    return d < 0 ? -d : d;
}

// Needs at least eight bytes in `b` and does not check for them; enter() tests the payload size
// first. Bytes 01 02 followed by zeros give 0x0201, which is 513.
std::uint64_t le64(const std::vector<std::uint8_t>& b) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return v;
}

// Empty pieces are dropped, so "a||b" gives a and b, and an empty queue gives an empty list.
std::vector<std::string> split_queue(const std::string& queue) {
    std::vector<std::string> paths;
    std::string piece;
    std::istringstream in(queue);
    while (std::getline(in, piece, '|'))
        if (!piece.empty()) paths.push_back(piece);
    return paths;
}

}  // namespace

bool attract_demo_samples_match(const AttractDemoSample& run, const AttractDemoSample& recorded) {
    if (run.state != recorded.state || run.players != recorded.players || run.clock != recorded.clock) return false;
    for (int p = 0; p < 4; ++p) {
        if (run.status[p] != recorded.status[p]) return false;
        // A negative status marks an absent player, whose a and b carry no meaning and must not
        // fail the match.
        if (run.status[p] < 0) continue;
        // The tolerance is inclusive: 100 against 106 still agrees, 100 against 107 does not.
        if (distance(run.a[p], recorded.a[p]) > kFloatTolerance) return false;
        if (distance(run.b[p], recorded.b[p]) > kFloatTolerance) return false;
    }
    return true;
}

DemoReproduction check_attract_demo(const std::vector<AttractDemoSample>& recorded,
                                    const std::vector<AttractDemoSample>& run) {
    DemoReproduction r;
    const std::size_t n = std::min(recorded.size(), run.size());
    std::uint32_t mismatches = 0;
    bool two_in_a_row = false;
    // Starts at 1, so sample 0 is neither compared nor counted, and two samples on each side give
    // `compared` 1.
    for (std::size_t i = 1; i < n; ++i) {
        ++r.compared;
        if (attract_demo_samples_match(run[i], recorded[i])) {
            mismatches = 0;
            continue;
        }
        if (r.first_difference < 0) r.first_difference = static_cast<std::int64_t>(i);
        // A single stray sample is forgiven. Differences at 4 and 6 with a match at 5 still pass,
        // while differences at 4 and 5 fail; first_difference is 4 both times.
        if (++mismatches > 1) two_in_a_row = true;
    }
    // The run may fall one sample short of the recording but no more: 30 recorded against 29 run
    // passes (30 <= 30), against 28 it fails (30 <= 29).
    r.reproduces = recorded.size() <= n + 1 && !two_in_a_row;
    return r;
}

AttractDemos::AttractDemos(Machine& machine, PacingClock& clock, AttractCurtain& curtain, std::ostream* out,
                           std::ostream* err)
    : director(AttractDirector::fresh_seed(), curtain, clock, out ? *out : std::cout),
      machine_(machine),
      clock_(clock),
      curtain_(curtain),
      out_(out ? *out : std::cout),
      err_(err ? *err : std::cerr) {}

void AttractDemos::install(RunContext& run) {
    run.attract_demo_stop = [this](RunContext& r, RunResult& result) { return serve(r, result); };
}

std::uint32_t AttractDemos::ram_word(std::uint64_t offset) const {
    return GuestRamWords(machine_.ram.data(), machine_.ram.size()).u32(offset);
}

std::uint32_t AttractDemos::guest_pc() const { return static_cast<std::uint32_t>(machine_.ctx.pc); }

// The kinds are the strings thrown as Stop by between_slices(), record() and watch(), so both
// sides must be changed together. A kind not listed here ends the run.
StopAction AttractDemos::serve(RunContext& run, RunResult& result) {
    if (result.kind == "attract_demo_checkpoint") return take_checkpoint(run);
    if (result.kind == "attract_demo_enter") return enter();
    if (result.kind == "attract_demo_leave") return leave();
    if (result.kind == "attract_demo_prepared") return prepared();
    return StopAction::end;
}

StopAction AttractDemos::take_checkpoint(RunContext& run) {
    // The replay samples its inputs at cycles counted from this base. It travels with the
    // checkpoint so that enter() can line the recorded inputs up with the restored cycle count;
    // without an active replay the count starts at 0.
    const std::uint64_t base = run.input_replay_active ? run.replay_base_cycle : 0;
    const std::vector<std::uint8_t> packed = net::compress_checkpoint(machine_.save_network_state());
    std::vector<std::uint8_t> blob(kBlobHeaderBytes);
    for (std::size_t i = 0; i < kBlobHeaderBytes; ++i) blob[i] = static_cast<std::uint8_t>(base >> (8 * i));
    blob.insert(blob.end(), packed.begin(), packed.end());
    demo_checkpoint = std::move(blob);
    // Lets record() go past its checkpoint branch. Until this is set it takes no samples and
    // throws the checkpoint stop again on each call at or after show_from.
    demo_checkpoint_taken = true;
    out_ << "Attract demo: checkpoint at game time " << seconds(machine_.ctx.cycles) << " s ("
         << demo_checkpoint.size() << " bytes)" << std::endl;
    return StopAction::serve;
}

// Switches the machine from the live game to a ready demo. A failure is logged and the demo
// dropped from the list, so that it is not offered again, and the run goes on either way.
StopAction AttractDemos::enter() {
    const std::int32_t index = pending_demo;
    // Cleared before anything can fail, since between_slices() throws the enter stop whenever this
    // is 0 or more.
    pending_demo = -1;
    const bool valid = index >= 0 && static_cast<std::size_t>(index) < ready_demos.size();
    try {
        if (!valid) throw std::out_of_range("no ready attract demo " + std::to_string(index));
        const ReadyDemo& demo = ready_demos[static_cast<std::size_t>(index)];
        // The checkpoint and the inputs are loaded and unpacked before the machine is touched, so
        // a missing or damaged file leaves the live game as it was.
        const std::vector<std::uint8_t> payload = demo.cache.load();
        if (payload.size() <= 15) throw std::runtime_error("its checkpoint is missing");
        const std::uint64_t base = le64(payload);
        const std::vector<std::uint8_t> state =
            net::decompress_checkpoint(payload.data() + kBlobHeaderBytes, payload.size() - kBlobHeaderBytes);
        auto replay = std::make_unique<InputReplay>(InputReplay::load(demo.spec.inputs.string(), demo.spec.axes, replay_bots));

        // Saved over the checkpoint the last demo left (kept by its
        // clear()): no new storage, and only the pages written since.
        machine_.save_network_state(saved_state);
        machine_.load_network_state(state, true);

        // The two overrides below hold a reference to this replay, so it must outlive them;
        // leave() clears both before it resets the replay.
        demo_replay = std::move(replay);
        demo_base_cycle = base;
        Machine& m = machine_;
        InputReplay& r = *demo_replay;
        if (port_override)
            *port_override = [&m, &r, base](std::uint32_t port) -> std::uint32_t {
                // The machine's cycle count comes from the demo's checkpoint, and taking off the
                // base turns it into the replay's own time. With a base of 1000 and the machine at
                // 1500, the inputs are sampled at 500.
                return r.sample(m.ctx.cycles - base).port(port);
            };
        if (serial_override)
            *serial_override = [&m, &r, base](std::uint32_t index) -> std::uint32_t {
                return r.sample(m.ctx.cycles - base).sio_ports().at(index);
            };

        saved_game_status = game_status ? game_status() : 0;
        if (game_status_shown) *game_status_shown = saved_game_status;
        playing = true;
        demo_active.store(true);
        active_demo = index;

        progress = DemoProgress{};
        progress.demo = index;
        // Read after the load, so this is the demo's own field count and not that of the game it
        // replaced.
        progress.start_fields = ram_word(kFieldCountWord);
        progress.next_sample_cycle = demo.spec.show_from;
        const std::uint64_t now = machine_.ctx.cycles;
        // Samples that were due before the checkpoint's cycle can no longer be taken and are
        // skipped. With show_from at 1000000000 and the machine at 1000000400, playback starts
        // with sample 1, due at 1250000000.
        while (progress.next_sample_cycle < now && progress.sample_index < demo.spec.samples.size()) {
            progress.next_sample_cycle += kDemoSampleCycles;
            ++progress.sample_index;
        }
        out_ << "Attract: demo run " << demo.spec.name;
        if (!demo.spec.title.empty()) out_ << " (" << demo.spec.title << ")";
        out_ << std::endl;
        out_ << "Attract: the game's state kept for the demo, " << saved_state.copied_bytes()
             << " bytes of memory copied" << std::endl;
    } catch (const std::exception& e) {
        err_ << "Attract demo run skipped: " << e.what() << std::endl;
        if (valid) ready_demos.erase(ready_demos.begin() + index);
        active_demo = -1;
    }
    return StopAction::serve_and_reanchor;
}

StopAction AttractDemos::leave() {
    // The overrides go first because they refer to demo_replay, which is destroyed further down.
    if (port_override) *port_override = nullptr;
    if (serial_override) *serial_override = nullptr;
    // Empty when no game state was kept, in which case there is nothing to restore. The clear()
    // marks the state as used; enter() saves over it next time.
    if (!saved_state.empty()) {
        machine_.load_network_state(saved_state, true);
        saved_state.clear();
    }
    playing = false;
    demo_active.store(false);
    demo_replay.reset();
    return StopAction::serve_and_reanchor;
}

StopAction AttractDemos::prepared() {
    // An authoring run makes its own samples the recording, so there is nothing to compare and it
    // counts as reproducing. Other runs are checked against the samples in the spec.
    if (switches.author) {
        demo_spec.samples = recorded_samples;
        attract_demo_spec_write(demo_spec, demo_spec.path, &machine_.output_guard);
        demo_reproduces = true;
        out_ << "Attract demo: wrote " << recorded_samples.size() << " trace samples into "
             << demo_spec.path.string() << std::endl;
    } else {
        const DemoReproduction r = check_attract_demo(demo_spec.samples, recorded_samples);
        demo_reproduces = r.reproduces;
        out_ << "Attract demo: " << demo_spec.name << (r.reproduces ? " reproduces" : " does not reproduce") << " ("
             << r.compared << " samples";
        if (r.first_difference >= 0) {
            // The index is valid in both lists, as check_attract_demo() compares only up to the
            // shorter one.
            const auto i = static_cast<std::size_t>(r.first_difference);
            out_ << ", first difference at " << i << ": " << attract_demo_sample_text(recorded_samples[i])
                 << " recorded " << attract_demo_sample_text(demo_spec.samples[i]);
        }
        out_ << ")" << std::endl;
    }
    try {
        // Either a failure marker holding the cache key or the checkpoint itself is written, not
        // both. An error in either write is only logged, and demo_reproduces then ends up false.
        if (!demo_reproduces || !demo_checkpoint_taken) {
            const std::filesystem::path marker = attract_demo_failure_marker(demo_cache);
            machine_.output_guard.validate_output(marker.string(), "attract demo failure marker");
            const std::string text = demo_cache.key + "\n";
            write_file_durably(marker, text.data(), text.size());
        } else {
            demo_cache.save(demo_checkpoint, &machine_.output_guard);
        }
    } catch (const std::exception& e) {
        err_ << "Attract demo cache write failed: " << e.what() << std::endl;
        demo_reproduces = false;
    }
    // The rest of the queue is handed on whether or not this demo reproduced, so one failing demo
    // does not hold up the others.
    if (!switches.author && preparer_launcher) {
        const std::vector<std::string> rest = split_queue(switches.queue);
        if (!rest.empty()) preparer_launcher(rest, demo_folder);
    }
    return StopAction::end_as_user_exit;
}

// Recording comes first and may throw its own stop. While a demo plays the director is not polled,
// which keeps it from writing to the demo's guest RAM or moving the curtain against watch().
void AttractDemos::between_slices(std::uint64_t cpu) {
    if (recording_demo) record(cpu);
    if (playing) {
        watch(cpu);
        return;
    }
    if (!attract_enabled.load()) return;
    Machine& m = machine_;
    const GuestRead read = [&m](std::uint32_t a) {
        return GuestRamWords(m.ram.data(), m.ram.size()).u32(a & 0x1FFFFFFFu);
    };
    const GuestWrite write = [&m](std::uint32_t a, std::uint32_t v) { m.write(a, 4, v); };
    director.poll(attract_allowed.load(), g_fast_boot.load() != 0, read, write, [this] { return offer(); });
    // offer() can only note its choice, as it runs inside the director's poll. The stop is thrown
    // here, after the poll has returned and stored its own state.
    if (pending_demo >= 0) throw Stop("attract_demo_enter", "attract demo run", guest_pc(), 0);
}

bool AttractDemos::offer() {
    if (ready_demos.empty()) return false;
    const auto n = static_cast<std::int32_t>(ready_demos.size());
    std::int32_t k = std::uniform_int_distribution<std::int32_t>(0, n - 1)(director.random);
    // Avoids the same demo twice running: with three demos and 2 played last, a draw of 2 becomes
    // 0. With a single demo the repeat is accepted.
    if (n >= 2 && k == active_demo) k = (k + 1) % n;
    pending_demo = k;
    return true;
}

void AttractDemos::record(std::uint64_t cpu) {
    if (!demo_checkpoint_taken) {
        if (cpu >= demo_spec.show_from) throw Stop("attract_demo_checkpoint", "attract demo start", guest_pc(), 0);
        return;
    }
    if (next_demo_sample <= cpu && cpu < demo_spec.show_to) {
        Machine& m = machine_;
        recorded_samples.push_back(attract_demo_sample(
            [&m](std::uint32_t a) { return GuestRamWords(m.ram.data(), m.ram.size()).u32(a & 0x1FFFFFFFu); }));
        while (next_demo_sample <= cpu) next_demo_sample += kDemoSampleCycles;
    }
    // Tested after the sampling, whose own condition leaves show_to out, so no sample is taken at
    // or after the window's end.
    if (cpu >= demo_spec.show_to) throw Stop("attract_demo_prepared", "attract demo end", guest_pc(), 0);
}

void AttractDemos::watch(std::uint64_t cpu) {
    if (!attract_allowed.load()) throw Stop("attract_demo_leave", "the title took over", guest_pc(), 0);
    if (progress.demo < 0 || static_cast<std::size_t>(progress.demo) >= ready_demos.size()) return;
    const AttractDemoSpec& spec = ready_demos[static_cast<std::size_t>(progress.demo)].spec;
    const std::uint32_t fields = ram_word(kFieldCountWord);
    // The unsigned subtraction stays right if the field count wraps. Starting from 100, the
    // curtain opens at 120, the first count more than 19 ahead.
    if (!progress.curtain_opened && !progress.ending &&
        static_cast<std::int32_t>(fields - progress.start_fields) > kOpenAfterFields) {
        progress.curtain_opened = true;
        curtain_.fade(0.0f, 1.4, clock_.now_ns());
    }
    if (cpu >= progress.next_sample_cycle && progress.sample_index < spec.samples.size()) {
        Machine& m = machine_;
        const AttractDemoSample s = attract_demo_sample(
            [&m](std::uint32_t a) { return GuestRamWords(m.ram.data(), m.ram.size()).u32(a & 0x1FFFFFFFu); });
        if (attract_demo_samples_match(s, spec.samples[progress.sample_index]))
            progress.mismatch_run = 0;
        else
            ++progress.mismatch_run;
        ++progress.sample_index;
        progress.next_sample_cycle += kDemoSampleCycles;
        // Two misses in a row end the demo early, the same rule check_attract_demo() applies. The
        // fade is shorter if the curtain never opened, since there is no picture to take away.
        if (progress.mismatch_run > 1 && !progress.ending) {
            progress.ending = true;
            curtain_.fade(1.0f, progress.curtain_opened ? 1.1 : 0.2, clock_.now_ns());
            out_ << "Attract: demo " << spec.name << " left its recorded run at sample " << progress.sample_index - 1
                 << "; ending it" << std::endl;
        }
    }
    // Added to `cpu` rather than taken from show_to, which would wrap for a window ending before
    // 400000000 cycles. That margin is 1.6 seconds of game time.
    if (!progress.ending && cpu + kCloseBeforeEndCycles >= spec.show_to) {
        progress.ending = true;
        curtain_.fade(1.0f, 1.1, clock_.now_ns());
    }
    // The stop waits until the curtain is practically closed, so the jump back to the game's own
    // state is not seen.
    if (progress.ending && curtain_.level(clock_.now_ns()) >= 0.999f)
        throw Stop("attract_demo_leave", "attract demo over", guest_pc(), 0);
}

}  // namespace qel
