// Run audits: the three one-line JSON files of the end of a run.
#include "runtime/app/shutdown/run_audits.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/text/json_text.h"

namespace qel {
namespace {

// The JSON of these files: keys in a fixed order, no spaces, plain decimals.
class JsonLine {
public:
    // Marks the line fresh again after the colon, so the value that follows gets no comma:
    // key("a").number(1).key("b") gives "a":1,"b":. The name is not escaped, so it must hold no
    // quote or backslash.
    JsonLine& key(const char* name) {
        separate();
        text_ += '"';
        text_ += name;
        text_ += "\":";
        fresh_ = true;
        return *this;
    }
    // Adds no quotes of its own, unlike key; quoting and escaping are left to json_string.
    JsonLine& text(const char* value) {
        separate();
        text_ += json_string(value);
        return *this;
    }
    JsonLine& number(std::uint64_t value) {
        separate();
        text_ += std::to_string(value);
        return *this;
    }
    JsonLine& signed_number(std::int64_t value) {
        separate();
        text_ += std::to_string(value);
        return *this;
    }
    JsonLine& truth(bool value) {
        separate();
        text_ += value ? "true" : "false";
        return *this;
    }
    // The comma goes before the bracket and none after it, so a second object in an array begins
    // with ,{ and its first key follows directly.
    JsonLine& open(char bracket) {
        separate();
        text_ += bracket;
        fresh_ = true;
        return *this;
    }
    // Clears fresh_ because an empty array leaves it set: without this, "reads":[] would be
    // followed by the next key with no comma.
    JsonLine& close(char bracket) {
        text_ += bracket;
        fresh_ = false;
        return *this;
    }
    // Moves the text out, so the builder is spent afterwards; the && makes callers say so with
    // std::move(j).line().
    std::string line() && { return std::move(text_) + "\n"; }

private:
    // A comma before every element but the first of its object or array.
    void separate() {
        if (!fresh_) text_ += ',';
        fresh_ = false;
    }
    std::string text_;
    bool fresh_ = true;
};

// The wording and the replace policy of one audit. exists_message does both jobs: when it is null
// there is no check for an earlier file and the write may replace it.
struct AuditKind {
    const char* label;           // the guard's label
    const char* exists_message;  // null: an earlier file is replaced
    const char* create_message;
    const char* write_message;
};

constexpr AuditKind kReplayAudit{"input replay audit", "input replay audit output already exists",
                                 "cannot create input replay audit", "cannot write input replay audit"};
constexpr AuditKind kLiveAudit{"live input audit", nullptr, "cannot create live input audit",
                               "cannot write live input audit"};
constexpr AuditKind kDspProfile{"DSP profile", "DSP profile output already exists", "cannot create DSP profile",
                                "cannot write DSP profile"};

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as existing. A failed query reads as no entry, which leaves the decision to the write that
// follows.
bool entry_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void write_audit(const AuditKind& kind, const std::string& path, const OutputPathGuard& guard,
                 const std::string& json) {
    // Comes before anything touches the disk, so a path the guard refuses leaves no file behind.
    guard.validate_output(path, kind.label);
    // Asked once at start-up too; this catches an entry that appeared while
    // the game ran. The no-replace move below closes the remaining window.
    if (kind.exists_message && entry_exists(path)) throw std::runtime_error(kind.exists_message);
    DurableFileOptions options;
    options.replace = kind.exists_message == nullptr;
    try {
        write_file_durably(path, json.data(), json.size(), options);
    } catch (const DurableFileError& e) {
        // Reduces the failed step to the two messages of the kind: steps up to creating the
        // temporary file say it cannot be created, later ones that it cannot be written.
        switch (e.step()) {
        case DurableStep::folder:
        case DurableStep::stage:
        case DurableStep::reserve:
        case DurableStep::create: throw std::runtime_error(kind.create_message);
        case DurableStep::replace:
            // An entry that appeared after the check above gives the same message as the check
            // itself. The null test must come first, because the live input audit has no such
            // message to throw.
            if (kind.exists_message && e.code() == std::errc::file_exists) throw std::runtime_error(kind.exists_message);
            throw std::runtime_error(kind.write_message);
        default: throw std::runtime_error(kind.write_message);
        }
    }
}

}  // namespace

std::string input_replay_audit_json(const InputReplayAuditData& data) {
    JsonLine j;
    j.open('{');
    j.key("schema").text("QEL_INPUT_REPLAY_AUDIT_V1");
    j.key("origin_cpu_cycle").number(data.origin_cpu_cycle);
    j.key("end_cpu_cycle").number(data.end_cpu_cycle);
    j.key("event_count").number(data.event_count);
    j.key("applied_count").number(data.applied_count);
    j.key("sampled").truth(data.sampled);
    j.key("last_sample_cycle").number(data.last_sample_cycle);
    j.key("events").open('[');
    for (const ReplayAuditEvent& e : data.events) {
        j.open('{');
        j.key("index").number(e.index);
        j.key("cycle").number(e.cycle);
        j.key("sampled_cycle").number(e.sampled_cycle);
        // Widened to 64 bits before adding 1, so stored index 0 becomes player 1 and even the
        // largest 32-bit index does not wrap to 0.
        j.key("player").number(std::uint64_t{e.player_index} + 1);
        j.key("buttons").number(e.buttons);
        // The stick values can be negative: -5 is written as -5, while number would convert it to
        // 18446744073709551611.
        j.key("x").signed_number(e.x);
        j.key("y").signed_number(e.y);
        j.close('}');
    }
    j.close(']');
    j.close('}');
    return std::move(j).line();
}

std::string live_input_audit_json(const LiveInputAuditData& data) {
    JsonLine j;
    j.open('{');
    j.key("schema").text("QEL_LIVE_INPUT_AUDIT_V1");
    j.key("reads").open('[');
    for (std::uint64_t reads : data.reads) j.number(reads);
    j.close(']');
    j.key("changes").open('[');
    for (const LiveInputChange& c : data.changes) {
        j.open('{');
        j.key("cycle").number(c.cycle);
        j.key("port").number(c.port);
        j.key("value").number(c.value);
        j.close('}');
    }
    j.close(']');
    j.close('}');
    return std::move(j).line();
}

std::string dsp_profile_json(const DspProfileView& profile) {
    // Checked before the loop indexes counts and last_words up to kDspProgramWords. As the text is
    // built before write_audit is called, a wrong size throws with no file touched.
    if (profile.counts.size() != kDspProgramWords || profile.last_words.size() != kDspProgramWords ||
        profile.program_words.size() != kDspProgramWords)
        throw std::invalid_argument("DSP profile tables must hold 16384 entries each");
    JsonLine j;
    j.open('{');
    j.key("format").text("QEL_DSP_PC_PROFILE_V1");
    j.key("start_cpu_cycle").number(profile.start_cpu_cycle);
    j.key("end_cpu_cycle").number(profile.end_cpu_cycle);
    j.key("instructions").number(profile.instructions);
    j.key("opcode_changes_observed").number(profile.opcode_changes);
    j.key("pcs").open('[');
    for (std::size_t pc = 0; pc < kDspProgramWords; ++pc) {
        // Addresses that never ran are left out, so an entry's position says nothing and each
        // carries its own pc. If only addresses 0 and 5 ran, the array has two objects. The
        // program words below are written in full, where position is the address.
        if (profile.counts[pc] == 0) continue;
        j.open('{');
        j.key("pc").number(pc);
        j.key("count").number(profile.counts[pc]);
        j.key("last_opcode").number(profile.last_words[pc]);
        j.close('}');
    }
    j.close(']');
    j.key("final_program_words").open('[');
    for (std::uint32_t word : profile.program_words) j.number(word);
    j.close(']');
    j.close('}');
    return std::move(j).line();
}

void write_input_replay_audit(const std::string& path, const OutputPathGuard& guard,
                              const InputReplayAuditData& data) {
    write_audit(kReplayAudit, path, guard, input_replay_audit_json(data));
}

void write_live_input_audit(const std::string& path, const OutputPathGuard& guard, const LiveInputAuditData& data) {
    write_audit(kLiveAudit, path, guard, live_input_audit_json(data));
}

void write_dsp_profile(const std::string& path, const OutputPathGuard& guard, const DspProfileView& profile) {
    write_audit(kDspProfile, path, guard, dsp_profile_json(profile));
}

}  // namespace qel
