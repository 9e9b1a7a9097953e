// The presenter's option values read from their words, and their words.
#include "runtime/platform/options/presenter_values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstddef>

namespace qel {
namespace {

// Turns the words of the presenter's options into values and the values back into words. Plain
// choices go through constant word tables, searched by read_from one way and words_from the other,
// while looks, preset parameters, upscalers and frame generation have parsers of their own. The
// read_words overloads choose the route and settle what an unknown word means: a fallback value
// with true, or false so that the option stays unset. Writing uses one spelling per value, so "1"
// and "on" both come back as "hdr10". The look names below must keep the order of CrtLook, because
// an index is cast straight to the enum.
constexpr const char* kLookNames[] = {"off",   "clean",    "arcade_cabinet", "consumer_tv", "royale", "kurozumi",
                                      "guest", "guest_hd", "lottes",         "zfast",       "custom"};
// The number of looks comes from the array, so a name added there widens the search and the range
// check in crt_look_name together.
constexpr int kLooks = int(sizeof kLookNames / sizeof kLookNames[0]);

// Lowers only the letters A to Z, whatever the C locale is; other bytes pass unchanged.
std::string lowered(std::string_view words) {
    std::string out(words);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Expects words already lowered by the caller. No match, the empty word included, gives no
// quality, which upscaler_choice_of stores beside the technique.
std::optional<UpscaleQuality> quality_of(std::string_view word) {
    if (word == "aa" || word == "native" || word == "nativeaa") return UpscaleQuality::native_aa;
    if (word == "uq" || word == "ultra_quality") return UpscaleQuality::ultra_quality;
    if (word == "q" || word == "quality") return UpscaleQuality::quality;
    if (word == "b" || word == "balanced") return UpscaleQuality::balanced;
    if (word == "p" || word == "performance") return UpscaleQuality::performance;
    if (word == "up" || word == "ultra_performance") return UpscaleQuality::ultra_performance;
    return std::nullopt;
}

// The words of a choice and the value each names; a value's own words are
// the first that name it. Constant tables: records are read during the
// static start of other files too.
template <class T>
using Word = std::pair<std::string_view, T>;

// Looks for an exact, case-sensitive match and leaves `out` untouched when there is none, so the
// callers choose the fallback themselves.
template <class T, std::size_t N>
bool read_from(const Word<T> (&table)[N], std::string_view w, T& out) {
    for (const auto& [word, value] : table)
        if (word == w) {
            out = value;
            return true;
        }
    return false;
}

// Returns the first entry with the value, so the order inside a table matters: RasterMode::soft is
// written "soft" and not "arcade-exact". A value with no entry, such as RasterMode::unnamed, gives
// an empty string.
template <class T, std::size_t N>
std::string words_from(const Word<T> (&table)[N], T v) {
    for (const auto& [word, value] : table)
        if (value == v) return std::string(word);
    return {};
}

constexpr Word<CrtSource> kSources[] = {
    {"native", CrtSource::native}, {"high_res", CrtSource::high_res}, {"as_is", CrtSource::as_is}};
// "hdr10" and "sdr" stand before their short forms because the first word of a value is the one
// written back.
constexpr Word<HdrOutput> kOutputs[] = {{"hdr10", HdrOutput::hdr10}, {"1", HdrOutput::hdr10}, {"on", HdrOutput::hdr10},
                                       {"sdr", HdrOutput::sdr},     {"0", HdrOutput::sdr},   {"off", HdrOutput::sdr},
                                       {"scrgb", HdrOutput::scrgb}};
constexpr Word<SdrDecode> kDecodes[] = {{"gamma22", SdrDecode::gamma22}, {"srgb", SdrDecode::srgb}};
constexpr Word<RasterMode> kModes[] = {{"soft", RasterMode::soft},
                                      {"arcade-exact", RasterMode::soft},
                                      {"both", RasterMode::both},
                                      {"gpu", RasterMode::gpu},
                                      {"native", RasterMode::native}};
constexpr Word<RenderStats> kStats[] = {{"fast", RenderStats::fast}, {"exact", RenderStats::exact}};
constexpr Word<PresentSync> kSyncs[] = {
    {"vsync", PresentSync::vsync}, {"immediate", PresentSync::immediate}, {"vrr", PresentSync::vrr}};
constexpr Word<PresentFit> kFits[] = {
    {"stretch", PresentFit::stretch}, {"integer", PresentFit::integer}, {"4:3", PresentFit::four_by_three}};
constexpr Word<PresentFilter> kFilters[] = {
    {"nearest", PresentFilter::nearest}, {"linear", PresentFilter::linear}, {"sharp", PresentFilter::sharp}};

// std::to_chars without a precision gives the shortest digits that read back as the same float,
// whatever the locale: 0.5f becomes "0.5". It writes no terminating zero, so the string is built
// up to r.ptr.
std::string number_words(float value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace

bool crt_look_of(std::string_view word, CrtLook& out) {
    for (int i = 0; i < kLooks; ++i) {
        if (word == kLookNames[i]) {
            out = CrtLook(i);
            return true;
        }
    }
    if (word == "none") {
        out = CrtLook::off;
        return true;
    }
    // These three words share one look, so record_words gives "arcade_cabinet" for each of them.
    if (word == "arcade_medium_res" || word == "arcade_medium_res_1080p" || word == "arcade_medium_res_hdr") {
        out = CrtLook::arcade_cabinet;
        return true;
    }
    return false;
}

// Index 0 and anything past the table give "off", so a number cast to CrtLook from outside the
// enum can't read beyond the names.
const char* crt_look_name(CrtLook look) {
    const int i = int(look);
    return i >= 1 && i < kLooks ? kLookNames[i] : "off";
}

// Reads the list item by item and drops a bad item without stopping: "a=1;b=x;=3;c=2" gives a = 1
// and c = 2. Names are kept as written, spaces included, and a repeated name is stored again
// rather than replaced.
CrtParameters crt_parameters_of(std::string_view text) {
    CrtParameters out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string_view::npos) end = text.size();
        // A copy of its own, because strtof needs a terminating zero, which a view into the middle
        // of the text lacks.
        const std::string item(text.substr(at, end - at));
        // Steps past the ";". For the last item `end` is the text's size, so `at` becomes size + 1
        // and the loop ends.
        at = end + 1;
        const std::size_t eq = item.find('=');
        if (eq == 0 || eq == std::string::npos) continue;
        char* stop = nullptr;
        const float v = std::strtof(item.c_str() + eq + 1, &stop);
        // Drops an item with no number after "=", with anything left behind the number ("1.5px" or
        // a trailing space), or with an infinity or NaN, which strtof would accept or produce on
        // overflow.
        if (stop == item.c_str() + eq + 1 || *stop != '\0' || !std::isfinite(v)) continue;
        out.values.emplace_back(item.substr(0, eq), v);
    }
    return out;
}

UpscalerChoice upscaler_choice_of(std::string_view words) {
    const std::string value = lowered(words);
    UpscalerChoice out;
    // "dlaa" has no "_", so it must be caught before the split below, which would turn it into no
    // upscaler.
    if (value == "dlaa") {
        out.technique = UpscaleTechnique::dlss;
        out.quality = UpscaleQuality::native_aa;
        return out;
    }
    // Cuts at the first "_" only, since quality words may hold one too: "FSR_Ultra_Quality" splits
    // into "fsr" and "ultra_quality". A bare "dlss" has no "_" and asks for none.
    const std::size_t cut = value.find('_');
    if (cut == std::string::npos) return out;
    const std::string_view technique = std::string_view(value).substr(0, cut);
    out.technique = technique == "dlss"   ? UpscaleTechnique::dlss
                    : technique == "fsr"  ? UpscaleTechnique::fsr
                    : technique == "xess" ? UpscaleTechnique::xess
                                          : UpscaleTechnique::none;
    // An unknown technique gets no quality, so "foo_q" equals the default choice under the
    // defaulted comparison.
    if (out.technique != UpscaleTechnique::none) out.quality = quality_of(std::string_view(value).substr(cut + 1));
    return out;
}

FrameGenChoice frame_generation_of(std::string_view words) {
    const std::string v = lowered(words);
    if (v == "dlss" || v == "dlssg" || v == "dlss_g" || v == "dlss-g") return FrameGenChoice::dlss;
    if (v == "fsr" || v == "fsr3" || v == "fsrfg" || v == "fsr_fg") return FrameGenChoice::fsr;
    return FrameGenChoice::off;
}

bool read_words(const std::string& w, CrtLook& out) {
    if (!crt_look_of(w, out)) out = CrtLook::off;  // a word that names no look: off
    return true;
}
bool read_words(const std::string& w, CrtSource& out) {
    if (!read_from(kSources, w, out)) out = CrtSource::native;
    return true;
}
bool read_words(const std::string& w, CrtParameters& out) {
    out = crt_parameters_of(w);
    return true;
}
// False leaves the option unset in the record, unlike the overloads that put a fallback value in
// its place.
bool read_words(const std::string& w, HdrOutput& out) {
    return read_from(kOutputs, w, out);  // other words: the settings' own choice stands
}
bool read_words(const std::string& w, SdrDecode& out) {
    if (!read_from(kDecodes, w, out)) out = SdrDecode::gamma22;
    return true;
}
bool read_words(const std::string& w, UpscalerChoice& out) {
    out = upscaler_choice_of(w);
    return true;
}
bool read_words(const std::string& w, DlssPreset& out) {
    // Counts from "j" at 1, because automatic holds 0: "k" gives 1 + 1 = 2, DlssPreset::k. Capital
    // letters and longer words are automatic.
    out = w.size() == 1 && w[0] >= 'j' && w[0] <= 'm' ? DlssPreset(1 + (w[0] - 'j')) : DlssPreset::automatic;
    return true;
}
bool read_words(const std::string& w, FrameGenChoice& out) {
    out = frame_generation_of(w);
    return true;
}
bool read_words(const std::string& w, Reflex& out) {
    out = (w.empty() || w == "0" || w == "off" || w == "false") ? Reflex::off : Reflex::on;
    return true;
}
bool read_words(const std::string& w, RasterMode& out) {
    // An unknown word still returns true, so the option counts as given and the device sees the
    // unnamed mode instead of a silent default.
    if (!read_from(kModes, w, out)) out = RasterMode::unnamed;
    return true;
}
bool read_words(const std::string& w, RenderStats& out) {
    if (!read_from(kStats, w, out)) out = RenderStats::unnamed;
    return true;
}
bool read_words(const std::string& w, PresentSync& out) { return read_from(kSyncs, w, out); }
bool read_words(const std::string& w, PresentFit& out) { return read_from(kFits, w, out); }
bool read_words(const std::string& w, PresentFilter& out) { return read_from(kFilters, w, out); }

std::string record_words(CrtLook look) { return look == CrtLook::off ? "off" : crt_look_name(look); }
std::string record_words(CrtSource source) { return words_from(kSources, source); }
// Joins the pairs in their stored order in the form crt_parameters_of reads, for example
// "a=0.5;b=2"; no pairs give an empty string.
std::string record_words(const CrtParameters& parameters) {
    std::string out;
    for (const auto& [name, value] : parameters.values) {
        if (!out.empty()) out += ';';
        out += name + "=" + number_words(value);
    }
    return out;
}
std::string record_words(HdrOutput output) { return words_from(kOutputs, output); }
std::string record_words(SdrDecode decode) { return words_from(kDecodes, decode); }
std::string record_words(const UpscalerChoice& choice) {
    // Indexed by UpscaleQuality, so the order must follow that enum; each entry is a word
    // quality_of knows.
    static constexpr const char* kQualities[] = {"aa", "uq", "q", "b", "p", "up"};
    switch (choice.technique) {
    case UpscaleTechnique::none: return "none";
    case UpscaleTechnique::dlss:
        // native_aa has a word of its own for DLSS only; with FSR or XeSS it is written "fsr_aa"
        // or "xess_aa".
        if (choice.quality == UpscaleQuality::native_aa) return "dlaa";
        // Without a quality the word ends in "_", as in "dlss_". The "_" has to stay:
        // upscaler_choice_of reads "dlss_" as DLSS with no quality, but "dlss" as no upscaler.
        return std::string("dlss_") + (choice.quality ? kQualities[int(*choice.quality)] : "");
    case UpscaleTechnique::fsr: return std::string("fsr_") + (choice.quality ? kQualities[int(*choice.quality)] : "");
    case UpscaleTechnique::xess: return std::string("xess_") + (choice.quality ? kQualities[int(*choice.quality)] : "");
    }
    return "none";
}
std::string record_words(DlssPreset preset) {
    // The reverse of the reading: DlssPreset::k is 2, and "j" plus 1 is "k". The automatic value
    // must be taken out first, as it has no letter.
    return preset == DlssPreset::automatic ? "auto" : std::string(1, char('j' + (int(preset) - 1)));
}
std::string record_words(FrameGenChoice choice) {
    return choice == FrameGenChoice::dlss ? "dlss_g" : choice == FrameGenChoice::fsr ? "fsr_fg" : "off";
}
std::string record_words(Reflex reflex) { return reflex == Reflex::on ? "1" : "0"; }
std::string record_words(RasterMode mode) { return words_from(kModes, mode); }
std::string record_words(RenderStats stats) { return words_from(kStats, stats); }
std::string record_words(PresentSync sync) { return words_from(kSyncs, sync); }
std::string record_words(PresentFit fit) { return words_from(kFits, fit); }
std::string record_words(PresentFilter filter) { return words_from(kFilters, filter); }

}  // namespace qel
