// The auto-player's start: environment, script keys, log, record, dump
// folder and the assist modes; and `sample`, through which pads leave it.
#include "runtime/autoplay/bot.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/cpu/runtime.h"

namespace qel::autoplay {
namespace {

bool set_and_not_empty(const std::optional<std::string>& v) { return v && !v->empty(); }

// make_bot recognises this failure by the text at the start of the message, so both uses must
// share this constant.
const char* const kScriptError = "cannot open QEL_AUTOPLAY script: ";

}  // namespace

// Empty while no guest context or machine exists; sample then asks again at the next input read.
std::optional<RamSpan> active_context_ram() {
    recomp_context* ctx = qel_active_context();
    if (!ctx || !ctx->machine) return std::nullopt;
    return RamSpan{ctx->machine->ram_base(), ctx->machine->ram_size()};
}

// The order matters: the script is read before any output is opened, the log is open before the
// assist readers write their notices, and the mode is known before either assist is switched on.
Bot::Bot(const std::string& script_path, const Environment& env, RamLocator ram_locator)
    : locator(std::move(ram_locator)), verbose(env.verbose) {
    // An unopened stream still counts as good, so both start out failed; the good() tests
    // elsewhere then skip a log or record that was not asked for.
    log.setstate(std::ios::failbit);
    record.setstate(std::ios::failbit);
    std::ifstream script(script_path, std::ios::binary);
    if (!script) throw std::runtime_error(kScriptError + script_path);
    std::ostringstream text;
    text << script.rdbuf();
    config = parse_script(text.str());

    if (env.log) {
        log.clear();
        // Checked with the run's guard when the run planned its outputs.
        open_output_stream(log, *env.log, OutputMode::replace);
    }
    if (set_and_not_empty(env.record)) {
        record.clear();
        if (!open_output_stream(record, *env.record, OutputMode::replace)) throw std::runtime_error("cannot open QEL_AUTOPLAY_RECORD: " + *env.record);
        record << kInputReplayMagic << "\n# Recorded by the auto-player (QEL_AUTOPLAY_RECORD, script "
               << env.script.value_or(script_path) << ").\n"
               << "# Each row is a pad change at the exact input-read cycle; replaying it reproduces the run.\n";
        // Puts the header in the file even if no pad ever changes.
        record.flush();
    }
    if (env.dump) {
        dump_dir = *env.dump;
        std::filesystem::create_directories(dump_dir);
    }
    if (env.dump_at)
        for (const std::string& item : split(*env.dump_at, ',')) dump_at.push_back(read_number(item));

    read_script_keys();
    // The mode comes from read_script_keys, and only "play" allows guest RAM writes.
    assist = num("diagnostic_assist_writes_guest_ram", 0) != 0 && mode == "play";
    read_test_assist(env);
    if (assist) read_assist_keys();
    for (const std::string& w : warnings) std::cerr << "QEL_AUTOPLAY: " << w << "\n";
}

Bot::~Bot() = default;

// The fallback covers a missing key only; a key that is present goes through read_number whatever
// its text.
double Bot::num(const std::string& name, double fallback) const {
    const auto it = config.find(name);
    return it == config.end() ? fallback : read_number(it->second);
}

// The same lookup in the test-assist options, which are empty until read_test_assist has parsed
// them.
double Bot::tnum(const std::string& name, double fallback) const {
    const auto it = test_options.find(name);
    return it == test_options.end() ? fallback : read_number(it->second);
}

// The keys every run reads. A value that is no number still reads as 0, but
// the script's author is told which key it was.
void Bot::read_script_keys() {
    // This loop only collects warnings; the values themselves are read below and in
    // read_assist_keys.
    for (const char* key : {"players", "realm", "char_steps", "coin_health", "continues", "cell", "seed",
                            "diagnostic_assist_writes_guest_ram", "play_seconds", "tour_seconds", "hp_floor",
                            "hp_top", "xp", "approach_boss"}) {
        const auto it = config.find(key);
        bool numeric = false;
        if (it != config.end()) read_number(it->second, &numeric);
        if (it != config.end() && !numeric)
            warnings.push_back(std::string("script key ") + key + ": \"" + it->second + "\" is not a number; read as 0");
    }
    const auto text_key = [&](const char* key, const char* fallback, std::initializer_list<const char*> allowed) {
        const auto it = config.find(key);
        if (it == config.end()) return std::string(fallback);
        bool known = false;
        for (const char* a : allowed) known = known || it->second == a;
        // An unknown word is reported but still returned, so a misspelt mode does not become
        // "play" and both assist modes stay off.
        if (!known) warnings.push_back(std::string("script key ") + key + ": unknown value \"" + it->second + "\"");
        return it->second;
    };
    mode = text_key("mode", "play", {"play", "observe", "probe"});
    goal = text_key("goal", "exit", {"exit", "explore"});
    double p = num("players", 1);
    // Kept within the four seats the arrays hold: 7 becomes 4, and 2.9 is later cut to 2.
    p = p < 0 ? 0 : (p > 4 ? 4 : p);
    players = truncate_i32(p);
    realm = truncate_i32(num("realm", -1));
    char_steps = truncate_i32(num("char_steps", 0));
    coin_health = static_cast<float>(num("coin_health", 400));
    continues = truncate_i32(num("continues", 1000000));
    const double c = num("cell", 1);
    // NaN is tested first because both range comparisons are false for it and would let it
    // through.
    cell = std::isnan(c) ? 1.0f : static_cast<float>(c < 0.25 ? 0.25 : (c > 8 ? 8 : c));
    // Keeps the low 32 bits, so a seed of -1 becomes 0xFFFFFFFF.
    seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncate_i64(num("seed", 1))));
    for (int i = 0; i < 4; ++i) active[i] = players > i;
}

void Bot::read_test_assist(const Environment& env) {
    const auto it = config.find("test_assist");
    // Script options and those of the environment form one list; an empty variable adds nothing.
    test_list = join_option_lists(it == config.end() ? std::string() : it->second,
                                  set_and_not_empty(env.assist) ? *env.assist : std::string());
    test_options = parse_option_list(test_list);
    if (const auto p = test_options.find("power"); p != test_options.end()) powers = parse_powers(p->second);
    if (const auto p = test_options.find("poke"); p != test_options.end()) pokes = parse_pokes(p->second);
    start_at = tnum("start_at", 0);
    bosscam_always = tnum("bosscam", 0) >= 2;
    magic = truncate_i32(tnum("magic", 0));
    // The options are parsed in any mode but take effect only in "play" and when there is at least
    // one.
    test_assist_on = !test_options.empty() && mode == "play";
    if (!test_assist_on) return;
    std::cerr << "QEL_AUTOPLAY: TEST ASSIST ENABLED (" << test_list
              << ") - this run writes guest RAM; for decompilation fixtures only\n";
    if (log.good()) log << "TASSIST MODE: " << test_list << "\n";
}

void Bot::read_assist_keys() {
    // Called only with assist on, so the list stays empty otherwise. Empty entries, as from a
    // doubled comma, are skipped.
    if (const auto it = config.find("levels"); it != config.end())
        for (const std::string& item : split(it->second, ','))
            if (!item.empty()) level_list.push_back(c_unsigned(item));
    play_seconds = static_cast<float>(num("play_seconds", 15));
    tour_seconds = static_cast<float>(num("tour_seconds", 15));
    hp_floor = static_cast<float>(num("hp_floor", 600));
    hp_top = static_cast<float>(num("hp_top", 900));
    xp = truncate_i32(num("xp", 0));
    if (const auto it = config.find("end"); it != config.end()) end = it->second;
    approach_boss = num("approach_boss", 0) != 0;
    std::cerr << "QEL_AUTOPLAY: DIAGNOSTIC ASSIST ENABLED - this run writes guest RAM (health, position, level "
                 "selection); it is not a gameplay-equivalence run\n";
    if (log.good())
        log << "ASSIST MODE: the bot writes guest RAM in this run (health, position, level selection). "
               "Diagnostic only.\n";
}

// Returns whether a pad changed. The time is stored first because t(), and with it the log and the
// phases, is derived from it.
bool Bot::sample(std::uint64_t at, Pads& pads) {
    cycle = at;
    // RAM is looked up at the first read that finds a running guest; until then the pads are left
    // untouched. The write pointer is set only for an assist mode, so a plain run has none.
    if (!ram.ram) {
        const std::optional<RamSpan> span = locator ? locator() : std::nullopt;
        if (!span || !span->base) return false;
        ram.ram = span->base;
        ram.size = span->size;
        if (assist || test_assist_on) ram.write = span->base;
    }
    const std::uint32_t counter = ram.u32(guest::frame_counter);
    // Further input reads within one guest frame end here, so frame() runs once per counter value
    // and the pads hold until the next.
    if (counter == last_frame_counter) return false;
    last_frame_counter = counter;
    frame();
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        if (!active[i]) continue;
        PadState& p = pads[i];
        const std::uint32_t word = player[i].pad;
        // The controller test lets the first pass through even with no button down, so that the
        // seat is marked as connected.
        if (word == p.buttons && p.has_controller != 0) continue;
        p.buttons = word;
        p.digital = word;
        p.stick_x = 0;
        p.stick_y = 0;
        p.has_controller = 1;
        changed = true;
        // Seats count from 1 in the record: the first seat pressing attack (0x010) at cycle
        // 500000000 gives "500000000 1 16 0 0".
        if (record.good()) record << cycle << ' ' << (i + 1) << ' ' << word << " 0 0\n";
    }
    if (changed && record.good()) record.flush();
    return changed;
}

std::unique_ptr<ReplayBot> make_bot(const Environment& env, RamLocator locator, std::ostream& errors) {
    // No script named means no bot, which is not an error.
    if (!set_and_not_empty(env.script)) return nullptr;
    // File-system errors derive from std::runtime_error too, so a failed dump folder also lands in
    // this handler and is thrown on.
    try {
        return std::make_unique<Bot>(*env.script, env, std::move(locator));
    } catch (const std::runtime_error& e) {
        // Only a script that cannot be read lets the run go on without the
        // bot; an unwritable record or dump folder fails the replay's load.
        if (std::string(e.what()).rfind(kScriptError, 0) != 0) throw;
        errors << e.what() << "\n";
        return nullptr;
    }
}

std::unique_ptr<ReplayBot> make_bot() { return make_bot(Environment::from_process(), active_context_ram, std::cerr); }

}  // namespace qel::autoplay
