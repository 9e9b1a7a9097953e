/*
 * Turns the text of a preset and the presets it references into one map of keys, then builds
 * passes and look-up textures from that map. read_preset_file runs both stages: read_values walks
 * the files recursively and stores each value with its origin, and the lookups that follow convert
 * the keys that passes and textures use. The map keeps just the last value of a key, so the order
 * of files and lines decides which one wins, while a refused value can still name its own line.
 * One ReadBudget goes through the whole walk, so its limits hold for the total.
 */
#include "runtime/gpu/post/presets/preset_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <system_error>

#include "runtime/platform/files/bounded_file.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;

// Bounds a single preset file at 1 MiB, while ReadBudget bounds the sum of the reads.
constexpr std::uint64_t kPresetFileLimit = 1u << 20;
// The preset itself is depth 0, so 16 references nested below it are read and the 17th is refused.
constexpr int kReferenceDepth = 16;
constexpr std::uint32_t kPassLimit = 64;
constexpr std::size_t kTextureLimit = 64;

// The newline is not in the set because read_values has already cut the text there; the carriage
// return is what a CRLF line leaves behind. A string of blanks becomes empty.
std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Being noreturn lets the converters below end in it without returning a value.
[[noreturn]] void refuse(const Origin& at, const std::string& what) { throw PresetError(at.where() + ": " + what); }

// A value without its quotes; a quote that is not closed reads to the
// line's end, as the presets that have one expect, and says so.
std::string unquote(std::string s, const Origin& at) {
    // Blanks outside the quotes go here; those inside a closed pair stay in the value. A lone
    // quote character is too short for the first test and counts as not closed, which gives an
    // empty value.
    s = trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    if (!s.empty() && s.front() == '"' && s.find('"', 1) == std::string::npos) {
        s = trim(s.substr(1));
        std::fprintf(stderr, "POST preset %s: the quote is not closed; the value is read to the line's end: \"%s\"\n",
                     at.where().c_str(), s.c_str());
    }
    return s;
}

// The text of a line outside its comments: "#" and "//" end it, "/*" to
// "*/" is left out (`in_comment` carries a block comment over lines);
// quoted text is kept whole.
std::string uncommented(const std::string& line, bool& in_comment) {
    std::string out;
    // Starts afresh on each call, so an open quote ends with its line; up to there a "#" or "//"
    // behind it belongs to the value.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i], next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (in_comment) {
            if (c == '*' && next == '/') {
                in_comment = false;
                ++i;
                // A blank takes the place of the comment, so the words on its two sides do not run
                // together.
                out += ' ';
            }
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '#' || (c == '/' && next == '/'))) break;
        if (!quoted && c == '/' && next == '*') {
            in_comment = true;
            // Steps over the star too, so that it cannot also serve as the first half of the
            // closing mark.
            ++i;
            continue;
        }
        out += c;
    }
    return trim(out);
}

// Reads `path` (and what it references first) into `values`, each value's
// relative paths to be taken from its own file's folder.
void read_values(const fs::path& path, const Origin& from, int depth, std::set<fs::path>& open, ReadBudget& budget,
                 std::map<std::string, PresetValue>& values) {
    std::error_code ec;
    // Two spellings of one file, such as a/../b and b, must compare equal for the cycle test; if
    // the path cannot be resolved, it is compared as given. The erase at the end has to use the
    // same choice.
    const fs::path canonical = fs::weakly_canonical(path, ec);
    if (depth > kReferenceDepth) refuse(from, "references nest deeper than " + std::to_string(kReferenceDepth));
    // Holds the files on the current chain of references, not all files read so far: two presets
    // side by side may reference the same third one, but a file cannot be reached from itself.
    if (!open.insert(ec ? path : canonical).second) refuse(from, "references itself: " + path.string());
    const std::string text = read_budgeted_text(path, kPresetFileLimit, budget, from.line > 0 ? from.where() : "");
    std::size_t at = 0;
    int line = 0;
    bool in_comment = false;
    // After the last line, at is text.size() + 1 and the loop ends. Text that ends in a newline
    // gives one more empty line, which is skipped.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        at = end + 1;
        ++line;
        const Origin here{path, line};
        std::string t = trim(l);
        // Must be tested before comments are removed, because "#" would make the whole line a
        // comment. Inside a block comment the line is ordinary comment text.
        if (!in_comment && t.rfind("#reference", 0) == 0) {
            bool reference_comment = false;
            const std::string target = unquote(uncommented(t.substr(10), reference_comment), here);
            if (target.empty()) refuse(here, "#reference names no file");
            // Read at once, in place: keys written below this line replace those of the referenced
            // file, and keys written above it are replaced by them.
            read_values(path.parent_path() / target, here, depth + 1, open, budget, values);
            // A block comment opened after the path goes on over the next lines of this file; the
            // referenced file keeps a state of its own.
            in_comment = reference_comment;
            continue;
        }
        t = uncommented(t, in_comment);
        if (t.empty()) continue;
        // The first "=" splits the line, so a value may contain more of them.
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos) refuse(here, "expected \"key = value\"");
        const std::string key = trim(t.substr(0, eq));
        if (key.empty()) refuse(here, "a value without a key");
        // Replaces text and origin together, so messages and relative paths follow the file whose
        // value won.
        values[key] = PresetValue{unquote(t.substr(eq + 1), here), here};
    }
    // Leaving the chain makes the file available to later references. A throw skips this, which
    // does no harm since the set lives only as long as the outer read_preset_file call.
    open.erase(ec ? path : canonical);
}

// Exact and case-sensitive: "True" or "yes" is refused, not taken as false.
bool boolean(const PresetValue& v) {
    const std::string t = trim(v.text);
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
    refuse(v.origin, "\"" + v.text + "\" is not true or false");
}

// Stricter than leading_number: trailing text as in "1.0x" is refused. Infinity and NaN still come
// through, so callers must check the range.
float number(const PresetValue& v) {
    const std::optional<LeadingNumber> n = leading_number(v.text);
    if (!n || !n->whole) refuse(v.origin, "\"" + v.text + "\" is not a number");
    return n->value;
}

std::uint32_t whole(const PresetValue& v) {
    // Blanks around it and a plus sign, as people write a count.
    std::string t = trim(v.text);
    // from_chars takes no plus sign, so one is removed; a second sign is caught by the test below,
    // which refuses "+-3" and "++3".
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || t[0] == '-' || t[0] == '+' || end != t.data() + t.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range))
        refuse(v.origin, "\"" + v.text + "\" is not a count");
    // A count too large for 32 bits becomes the largest one instead of wrapping: 4294967297 gives
    // 4294967295, not 1, so the callers' range checks still see a large number.
    return error == std::errc::result_out_of_range ? 0xFFFFFFFFu : std::uint32_t(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

// Compares the text as unquote left it: unlike boolean, it does not drop blanks inside the quotes.
Wrap wrap_of(const PresetValue& v) {
    if (v.text == "clamp_to_border") return Wrap::clamp_to_border;
    if (v.text == "clamp_to_edge") return Wrap::clamp_to_edge;
    if (v.text == "repeat") return Wrap::repeat;
    if (v.text == "mirrored_repeat") return Wrap::mirrored_repeat;
    refuse(v.origin, "unknown wrap mode \"" + v.text + "\"");
}

ScaleType scale_type_of(const PresetValue& v) {
    if (v.text == "source") return ScaleType::source;
    if (v.text == "viewport") return ScaleType::viewport;
    if (v.text == "absolute") return ScaleType::absolute;
    refuse(v.origin, "unknown scale type \"" + v.text + "\"");
}

// With /p/a.slangp referencing sub/b.slangp, a "shader0 = x.slang" in the latter gives
// /p/sub/x.slang. An absolute path in the value replaces the folder, as the path operator defines.
fs::path relative_to(const PresetValue& v) { return v.origin.file.parent_path() / v.text; }

// Empty items are dropped, so "a;;b;" gives a and b; order and duplicates are kept.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = trim(text.substr(at, end - at));
        if (!item.empty()) out.push_back(item);
        at = end + 1;
    }
    return out;
}

// The per-pass keys this runtime reads, by their name before the index.
const char* const kPassKeys[] = {"shader",       "alias",        "filter_linear", "wrap_mode",
                                 "scale_type",   "scale_type_x", "scale_type_y",  "scale",
                                 "scale_x",      "scale_y",      "float_framebuffer",
                                 "srgb_framebuffer", "mipmap_input", "frame_count_mod"};

}  // namespace

std::optional<LeadingNumber> leading_number(const std::string& text) {
    // Blanks around it, a sign of either kind, a leading dot; the C locale's
    // point whatever the process's locale says.
    const std::string t = trim(text);
    std::size_t at = 0;
    bool negative = false;
    // The sign is taken off by hand because from_chars knows only the minus; it is put back on the
    // result at the end.
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) negative = t[at++] == '-';
    // from_chars would accept a minus here, and "+-5" would then be read as -5.
    if (at >= t.size() || t[at] == '+' || t[at] == '-') return std::nullopt;
    float f = 0;
    const char* first = t.data() + at;
    const char* last = t.data() + t.size();
    const auto [end, error] = std::from_chars(first, last, f);
    if (end == first) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Beyond a float: as large as it is (an infinity the callers
        // refuse), or as small (0).
        double d = 0;
        std::from_chars(first, end, d);
        f = std::fabs(d) > 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    // For "-1.01.0" the parse stops before the second point: the value is -1.01 and whole is
    // false.
    return LeadingNumber{negative ? -f : f, end == last};
}

std::string Origin::where() const { return file.string() + " line " + std::to_string(line); }

std::string read_budgeted_text(const fs::path& path, std::uint64_t file_limit, ReadBudget& budget,
                               const std::string& where_given) {
    const std::string where = where_given.empty() ? path.string() : where_given;
    if (budget.files == 0)
        throw PresetError(where + ": the preset reads more than " + std::to_string(ReadBudget::kFileLimit) + " files");
    // Taken before the read, so a file that cannot be read counts as well.
    --budget.files;
    const FileRead r = read_bounded_file(path, std::min(file_limit, budget.bytes));
    // Tells which bound was hit. With 100 KB left in the budget, a 300 KB file is too large for
    // the read but within its own 1 MiB limit, so the total is to blame.
    if (r.fault == FileReadFault::too_large && r.size <= file_limit)
        throw PresetError(where + ": the preset reads more than " + std::to_string(ReadBudget::kTextLimit >> 20) +
                          " MB of text with " + path.string());
    // A file over its own bound says so (it is there, only too large).
    if (r.fault == FileReadFault::too_large)
        throw PresetError(where_given.empty() ? file_read_fault_text(r, path, file_limit, "the preset")
                                              : where + ": " + file_read_fault_text(r, path, file_limit));
    if (r.fault != FileReadFault::none) {
        if (where_given.empty()) throw PresetError("cannot read the preset " + path.string());
        throw PresetError(where + ": cannot read " + path.string());
    }
    // The read was bounded by budget.bytes, so this unsigned subtraction does not wrap.
    budget.bytes -= r.bytes.size();
    return std::string(r.bytes.begin(), r.bytes.end());
}

PresetFile read_preset_file(const fs::path& path) {
    ReadBudget budget;
    return read_preset_file(path, budget);
}

PresetFile read_preset_file(const fs::path& path, ReadBudget& budget) {
    PresetFile f;
    f.path = path;
    std::set<fs::path> open;
    read_values(path, Origin{}, 0, open, budget, f.values);
    // The returned pointers lead into f.values, which must therefore not change while the passes
    // and textures are built.
    const auto find = [&](const std::string& key) -> const PresetValue* {
        const auto it = f.values.find(key);
        return it == f.values.end() ? nullptr : &it->second;
    };
    const PresetValue* count = find("shaders");
    if (!count) throw PresetError(path.string() + ": the preset has no \"shaders\" count");
    // An oversized count arrives saturated and so fails the limit test, before any pass is built.
    const std::uint32_t n = whole(*count);
    if (n == 0 || n > kPassLimit)
        refuse(count->origin, "a preset of " + std::to_string(n) + " passes (1 to " + std::to_string(kPassLimit) + ")");
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        PresetPass p;
        const PresetValue* shader = find("shader" + k);
        // Reported at the "shaders" line, since there is no shader line to point to.
        if (!shader) refuse(count->origin, "pass " + k + " has no shader" + k + " line");
        p.shader = relative_to(*shader);
        p.origin = shader->origin;
        if (const PresetValue* v = find("alias" + k)) p.alias = v->text;
        if (const PresetValue* v = find("filter_linear" + k)) p.filter_linear = boolean(*v);
        if (const PresetValue* v = find("wrap_mode" + k)) p.wrap = wrap_of(*v);
        if (const PresetValue* v = find("float_framebuffer" + k)) p.float_framebuffer = boolean(*v);
        if (const PresetValue* v = find("srgb_framebuffer" + k)) p.srgb_framebuffer = boolean(*v);
        if (const PresetValue* v = find("mipmap_input" + k)) p.mipmap_input = boolean(*v);
        if (const PresetValue* v = find("frame_count_mod" + k)) p.frame_count_mod = whole(*v);
        // The key for both axes is applied first and the ones for a single axis after it, wherever
        // they stand in the file: scale0 = 2 with scale_x0 = 3 gives 3 across and 2 down.
        if (const PresetValue* v = find("scale_type" + k)) p.x.type = p.y.type = scale_type_of(*v);
        if (const PresetValue* v = find("scale_type_x" + k)) p.x.type = scale_type_of(*v);
        if (const PresetValue* v = find("scale_type_y" + k)) p.y.type = scale_type_of(*v);
        if (const PresetValue* v = find("scale" + k)) p.x.scale = p.y.scale = number(*v);
        if (const PresetValue* v = find("scale_x" + k)) p.x.scale = number(*v);
        if (const PresetValue* v = find("scale_y" + k)) p.y.scale = number(*v);
        // Written as a negated comparison so that NaN fails it as well as zero and negative
        // scales; the upper bound catches infinity.
        for (const ScaleAxis* a : {&p.x, &p.y})
            if (!(a->scale > 0.0f) || a->scale > 16384.0f)
                refuse(p.origin, "pass " + k + " has a scale outside 0 to 16384");
        f.passes.push_back(std::move(p));
    }
    if (const PresetValue* v = find("feedback_pass")) {
        const std::uint32_t k = whole(*v);
        // Passes count from 0, so in a preset of 2 passes the highest valid value is 1.
        if (k >= n) refuse(v->origin, "feedback_pass names pass " + std::to_string(k) + " of " + std::to_string(n));
        f.passes[k].feedback = true;
    }
    if (const PresetValue* list = find("textures")) {
        const std::vector<std::string> names = split_list(list->text);
        if (names.size() > kTextureLimit)
            refuse(list->origin, "a preset of " + std::to_string(names.size()) + " look-up textures (at most " +
                                     std::to_string(kTextureLimit) + ")");
        for (const std::string& name : names) {
            PresetTexture t;
            t.name = name;
            const PresetValue* file = find(name);
            // The name in the list is itself the key of the file, and its options are that name
            // with a suffix.
            if (!file) refuse(list->origin, "the texture " + name + " has no file");
            t.path = relative_to(*file);
            t.origin = file->origin;
            if (const PresetValue* v = find(name + "_linear")) t.linear = boolean(*v);
            if (const PresetValue* v = find(name + "_wrap_mode")) t.wrap = wrap_of(*v);
            if (const PresetValue* v = find(name + "_mipmap")) t.mipmap = boolean(*v);
            f.textures.push_back(std::move(t));
        }
    }
    return f;
}

// Tests each key of the map against what read_preset_file looks up, so a key added there must be
// added here too, or it is reported as ignored. The result is in the map's sorted order.
std::vector<std::string> ignored_keys(const PresetFile& file, const std::vector<std::string>& parameters) {
    std::vector<std::string> ignored;
    const std::size_t passes = file.passes.size();
    for (const auto& [key, value] : file.values) {
        if (key == "shaders" || key == "textures" || key == "parameters" || key == "feedback_pass") continue;
        // Comes before the digits are looked at, since a parameter's name may end in a number too.
        if (std::find(parameters.begin(), parameters.end(), key) != parameters.end()) continue;
        bool known = false;
        for (const PresetTexture& t : file.textures)
            known |= key == t.name || key == t.name + "_linear" || key == t.name + "_wrap_mode" ||
                     key == t.name + "_mipmap";
        // Splits off the trailing digits: "scale_x12" becomes the stem "scale_x" and index 12. A
        // key without digits cannot be a pass key.
        std::size_t digits = key.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(key[digits - 1]))) --digits;
        if (!known && digits < key.size()) {
            const std::string stem = key.substr(0, digits);
            const unsigned long index = std::strtoul(key.c_str() + digits, nullptr, 10);
            // The index must name an existing pass: in a preset of 3 passes "scale2" is known and
            // "scale3" is ignored. An index too long for strtoul comes back as its maximum and
            // fails too.
            for (const char* k : kPassKeys) known |= stem == k && index < passes;
        }
        if (!known) ignored.push_back(key);
    }
    return ignored;
}

}  // namespace qel::post::presets
