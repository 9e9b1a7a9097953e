// The renderer record's fields read from their words, and its words.
#include "runtime/platform/options/renderer_record.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qel {
namespace {

// Each type's reading of an option's words, as its readers take them: a
// switch is on for a number other than 0, counts and numbers read their
// leading number (none: 0), an internal size is a factor or a size in
// pixels (other words: match).
void read_words(const std::string& w, std::string& out) { out = w; }
// Reads a number and not a word: "2" and "0.5" are on, while "on" and "true" have no leading
// number, read as 0 and are off.
void read_words(const std::string& w, bool& out) { out = std::strtod(w.c_str(), nullptr) != 0.0; }
void read_words(const std::string& w, float& out) {
    const double v = std::strtod(w.c_str(), nullptr);
    // strtod accepts "inf" and "nan" and overflows to infinity; all of these become 0.
    out = std::isfinite(v) ? float(v) : 0.0f;
}
void read_words(const std::string& w, std::uint32_t& out) {
    const double v = std::strtod(w.c_str(), nullptr);
    // The range is checked before the cast, because converting a double outside the target's range
    // is undefined. NaN fails the comparison and gives 0, as does "-1"; "3.9" gives 3.
    out = v >= 0.0 && v < 4294967296.0 ? std::uint32_t(v) : 0u;
}
void read_words(const std::string& w, InternalScale& out) {
    out = InternalScale{};
    unsigned a = 0, b = 0;
    char extra = 0;
    // The closing %c catches text after the size: "1920x1080" converts two items and is taken,
    // "1920x1080p" converts three and is not. The second scan then stops at the "x" and refuses it
    // as well, so the default stays.
    if (std::sscanf(w.c_str(), " %ux%u %c", &a, &b, &extra) == 2 && a != 0 && b != 0) {
        out.width = a;
        out.height = b;
    } else if (std::sscanf(w.c_str(), " %u %c", &a, &extra) == 1) {
        out.factor = a;
    }
}
// The device's reading: exactly "match", else the C library's decimal
// reading of the leading digits (out of range: a value the device refuses).
void read_words(const std::string& w, RenderScale& out) {
    out = RenderScale{};
    // The same words are also read as an InternalScale, so "2" sets both `factor` and
    // `size.factor` to 2.
    read_words(w, out.size);
    if (w == "match") {
        out.match = true;
        return;
    }
    // strtoll sets errno only on failure, so an old ERANGE has to be cleared first or it would
    // turn a good number into -1.
    errno = 0;
    const long long v = std::strtoll(w.c_str(), nullptr, 10);
    out.factor = errno == ERANGE ? -1 : v;
}
// Case-sensitive; a word it doesn't know means high_res, so a misspelt "Original" gives the
// high-resolution HUD.
void read_words(const std::string& w, HudStyle& out) {
    out = w == "inline" ? HudStyle::inline_layer
          : (w == "original" || w == "original_pixels") ? HudStyle::original
                                                          : HudStyle::high_res;
}
void read_words(const std::string& w, ViewAspect& out) { out.ratio = view_aspect_ratio(w); }
void read_words(const std::string& w, HudScale& out) { out = w == "integer" ? HudScale::integer : HudScale::fit; }
void read_words(const std::string& w, HudFilter& out) { out = w == "nearest" ? HudFilter::nearest : HudFilter::sharp; }

// A level's words: its own names (index = level), then further words
// and numbers that name a level, then (when `digits`) one decimal digit d
// for level d, capped at the top level; `otherwise` for any other word.
template <class E>
struct LevelWords {
    // Only a view: it points at the constant name arrays made by the macro below, which live as
    // long as the program.
    std::span<const char* const> names;
    // Compared with the lowered word, so entries must be written in small letters or they can
    // never match.
    std::vector<std::pair<const char*, E>> more;
    E otherwise;
    bool digits = false;
};

// std::tolower is undefined for negative values other than EOF, hence the cast of each char to
// unsigned char first.
std::string lowered(const std::string& w) {
    std::string out = w;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The level `w` names (none for a word of no level).
template <class E>
std::optional<E> find_level(const std::string& w, const LevelWords<E>& words) {
    const std::string t = lowered(w);
    std::size_t i = 0;
    for (const char* name : words.names) {
        // The position becomes the level, so each name list must stand in the order of its enum.
        if (t == name) return E(i);
        ++i;
    }
    for (const auto& [word, level] : words.more)
        if (t == word) return level;
    // Runs after the word lists, so a listed digit wins over its place. With the three names of
    // LowHighLevel "1" is low and "7" gives min(7, 2) = 2, high. Two digits such as "10" name no
    // level.
    if (words.digits && t.size() == 1 && t[0] >= '0' && t[0] <= '9')
        return E(std::min<std::size_t>(std::size_t(t[0] - '0'), words.names.size() - 1));
    return std::nullopt;
}

template <class E>
std::string level_name(E level, std::span<const char* const> names) {
    // A value beyond the names is written as the first name instead of reading past the array.
    const std::size_t i = std::size_t(level);
    return i < names.size() ? names[i] : names[0];
}

// Makes a name array for each enum and a names_of overload that returns it. The overload uses its
// argument only for the type, so the value passed doesn't matter.
#define QEL_LEVEL_NAMES(E, ...)                               \
    constexpr const char* const k##E##Names[] = {__VA_ARGS__}; \
    std::span<const char* const> names_of(E) { return k##E##Names; }
QEL_LEVEL_NAMES(TracedLevel, "off", "low", "medium", "high", "ultra")
QEL_LEVEL_NAMES(StandardLevel, "off", "standard", "high")
QEL_LEVEL_NAMES(LowHighLevel, "off", "low", "high")
QEL_LEVEL_NAMES(VolumetricLevel, "off", "low", "medium", "high")
QEL_LEVEL_NAMES(WaterLevel, "off", "standard", "enhanced", "ultra")
QEL_LEVEL_NAMES(EnhancedLevel, "off", "enhanced", "ultra")
QEL_LEVEL_NAMES(ColorGrading, "off", "subtle", "gothic")
QEL_LEVEL_NAMES(LightingMood, "arcade", "enhanced")
QEL_LEVEL_NAMES(OnOff, "off", "on")
QEL_LEVEL_NAMES(LightLevel, "off", "soft", "strong")
QEL_LEVEL_NAMES(DelitLevel, "off", "auto", "strong")
QEL_LEVEL_NAMES(RtWorld, "off", "nearby", "full")
QEL_LEVEL_NAMES(DrawDistance, "arcade", "extended", "max")
QEL_LEVEL_NAMES(MaterialMaps, "off", "standard", "high")
QEL_LEVEL_NAMES(GoreAmount, "off", "low", "medium", "high", "extreme")
#undef QEL_LEVEL_NAMES

LevelWords<TracedLevel> level_words(TracedLevel out) {
    using L = TracedLevel;
    // "on" means medium here and not the lowest step. Digits aren't capped: "5" isn't listed and
    // falls to off.
    return {names_of(out), {{"0", L::off}, {"1", L::low}, {"2", L::medium}, {"on", L::medium},
                                        {"3", L::high}, {"4", L::ultra}, {"unleashed", L::ultra}}, L::off};
}
LevelWords<StandardLevel> level_words(StandardLevel out) {
    using L = StandardLevel;
    // Without the digit rule "3" is off, where a type that has the rule would cap it at its top
    // level.
    return {names_of(out), {{"0", L::off}, {"1", L::standard}, {"on", L::standard}, {"2", L::high}}, L::off};
}
LevelWords<LowHighLevel> level_words(LowHighLevel out) {
    using L = LowHighLevel;
    // "on" picks high, but "1" goes through the digit rule and gives low.
    return {names_of(out), {{"none", L::off}, {"on", L::high}}, L::off, true};
}
LevelWords<VolumetricLevel> level_words(VolumetricLevel out) {
    using L = VolumetricLevel;
    // "on" isn't listed, so it reads as off; use a level's name or 0 to 3.
    return {names_of(out), {{"0", L::off}, {"1", L::low}, {"2", L::medium}, {"3", L::high}}, L::off};
}
LevelWords<WaterLevel> level_words(WaterLevel out) {
    using L = WaterLevel;
    // Digits alone are extra here: "0" to "3" follow the names, larger digits give ultra, and "on"
    // is off.
    return {names_of(out), {}, L::off, true};
}
LevelWords<EnhancedLevel> level_words(EnhancedLevel out) {
    using L = EnhancedLevel;
    // "high" is a second word for the top level, ultra; "1" reaches enhanced through the digit
    // rule.
    return {names_of(out), {{"on", L::enhanced}, {"high", L::ultra}}, L::off, true};
}
LevelWords<ColorGrading> level_words(ColorGrading out) {
    using L = ColorGrading;
    return {names_of(out), {}, L::off, true};
}
LevelWords<LightingMood> level_words(LightingMood out) {
    using L = LightingMood;
    // "0" and "off" need no entry, as they end in the fallback, arcade.
    return {names_of(out), {{"1", L::enhanced}, {"2", L::enhanced}, {"dark", L::enhanced}, {"moody", L::enhanced}},
                L::arcade};
}
LevelWords<OnOff> level_words(OnOff out) {
    // The digit rule caps at 1, so "1" to "9" are all on; "yes" is unknown and therefore off.
    return {names_of(out), {{"true", OnOff::on}}, OnOff::off, true};
}
LevelWords<LightLevel> level_words(LightLevel out) {
    using L = LightLevel;
    // The fallback is soft, so "1" and even a misspelt word switch the light on; only "off" and
    // "0" turn it off.
    return {names_of(out), {{"0", L::off}, {"on", L::soft}, {"2", L::strong}, {"high", L::strong}}, L::soft};
}
LevelWords<DelitLevel> level_words(DelitLevel out) {
    using L = DelitLevel;
    // Off has to be asked for by one of its words; "1", "on" and unknown words all mean automatic.
    return {names_of(out),
                {{"0", L::off}, {"none", L::off}, {"false", L::off}, {"2", L::strong}, {"max", L::strong}, {"high", L::strong}},
                L::automatic};
}
LevelWords<RtWorld> level_words(RtWorld out) {
    using L = RtWorld;
    // Like the delit levels, this falls back to a middle level: "1" and "on" give nearby.
    return {names_of(out),
                {{"0", L::off}, {"none", L::off}, {"false", L::off}, {"2", L::full}, {"all", L::full}, {"whole", L::full}},
                L::nearby};
}
LevelWords<DrawDistance> level_words(DrawDistance out) {
    using L = DrawDistance;
    // Here the fallback is the lowest level, so "0", "off" and "on" all give arcade.
    return {names_of(out), {{"1", L::extended}, {"far", L::extended}, {"2", L::max}, {"full", L::max}, {"maximum", L::max}},
                L::arcade};
}
LevelWords<MaterialMaps> level_words(MaterialMaps out) {
    using L = MaterialMaps;
    // "ultra" and "max" both end at high, the top level; "1", "on" and unknown words give
    // standard.
    return {names_of(out),
                {{"0", L::off}, {"none", L::off}, {"false", L::off}, {"2", L::high}, {"max", L::high}, {"ultra", L::high}},
                L::standard};
}
LevelWords<GoreAmount> level_words(GoreAmount out) {
    using L = GoreAmount;
    // The numbers don't follow the names' positions: "1" and "2" are both medium and "4" is
    // extreme. Low is reached only by its name, and "0" is off through the fallback.
    return {names_of(out), {{"1", L::medium}, {"2", L::medium}, {"3", L::high}, {"4", L::extreme}}, L::off};
}
// A level's reading: the level its words name, else the type's word for
// any other words.
template <class E>
    requires requires(E e) { level_words(e); }
void read_words(const std::string& w, E& out) {
    // `out` is passed only to choose the overload by its type; its old value has no effect on the
    // result.
    const LevelWords<E> words = level_words(out);
    out = find_level(w, words).value_or(words.otherwise);
}
void read_words(const std::string& w, SpecularStrength& out) {
    const std::string t = lowered(w);
    // "on" and "1" are switch words and are tested before the number: "1" gives 2.0, whereas "1.0"
    // is read as a number and gives 1.0. Numbers are held to 0 to 8, so "20" gives 8, and a word
    // without a number gives 0.
    if (t == "on" || t == "1") out.strength = 2.0f;
    else if (t == "off" || t == "0") out.strength = 0.0f;
    else out.strength = std::clamp(float(std::atof(t.c_str())), 0.0f, 8.0f);
}
void read_words(const std::string& w, TurboCues& out) {
    // Read as hexadecimal and cut to four bits: "5" sets bits 0 and 2, "F" sets all four, and "1F"
    // also leaves 15.
    out.players = std::uint8_t(std::strtoul(w.c_str(), nullptr, 16) & 0xFu);
}

template <int Lo, int Hi, int Default>
void read_words(const std::string& w, ClampedLevel<Lo, Hi, Default>& out) {
    const double v = std::strtod(w.c_str(), nullptr);
    // Clamped before the cast, so the value always fits an int32. Between 0 and 4, "7.9" gives 4
    // and "2.9" gives 2. Default is used only for NaN; a word without a number reads as 0 and is
    // clamped like any other value.
    out.level = std::isnan(v) ? Default : std::int32_t(std::trunc(std::clamp(v, double(Lo), double(Hi))));
}
void read_words(const std::string& w, EnhancementMask& out) {
    const double v = std::strtod(w.c_str(), nullptr);
    // Goes through uint32 before masking, as the number may be wider than the 16 bits kept; bits
    // outside kInUse are dropped.
    out.bits = v >= 0.0 && v < 4294967296.0 ? std::uint16_t(std::uint32_t(v) & EnhancementMask::kInUse) : 0;
}
// Exact words: "OFF" and "false" leave the camera on.
void read_words(const std::string& w, TitleCamera& out) { out.on = w != "0" && w != "off"; }
// Only the exact word "0" is off; "off" and "00" count as on.
void read_words(const std::string& w, NotZeroSwitch& out) { out.on = w != "0"; }
void read_words(const std::string& w, EffectSwitch& out) {
    const std::string t = lowered(w);
    // Lowered first, so "Off" and "FALSE" switch it off too; any other word is on.
    out.on = t != "0" && t != "off" && t != "false";
}
// Tests the first character, so "0", "01" and "0.5" are all off, as is the exact word "off".
void read_words(const std::string& w, SpawnerSwitch& out) { out.on = w[0] != '0' && w != "off"; }
// Only the first character counts, so "off" leaves this one on, unlike the spawner switch.
void read_words(const std::string& w, PickupSwitch& out) { out.on = w[0] != '0'; }
void read_words(const std::string& w, YesSwitch& out) {
    const std::string t = lowered(w);
    // The reverse default of the switches above: a word it doesn't know is off.
    out.on = t == "1" || t == "on" || t == "yes" || t == "true";
}
void read_words(const std::string& w, SlimeSwitch& out) {
    // One digit from 1 to 9 or the exact word "on"; "10", "ON" and "true" are off.
    out.on = w == "on" || (w.size() == 1 && w[0] >= '1' && w[0] <= '9');
}
void read_words(const std::string& w, SpecialFxLevel& out) {
    const std::string t = lowered(w);
    out.level = t == "2" || t == "high" ? 2 : (t == "1" || t == "on" || t == "std" || t == "standard") ? 1 : 0;
    // Decided apart from the level and from the words as written: an unknown word gives level 0
    // with hits on, and only the exact words "0" and "off" clear hits.
    out.hits = w != "0" && w != "off";
}

template <class T>
void set_field(RecordField<T>& field, const std::string& words) {
    // Empty words clear the field back to unset and never reach the type's reader.
    if (words.empty()) {
        field = RecordField<T>{};
        return;
    }
    T value{};
    // The presenter types' readers return bool and the ones in this file return void, so the
    // branch is chosen by type at compile time; testing a void result wouldn't compile.
    if constexpr (std::is_same_v<decltype(read_words(words, value)), bool>) {
        // Words that name no value of the type leave the option unset.
        if (!read_words(words, value)) {
            field = RecordField<T>{};
            return;
        }
    } else {
        read_words(words, value);
    }
    field.value = std::move(value);
    // Kept as given and not normalised, so renderer_record_words returns "ON" where the user wrote
    // "ON".
    field.words = words;
}

// Calls f(name, field) for every field of the record.
template <class Record, class F>
void for_each_field(Record& r, F&& f) {
// Expands to one call per field in the order of the field list. The members differ in type, so `f`
// has to be a generic callable.
#define QEL_RECORD_VISIT(member, variable, type, change, unset) f(std::string_view(variable), r.member);
    QEL_RENDERER_RECORD_FIELDS(QEL_RECORD_VISIT)
#undef QEL_RECORD_VISIT
}

}  // namespace

template <class T>
T record_value_of(const std::string& words) {
    T value{};
    read_words(words, value);
    return value;
}
namespace {

// The value a word names exactly, for record_value_named.
template <class E>
    requires requires(E e) { level_words(e); }
// The pointer parameter only selects the overload by type. Unlike read_words there is no fallback:
// a word that names no level gives nullopt.
std::optional<E> named(const std::string& w, const E*) {
    return find_level(w, level_words(E{}));
}
std::optional<std::int64_t> whole_number(const std::string& w) {
    std::int64_t v = 0;
    // from_chars skips no spaces and takes no "+", and the end must be reached, so " 12", "+12",
    // "12x" and "" are all refused, as is a number beyond 64 bits.
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (error != std::errc() || end != w.data() + w.size()) return std::nullopt;
    return v;
}
template <int Lo, int Hi, int Default>
std::optional<ClampedLevel<Lo, Hi, Default>> named(const std::string& w, const ClampedLevel<Lo, Hi, Default>*) {
    const std::optional<std::int64_t> v = whole_number(w);
    // Out of range is refused here, where read_words would clamp it to the nearest bound.
    if (!v || *v < Lo || *v > Hi) return std::nullopt;
    return ClampedLevel<Lo, Hi, Default>{std::int32_t(*v)};
}
std::optional<std::uint32_t> named(const std::string& w, const std::uint32_t*) {
    const std::optional<std::int64_t> v = whole_number(w);
    // Parsed as 64 bits first, so "4294967296" can be seen to be too large instead of wrapping to
    // 0.
    if (!v || *v < 0 || *v > 0xFFFFFFFFll) return std::nullopt;
    return std::uint32_t(*v);
}
std::optional<SpecularStrength> named(const std::string& w, const SpecularStrength*) {
    // Only the two words, in small letters; numbers such as "3" name nothing here, though
    // read_words accepts them.
    if (w == "off") return SpecularStrength{0.0f};
    if (w == "on") return SpecularStrength{2.0f};
    return std::nullopt;
}

}  // namespace

template <class T>
std::optional<T> record_value_named(const std::string& words) {
    // The null pointer is never dereferenced; it carries T into overload resolution.
    return named(words, static_cast<const T*>(nullptr));
}

// The two templates are defined in this source file, so other files can link only to the types
// instantiated here. A new type needs a line below, with both a read_words and a `named` that
// accept it.
#define QEL_RECORD_VALUE_OF(T)                                   \
    template T record_value_of<T>(const std::string&);          \
    template std::optional<T> record_value_named<T>(const std::string&);
QEL_RECORD_VALUE_OF(TracedLevel)
QEL_RECORD_VALUE_OF(StandardLevel)
QEL_RECORD_VALUE_OF(LowHighLevel)
QEL_RECORD_VALUE_OF(VolumetricLevel)
QEL_RECORD_VALUE_OF(WaterLevel)
QEL_RECORD_VALUE_OF(EnhancedLevel)
QEL_RECORD_VALUE_OF(LightingMood)
QEL_RECORD_VALUE_OF(OnOff)
QEL_RECORD_VALUE_OF(LightLevel)
QEL_RECORD_VALUE_OF(DelitLevel)
QEL_RECORD_VALUE_OF(RtWorld)
QEL_RECORD_VALUE_OF(DrawDistance)
QEL_RECORD_VALUE_OF(MaterialMaps)
QEL_RECORD_VALUE_OF(GoreAmount)
QEL_RECORD_VALUE_OF(SpecularStrength)
QEL_RECORD_VALUE_OF(BounceDepth)
QEL_RECORD_VALUE_OF(std::uint32_t)
#undef QEL_RECORD_VALUE_OF

float view_aspect_ratio(std::string_view words) {
    // strtod needs a terminating zero, which a string_view doesn't promise.
    const std::string s(words);
    if (s.empty() || s == "4:3") return 4.0f / 3.0f;
    // 0 stands for the window's own ratio and is what record_words writes back as "window".
    if (s == "auto" || s == "window") return 0.0f;
    if (s == "16:9") return 16.0f / 9.0f;
    // "21:9" is exactly 21/9 = 7/3, about 2.33.
    if (s == "21:9") return 7.0f / 3.0f;
    if (s == "32:9") return 32.0f / 9.0f;
    if (s == "16:10") return 1.6f;
    const double v = std::strtod(s.c_str(), nullptr);
    // A plain ratio must lie strictly between 1.3 and 4: "1.85" is kept and "5" gives 4:3. An
    // unlisted pair such as "17:9" reads as 17 and gives 4:3 too.
    return v > 1.3 && v < 4.0 ? float(v) : 4.0f / 3.0f;
}

InternalScale internal_scale_of(std::uint32_t factor) { return InternalScale{factor, 0, 0}; }

RenderScale render_scale_of(std::uint32_t factor) {
    RenderScale r;
    // Factor 0 means match; 3 gives match false with 3 in both `factor` and `size.factor`.
    r.match = factor == 0;
    r.factor = factor;
    r.size = internal_scale_of(factor);
    return r;
}

std::string record_words(const InternalScale& size) {
    // A width other than 0 marks a size in pixels and takes precedence over the factor; the reader
    // never stores a width of 0 from a pixel size.
    if (size.width != 0) return std::to_string(size.width) + "x" + std::to_string(size.height);
    return size.factor == 0 ? "match" : std::to_string(size.factor);
}
std::string record_words(const RenderScale& scale) {
    return scale.match ? "match" : std::to_string(scale.factor);
}
std::string record_words(HudStyle style) {
    return style == HudStyle::original ? "original" : style == HudStyle::inline_layer ? "inline" : "highres";
}
std::string record_words(HudScale scale) { return scale == HudScale::integer ? "integer" : "fit"; }
std::string record_words(HudFilter filter) { return filter == HudFilter::nearest ? "nearest" : "sharp"; }
std::string record_words(const ViewAspect& aspect) {
    // The 0 must be caught first, since as a number it would be written "0", which
    // view_aspect_ratio reads as 4:3.
    return aspect.ratio == 0.0f ? "window" : record_words(aspect.ratio);
}
std::string record_words(TracedLevel level) { return level_name(level, names_of(level)); }
std::string record_words(StandardLevel level) { return level_name(level, names_of(level)); }
std::string record_words(LowHighLevel level) { return level_name(level, names_of(level)); }
std::string record_words(VolumetricLevel level) { return level_name(level, names_of(level)); }
std::string record_words(WaterLevel level) { return level_name(level, names_of(level)); }
std::string record_words(EnhancedLevel level) { return level_name(level, names_of(level)); }
std::string record_words(ColorGrading grading) { return level_name(grading, names_of(grading)); }
std::string record_words(LightingMood mood) { return level_name(mood, names_of(mood)); }
std::string record_words(OnOff on) { return level_name(on, names_of(on)); }
std::string record_words(LightLevel level) { return level_name(level, names_of(level)); }
std::string record_words(DelitLevel level) { return level_name(level, names_of(level)); }
std::string record_words(RtWorld world) { return level_name(world, names_of(world)); }
std::string record_words(DrawDistance distance) { return level_name(distance, names_of(distance)); }
std::string record_words(MaterialMaps maps) { return level_name(maps, names_of(maps)); }
std::string record_words(GoreAmount gore) { return level_name(gore, names_of(gore)); }
std::string record_words(const SpecularStrength& specular) { return record_words(specular.strength); }
// One hexadecimal digit, matching the base-16 reading: 10 is written "A".
std::string record_words(const TurboCues& cues) { return std::string(1, "0123456789ABCDEF"[cues.players & 0xFu]); }
std::string record_words(const EnhancementMask& mask) { return std::to_string(mask.bits); }
std::string record_words(const SpecialFxLevel& level) { return level.level == 2 ? "high" : level.level == 1 ? "standard" : "off"; }
std::string record_words(bool on) { return on ? "1" : "0"; }
std::string record_words(float value) {
    char buf[32];
    // The shortest digits that read back as the same float, with no terminating zero, so the
    // string ends at r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}
std::string record_words(std::uint32_t value) { return std::to_string(value); }

const std::vector<std::string>& renderer_record_names() {
    // Built once on first use, which C++ makes thread-safe, and never changed afterwards. The
    // default record only gives for_each_field something to walk.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        RendererRecord r;
        for_each_field(r, [&](std::string_view name, auto&) { out.emplace_back(name); });
        return out;
    }();
    return names;
}

bool is_renderer_record_name(const char* name) {
    const std::vector<std::string>& names = renderer_record_names();
    return name != nullptr && std::find(names.begin(), names.end(), name) != names.end();
}

RendererRecord renderer_record_with(RendererRecord record,
                                    const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Applied in order, so the later of two pairs with one name wins. A name that is no field is
    // ignored, and empty words unset a field that `record` had set.
    for (const auto& [name, words] : pairs)
        for_each_field(record, [&](std::string_view field, auto& f) {
            if (field == name) set_field(f, words);
        });
    return record;
}

RendererRecord renderer_record_from(const std::function<const char*(const char*)>& lookup) {
    std::vector<std::pair<std::string, std::string>> given;
    for (const std::string& name : renderer_record_names())
        if (const char* v = lookup(name.c_str())) given.emplace_back(name, v);
    return renderer_record_with(RendererRecord{}, given);
}

RendererRecord renderer_record_over(RendererRecord base, const RendererRecord& over) {
// Copies value and words together, and only for fields set in `over`; an unset one can't clear
// what `base` holds.
#define QEL_RECORD_OVER(member, variable, type, change, unset) \
    if (over.member.given()) base.member = over.member;
    QEL_RENDERER_RECORD_FIELDS(QEL_RECORD_OVER)
#undef QEL_RECORD_OVER
    return base;
}

const std::string* renderer_record_words(const RendererRecord& record, const std::string& name) {
    const std::string* out = nullptr;
    for_each_field(record, [&](std::string_view field, const auto& f) {
        // Points into `record`, so it is good only while that record lives and the field isn't
        // changed. An unknown name and an unset field both give null.
        if (field == name && f.given()) out = &f.words;
    });
    return out;
}

// Lists the set fields in field order with their words as given, in the form renderer_record_with
// takes.
std::vector<std::pair<std::string, std::string>> renderer_record_pairs(const RendererRecord& record) {
    std::vector<std::pair<std::string, std::string>> out;
    for_each_field(record, [&](std::string_view name, const auto& f) {
        if (f.given()) out.emplace_back(std::string(name), f.words);
    });
    return out;
}

}  // namespace qel
