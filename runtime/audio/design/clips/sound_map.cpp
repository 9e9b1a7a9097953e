// Sound map reader: tokens, scopes, numbers and the seven line kinds.
#include "runtime/audio/design/clips/sound_map.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "runtime/audio/design/engine_state.h"
#include "runtime/audio/design/world/world_sound_kinds.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel {

// Reads a sound map's text into SoundTables. read_sound_map loads the bounded file and hands it to
// MapReader, which splits each line with tokenize_map_line and picks a handler by the first token.
// Handlers check their numbers, have ClipPreparer make the clips, and append beds and rules; the
// special kinds pack their parameters into the text of a rule key. The first bad line ends the
// read with its path and line number, while an unusable audio file only warns. The caller's tables
// are replaced only after every line has passed.
char const kPackMagic[8] = {'Q', 'E', 'L', 'S', 'N', 'D', '1', '\0'};

namespace {

// Largest sound map read: a text of clip and rule lines, far smaller.
constexpr std::uint64_t kMaxSoundMapBytes = 16u << 20;

// rfind with position 0 can match only at the very start, so it does not search the rest of the
// token.
bool starts_with(std::string const& s, char const* prefix) { return s.rfind(prefix, 0) == 0; }

// strtof over the whole token; an empty token reads as 0.
std::optional<float> number(std::string const& token) {
    if (token.empty()) return 0.0f;
    char const* begin = token.c_str();
    char* end = nullptr;
    float v = std::strtof(begin, &end);
    // Trailing characters refuse the token, so 3x is no number. strtof does accept inf and nan,
    // which finite() and in_range() then turn away.
    if (end != begin + token.size()) return std::nullopt;
    return v;
}

// Also refuses a number too large for a float, such as 1e99, which strtof returns as infinity.
std::optional<float> finite(std::string const& token) {
    auto v = number(token);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// A number in [lo, hi] (NaN fails every comparison and is refused).
std::optional<float> in_range(std::string const& token, float lo, float hi) {
    auto v = number(token);
    if (!v || !(*v >= lo && *v <= hi)) return std::nullopt;
    return v;
}

// 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1.
float db_gain(float db) { return std::pow(10.0f, db / 20.0f); }

// The arguments reach snprintf unchanged, so their types must match the format exactly; that is
// why callers cast to double, unsigned or int. %g keeps six significant digits, so 12345.67 is
// stored as 12345.7. Upper-casing also affects exponents: 1e-05 becomes 1E-05.
template <class... Args>
std::string encoded_key(std::size_t buffer, char const* format, Args... args) {
    std::vector<char> text(buffer);
    std::snprintf(text.data(), buffer, format, args...);
    return upper_ascii(text.data());
}

// One positional rule with no clips (ambverb, emitbox and emitter rules).
Rule plain_rule(std::string key, float gain) {
    Rule r;
    r.key = std::move(key);
    // AMBVERB/S3_1.5_0.4_0.3 splits into bank AMBVERB and name S3_1.5_0.4_0.3. The callers'
    // formats all contain the slash.
    auto slash = r.key.find('/');
    r.bank = r.key.substr(0, slash);
    r.name = r.key.substr(slash + 1);
    r.positional = false;
    r.gain = gain;
    return r;
}

// Holds the state of one read: the line counter, which also goes into keys and messages, and the
// preparer that shares clips between lines. Handlers return true to go on, even when they drop a
// line's sound, and false with a message to stop the read. One reader serves one run, because run
// moves the clips out at its end.
class MapReader {
public:
    MapReader(std::string path, SoundTables& tables, std::vector<std::string>* warnings,
              ClipPreparer::Decoder decoder)
        : path_(std::move(path)),
          tables_(tables),
          warnings_(warnings),
          prep_(std::filesystem::path(path_).parent_path(), warnings, decoder) {}

    bool run(std::istream& in, std::string& error) {
        std::string line;
        std::vector<std::string> tokens;
        while (std::getline(in, line)) {
            ++line_no_;
            // Files with CRLF line ends leave the CR on the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string message;
            // Blank and comment lines give no tokens, so handle can rely on t[0] being there.
            if (!tokenize_map_line(line, tokens, message) || (!tokens.empty() && !handle(tokens, message))) {
                error = path_ + ":" + std::to_string(line_no_) + ": " + message;
                return false;
            }
        }
        // Rules and beds refer to clips by index, so moving the lists leaves those references
        // valid.
        tables_.clips = std::move(prep_.clips());
        tables_.bed_clips = std::move(prep_.bed_clips());
        return true;
    }

private:
    void warn(std::string text) {
        if (warnings_) warnings_->push_back(std::move(text));
    }
    int line_mod() const { return static_cast<int>(line_no_ % 65536); }

    // Kinds are matched exactly, in lower case. A misspelt kind falls through to rule_line and is
    // reported as a malformed rule.
    bool handle(std::vector<std::string> const& t, std::string& e) {
        std::string const& kind = t[0];
        if (kind == "ambience") return ambience(t, e);
        if (kind == "ambverb") return ambverb(t, e);
        if (kind == "ambspot") return ambspot(t, e);
        if (kind == "emitter") return emitter(t, e);
        if (kind == "emitbox") return emitbox(t, e);
        if (kind == "emitshot") return emitshot(t, e);
        if (kind == "master_gain_db") {
            if (t.size() != 2) return (e = "master_gain_db takes one number", false);
            tables_.master_gain = db_gain(std::strtof(t[1].c_str(), nullptr));
            return true;
        }
        return rule_line(t, e);
    }

    // Also gets the token lists that ambspot and emitshot build, so its checks of gain, pitch,
    // options and files cover those lines too.
    bool rule_line(std::vector<std::string> const& t, std::string& e) {
        if (t.size() < 5) return (e = "expected KEY MODE GAIN_DB PITCH_VAR [OPTION=VALUE ...] FILE [FILE...]", false);
        Rule r;
        r.key = upper_ascii(t[0]);
        auto slash = r.key.find('/');
        // Both sides of the first slash must be non-empty; later slashes stay in the name.
        if (slash == std::string::npos || slash == 0 || slash == r.key.size() - 1)
            return (e = "KEY must be BANK/NAME", false);
        r.bank = r.key.substr(0, slash);
        r.name = r.key.substr(slash + 1);
        std::string mode = t[1];
        // replace-2d becomes replace with positional off. The length test leaves a bare -2d as it
        // is, and the mode check below then refuses it.
        if (mode.size() > 3 && mode.compare(mode.size() - 3, 3, "-2d") == 0) {
            r.positional = false;
            mode.resize(mode.size() - 3);
        }
        if (mode == "replace") {
            r.replace = true;
        } else if (mode != "layer") {
            return (e = "MODE must be replace, layer, replace-2d or layer-2d", false);
        }
        auto gain = finite(t[2]);
        if (!gain) return (e = "bad GAIN_DB", false);
        r.gain = db_gain(*gain);
        auto pitch = in_range(t[3], 0.0f, 0.5f);
        if (!pitch) return (e = "PITCH_VAR must be 0..0.5", false);
        r.pitch_var = *pitch;
        std::vector<std::string const*> files;
        for (std::size_t i = 4; i < t.size(); ++i) {
            std::string const& tok = t[i];
            auto eq = tok.find('=');
            // A token is a file when it has no = or when a dot or slash comes before the =. So
            // max=2.5 is an option and wind/a=b.ogg a file, while a=b.ogg counts as an unknown
            // option.
            if (eq == std::string::npos || tok.find_first_of("./\\") < eq) {
                files.push_back(&tok);
                continue;
            }
            std::string name = tok.substr(0, eq), value = tok.substr(eq + 1);
            bool ok = false;
            if (name == "max") {
                auto v = finite(value);
                // The && reads *v only when a number was parsed. An empty value reads as 0, so a
                // bare max= fails here, while a bare chance= or delay= passes as 0.
                if ((ok = v && *v > 0.0f && *v <= 30.0f)) r.max_seconds = *v;
            } else if (name == "chance") {
                auto v = finite(value);
                if ((ok = v && *v >= 0.0f && *v <= 1.0f)) r.chance = *v;
            } else if (name == "delay") {
                auto v = finite(value);
                if ((ok = v && *v >= 0.0f && *v <= 2.0f)) r.delay = *v;
            } else if (name == "norm") {
                if (value == "on" || value == "off") {
                    ok = true;
                    r.normalize = value == "on";
                }
            }
            if (!ok) return (e = "unknown or invalid option " + tok + " (max=, chance=, delay=, norm=on|off)", false);
        }
        if (files.empty()) return (e = "rule has no files", false);
        unsigned channels = r.positional ? 1 : 2;
        // Files are prepared only after the whole line has been read, so max= and norm= apply to
        // every file wherever they stand.
        for (auto const* f : files) prep_.add_rule_file(*f, channels, r.max_seconds, r.normalize, r);
        // Files that fail have already given their own warnings. The rule is kept if at least one
        // works; otherwise it is dropped and the map goes on loading.
        if (r.clips.empty()) {
            warn(r.key + ": no playable file, rule dropped");
            return true;
        }
        tables_.rules.push_back(std::move(r));
        return true;
    }

    // Reads left to right, and each max= holds only for the files after it. In "ambience 3 -6
    // a.ogg max=60 b.ogg", the first file is limited to 30 seconds and the second to 60.
    bool ambience(std::vector<std::string> const& t, std::string& e) {
        if (t.size() < 4) return (e = "expected ambience REALM|default GAIN_DB [max=S] FILE [FILE...]", false);
        Bed bed;
        if (!parse_scope(t[1], bed.key)) return (e = "bad REALM (REALM 0..255, L<level id> or default)", false);
        auto gain = finite(t[2]);
        if (!gain) return (e = "bad GAIN_DB", false);
        bed.gain = db_gain(*gain);
        float limit = 30.0f;
        for (std::size_t i = 3; i < t.size(); ++i) {
            if (starts_with(t[i], "max=")) {
                auto v = in_range(t[i].substr(4), 5.0f, 120.0f);
                if (!v) return (e = "max= for ambience must be 5..120", false);
                limit = *v;
            } else {
                // Any token other than max= is taken as a file name, so a misspelt option ends in
                // a warning about a file, not in an error.
                prep_.add_bed_file(t[i], limit, bed);
            }
        }
        if (bed.clips.empty()) {
            warn("ambience " + t[1] + ": no playable file, bed dropped");
            return true;
        }
        tables_.beds.push_back(std::move(bed));
        return true;
    }

    bool ambverb(std::vector<std::string> const& t, std::string& e) {
        std::int32_t scope = 0;
        if (t.size() != 5 || !parse_scope(t[1], scope)) return (e = "expected ambverb SCOPE RT60 DAMP WET", false);
        float v[3];
        for (int i = 0; i < 3; ++i) {
            auto n = finite(t[2 + i]);
            if (!n) return (e = "bad number " + t[2 + i], false);
            v[i] = *n;
        }
        // The ranges are written as what must hold and then negated.
        if (!(v[0] >= 0.1f && v[0] <= 12.0f && v[1] >= 0.0f && v[1] <= 1.0f && v[2] >= 0.0f && v[2] <= 1.0f))
            return (e = "ambverb needs RT60 0.1..12, DAMP 0..1, WET 0..1", false);
        // No bed or clip is made; the numbers live only in the key. "ambverb 3 1.5 0.4 0.3"
        // becomes AMBVERB/S3_1.5_0.4_0.3, so whatever reads these keys depends on this field
        // order.
        tables_.rules.push_back(plain_rule(
            encoded_key(96, "AMBVERB/S%d_%g_%g_%g", scope, double(v[0]), double(v[1]), double(v[2])), 1.0f));
        return true;
    }

    // The tokens after FAR of an ambspot or emitshot line, as a rule line's
    // options and files: pitch= replaces PITCH_VAR, `drop` prefixes are left out.
    std::vector<std::string> spot_rule_tokens(std::string key, std::string const& gain_db,
                                              std::vector<std::string> const& t, std::size_t from, char const* drop,
                                              char const* default_max) {
        // Used when the line has no pitch=; with several, the last wins. The text is passed on
        // unchecked, and rule_line then holds it to 0..0.5.
        std::string pitch = "0.04";
        std::vector<std::string> kept;
        bool has_max = false;
        for (std::size_t i = from; i < t.size(); ++i) {
            if (starts_with(t[i], "pitch=")) {
                pitch = t[i].substr(6);
            } else if (!starts_with(t[i], drop)) {
                has_max = has_max || starts_with(t[i], "max=");
                kept.push_back(t[i]);
            }
        }
        std::vector<std::string> out = {std::move(key), "layer", gain_db, pitch};
        // The default goes in only when the line has no max= of its own.
        if (!has_max) out.emplace_back(default_max);
        out.insert(out.end(), kept.begin(), kept.end());
        return out;
    }

    // Checks the timing and distances, packs them into a key and leaves the rest to rule_line. The
    // gain in v[0] is only checked here; its text t[2] is converted there.
    bool ambspot(std::vector<std::string> const& t, std::string& e) {
        if (t.size() < 8)
            return (e = "expected ambspot SCOPE GAIN_DB MIN_S MAX_S NEAR FAR [pitch=P] [max=S] FILE [FILE...]", false);
        std::int32_t scope = 0;
        if (!parse_scope(t[1], scope)) return (e = "bad SCOPE (REALM 0..255, L<level id> or default)", false);
        float v[5];
        for (int i = 0; i < 5; ++i) {
            auto n = finite(t[2 + i]);
            if (!n) return (e = "bad number " + t[2 + i], false);
            v[i] = *n;
        }
        float min_s = v[1], max_s = v[2], near = v[3], far = v[4];
        if (!(0.5f <= min_s && min_s <= max_s && 0.0f <= near && near <= far))
            return (e = "ambspot needs 0.5 <= MIN <= MAX and 0 <= NEAR <= FAR", false);
        // move= is read here and dropped from the rule tokens, because rule_line would refuse it
        // as an unknown option.
        float move = 0.0f;
        for (std::size_t i = 7; i < t.size(); ++i) {
            if (!starts_with(t[i], "move=")) continue;
            auto m = in_range(t[i].substr(5), 0.0f, 200.0f);
            if (!m) return (e = "move= for ambspot must be 0..200 units per second", false);
            move = *m;
        }
        std::string key =
            move > 0.0f ? encoded_key(96, "AMBSPOT/S%d_%g_%g_%g_%g_M%g_%d", scope, double(min_s), double(max_s),
                                      double(near), double(far), double(move), static_cast<int>(line_no_))
                        : encoded_key(96, "AMBSPOT/S%d_%g_%g_%g_%g_%d", scope, double(min_s), double(max_s),
                                      double(near), double(far), static_cast<int>(line_no_));
        return rule_line(spot_rule_tokens(key, t[2], t, 7, "move=", "max=12"), e);
    }

    // Makes two entries that belong together: a bed with the looping clips, and a rule without
    // clips whose key holds the parameters. Both are added or neither.
    bool emitter(std::vector<std::string> const& t, std::string& e) {
        static char const* const usage =
            "expected emitter SCOPE KIND GAIN_DB REF FAR [voices=N] [mod=none|speed|gust|exposure] [pitch=P] "
            "[width=W] [max=S] FILE [FILE...]";
        if (t.size() < 7) return (e = usage, false);
        std::int32_t scope = 0;
        if (!parse_scope(t[1], scope)) return (e = "bad SCOPE (REALM 0..255, L<level id> or default)", false);
        int kind = world_sound::kind_of_name(t[2]);
        if (kind < 0) return (e = "unknown emitter KIND " + t[2] + " (world_sound_hints kind_name)", false);
        auto gain = finite(t[3]), ref = finite(t[4]), far = finite(t[5]);
        if (!gain || !ref || !far) return (e = usage, false);
        // REF must be strictly below FAR, so the distance between them is never zero.
        if (!(0.1f <= *ref && *ref < *far && *far <= 400.0f))
            return (e = "emitter needs 0.1 <= REF < FAR <= 400", false);
        unsigned voices = 2, mod = 0;
        float pitch = 0.0f, width = 1.0f, limit = 30.0f;
        std::vector<std::string const*> files;
        for (std::size_t i = 6; i < t.size(); ++i) {
            std::string const& tok = t[i];
            if (starts_with(tok, "voices=")) {
                auto v = finite(tok.substr(7));
                if (!v || *v < 1.0f || *v > 8.0f) return (e = "voices= must be 1..8", false);
                // The fraction is cut off after the range check, so voices=2.5 gives 2.
                voices = static_cast<unsigned>(*v);
            } else if (starts_with(tok, "mod=")) {
                std::string m = tok.substr(4);
                if (m == "none") mod = 0;
                else if (m == "speed") mod = 1;
                else if (m == "gust") mod = 2;
                else if (m == "exposure") mod = 3;
                else return (e = "mod= must be none, speed, gust or exposure", false);
            } else if (starts_with(tok, "pitch=")) {
                auto v = finite(tok.substr(6));
                if (!v || *v < 0.0f || *v > 0.3f) return (e = "pitch= must be 0..0.3", false);
                pitch = *v;
            } else if (starts_with(tok, "width=")) {
                auto v = finite(tok.substr(6));
                if (!v || *v < 0.0f || *v > 1.0f) return (e = "width= must be 0..1", false);
                width = *v;
            } else if (starts_with(tok, "max=")) {
                auto v = finite(tok.substr(4));
                if (!v || *v < 5.0f || *v > 120.0f) return (e = "max= for emitter must be 5..120", false);
                limit = *v;
            } else {
                // Anything without a known prefix is a file, including a misspelt option.
                // Collecting the files first lets max= apply to all of them, unlike in an ambience
                // line.
                files.push_back(&tok);
            }
        }
        if (files.empty()) return (e = "emitter has no files", false);
        Bed bed;
        // The same number ends the rule's key as its N field, which is the link from rule to bed.
        // The bed's own gain stays 1 because the line's gain goes to the rule.
        bed.key = kScopeEmitterBed + line_mod();
        bed.gain = 1.0f;
        for (auto const* f : files) prep_.add_bed_file(*f, limit, bed);
        if (bed.clips.empty()) {
            warn("emitter " + t[1] + " " + t[2] + ": no playable file, emitter dropped");
            return true;
        }
        tables_.beds.push_back(std::move(bed));
        tables_.rules.push_back(plain_rule(
            encoded_key(160, "EMIT/S%d_K%u_R%g_F%g_V%u_M%u_P%g_W%g_N%d", scope, static_cast<unsigned>(kind),
                        double(*ref), double(*far), voices, mod, double(pitch), double(width), line_mod()),
            db_gain(*gain)));
        return true;
    }

    // Takes exactly nine tokens. The corners are stored as written, with no ordering of the first
    // against the second.
    bool emitbox(std::vector<std::string> const& t, std::string& e) {
        std::int32_t scope = 0;
        if (t.size() != 9 || !parse_scope(t[1], scope))
            return (e = "expected emitbox SCOPE KIND X0 Y0 Z0 X1 Y1 Z1", false);
        int kind = world_sound::kind_of_name(t[2]);
        if (kind < 0) return (e = "unknown emitbox KIND " + t[2], false);
        double c[6];
        for (int i = 0; i < 6; ++i) {
            auto v = finite(t[3 + i]);
            // The limit of 100000 also fits the six digits of %g, so large coordinates are written
            // without an exponent.
            if (!v || std::fabs(*v) > 100000.0f) return (e = "bad coordinate " + t[3 + i], false);
            c[i] = *v;
        }
        tables_.rules.push_back(plain_rule(encoded_key(200, "EMITBOX/S%d_K%u_%g_%g_%g_%g_%g_%g_N%d", scope,
                                                       static_cast<unsigned>(kind), c[0], c[1], c[2], c[3], c[4],
                                                       c[5], line_mod()),
                                           1.0f));
        return true;
    }

    // Works like ambspot, but ties the shots to an emitter kind and a place on it. The gain is
    // checked here and passed on as text for rule_line to convert.
    bool emitshot(std::vector<std::string> const& t, std::string& e) {
        static char const* const usage =
            "expected emitshot SCOPE KIND GAIN_DB MIN_S MAX_S FAR [where=inside|top|edge] [pitch=P] [max=S] FILE "
            "[FILE...]";
        if (t.size() < 8) return (e = usage, false);
        std::int32_t scope = 0;
        if (!parse_scope(t[1], scope)) return (e = "bad SCOPE (REALM 0..255, L<level id> or default)", false);
        int kind = world_sound::kind_of_name(t[2]);
        if (kind < 0) return (e = "unknown emitshot KIND " + t[2], false);
        auto gain = finite(t[3]), min_s = finite(t[4]), max_s = finite(t[5]), far = finite(t[6]);
        if (!gain || !min_s || !max_s || !far) return (e = usage, false);
        if (!(0.2f <= *min_s && *min_s <= *max_s && 0.0f < *far && *far <= 400.0f))
            return (e = "emitshot needs 0.2 <= MIN <= MAX and 0 < FAR <= 400", false);
        // The default is inside; when where= is repeated, the last one wins.
        unsigned where = 0;
        for (std::size_t i = 7; i < t.size(); ++i) {
            if (!starts_with(t[i], "where=")) continue;
            std::string w = t[i].substr(6);
            if (w == "inside") where = 0;
            else if (w == "top") where = 1;
            else if (w == "edge") where = 2;
            else return (e = "where= must be inside, top or edge", false);
        }
        std::string key = encoded_key(160, "EMITSHOT/S%d_K%u_%g_%g_F%g_W%u_N%d", scope, static_cast<unsigned>(kind),
                                      double(*min_s), double(*max_s), double(*far), where, line_mod());
        return rule_line(spot_rule_tokens(key, t[3], t, 7, "where=", "max=8"), e);
    }

    // Must stay declared before prep_, whose folder is taken from this member after the
    // constructor's argument has been moved away.
    std::string path_;
    // Filled line by line and left half filled after an error, which is why read_sound_map passes
    // in a fresh object.
    SoundTables& tables_;
    std::vector<std::string>* warnings_;
    ClipPreparer prep_;
    std::uint64_t line_no_ = 0;
};

}  // namespace

// Quotes count only at the start of a token and have no escapes: "a b.ogg" is one token and "" an
// empty one, while max="2" keeps its quote marks. On failure, tokens may hold the part read so
// far.
bool tokenize_map_line(std::string const& line, std::vector<std::string>& tokens, std::string& error) {
    tokens.clear();
    std::size_t i = 0, n = line.size();
    // The cast matters for non-ASCII bytes, as isspace is undefined for negative values.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (i < n) {
        if (space(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                error = "unterminated quote";
                return false;
            }
            tokens.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        // A # starts a comment only where a token would begin, so a#b.ogg stays one name and a
        // quoted # is kept.
        if (line[i] == '#') break;
        std::size_t start = i;
        while (i < n && !space(line[i])) ++i;
        tokens.push_back(line.substr(start, i - start));
    }
    return true;
}

// scope is written only on success. A bare number is 0..255, L allows 0..65535 and W allows 1..4,
// each added to its own base so that one integer holds both form and number.
bool parse_scope(std::string const& text, std::int32_t& scope) {
    if (text == "default") {
        scope = kScopeDefault;
        return true;
    }
    std::size_t at = 0;
    std::int32_t base = 0;
    unsigned long lo = 0, hi = 255;
    if (!text.empty() && (text[0] == 'L' || text[0] == 'l')) {
        at = 1, base = kScopeLevel, hi = 65535;
    } else if (!text.empty() && (text[0] == 'W' || text[0] == 'w')) {
        at = 1, base = kScopeWeather, lo = 1, hi = 4;
    }
    char const* begin = text.c_str() + at;
    // Refuses an empty text and a lone L or W.
    if (*begin == '\0') return false;
    char* end = nullptr;
    // strtol sets errno only on overflow and never clears it, so an old value would look like a
    // failure.
    errno = 0;
    // Base 0 also accepts hexadecimal and octal: L0x10 is level 16, and 010 is 8.
    long v = std::strtol(begin, &end, 0);
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    // A negative number turns into a huge unsigned one and fails the upper limit.
    auto u = static_cast<unsigned long>(v);
    if (u < lo || u > hi) return false;
    scope = base + static_cast<std::int32_t>(u);
    return true;
}

bool read_sound_map(std::string const& path, SoundTables& tables, std::string& error,
                    std::vector<std::string>* warnings, ClipPreparer::Decoder decoder) {
    // Only a regular file of a map's size is read: a FIFO would hold the
    // loader for ever, and a huge file would be taken as one endless line.
    const FileRead read = read_bounded_file(path, kMaxSoundMapBytes);
    if (read.fault != FileReadFault::none) {
        // Only these two faults get their own text; all others are reported as a map that cannot
        // be opened.
        const bool opened = read.fault == FileReadFault::too_large || read.fault == FileReadFault::cannot_read;
        error = opened ? file_read_fault_text(read, path, kMaxSoundMapBytes, "sound map") : "cannot open sound map " + path;
        return false;
    }
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
    // On an error the caller's tables stay as they were; on success their old content is replaced
    // as a whole, not merged. Warnings collected before an error stay in the caller's list.
    SoundTables fresh;
    MapReader reader(path, fresh, warnings, decoder);
    if (!reader.run(in, error)) return false;
    tables = std::move(fresh);
    return true;
}

}  // namespace qel
