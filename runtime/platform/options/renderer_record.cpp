// The renderer record's fields read from their words, and its words.
#include "runtime/platform/options/renderer_record.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

namespace qel {
namespace {

// Each type's reading of an option's words, as its readers take them: a
// switch is on for a number other than 0, counts and numbers read their
// leading number (none: 0), an internal size is a factor or a size in
// pixels (other words: match).
void read_words(const std::string& w, std::string& out) { out = w; }
void read_words(const std::string& w, bool& out) { out = std::strtod(w.c_str(), nullptr) != 0.0; }
void read_words(const std::string& w, float& out) {
    const double v = std::strtod(w.c_str(), nullptr);
    out = std::isfinite(v) ? float(v) : 0.0f;
}
void read_words(const std::string& w, std::uint32_t& out) {
    const double v = std::strtod(w.c_str(), nullptr);
    out = v >= 0.0 && v < 4294967296.0 ? std::uint32_t(v) : 0u;
}
void read_words(const std::string& w, InternalScale& out) {
    out = InternalScale{};
    unsigned a = 0, b = 0;
    char extra = 0;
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
    read_words(w, out.size);
    if (w == "match") {
        out.match = true;
        return;
    }
    errno = 0;
    const long long v = std::strtoll(w.c_str(), nullptr, 10);
    out.factor = errno == ERANGE ? -1 : v;
}
void read_words(const std::string& w, HudStyle& out) {
    out = w == "inline" ? HudStyle::inline_layer
          : (w == "original" || w == "original_pixels") ? HudStyle::original
                                                          : HudStyle::high_res;
}
void read_words(const std::string& w, ViewAspect& out) { out.ratio = view_aspect_ratio(w); }
void read_words(const std::string& w, HudScale& out) { out = w == "integer" ? HudScale::integer : HudScale::fit; }
void read_words(const std::string& w, HudFilter& out) { out = w == "nearest" ? HudFilter::nearest : HudFilter::sharp; }

template <class T>
void set_field(RecordField<T>& field, const std::string& words) {
    if (words.empty()) {
        field = RecordField<T>{};
        return;
    }
    T value{};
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
    field.words = words;
}

// Calls f(name, field) for every field of the record.
template <class Record, class F>
void for_each_field(Record& r, F&& f) {
#define QEL_RECORD_VISIT(member, variable, type) f(std::string_view(variable), r.member);
    QEL_RENDERER_RECORD_FIELDS(QEL_RECORD_VISIT)
#undef QEL_RECORD_VISIT
}

}  // namespace

float view_aspect_ratio(std::string_view words) {
    const std::string s(words);
    if (s.empty() || s == "4:3") return 4.0f / 3.0f;
    if (s == "auto" || s == "window") return 0.0f;
    if (s == "16:9") return 16.0f / 9.0f;
    if (s == "21:9") return 7.0f / 3.0f;
    if (s == "32:9") return 32.0f / 9.0f;
    if (s == "16:10") return 1.6f;
    const double v = std::strtod(s.c_str(), nullptr);
    return v > 1.3 && v < 4.0 ? float(v) : 4.0f / 3.0f;
}

InternalScale internal_scale_of(std::uint32_t factor) { return InternalScale{factor, 0, 0}; }

RenderScale render_scale_of(std::uint32_t factor) {
    RenderScale r;
    r.match = factor == 0;
    r.factor = factor;
    r.size = internal_scale_of(factor);
    return r;
}

std::string record_words(const InternalScale& size) {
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
    return aspect.ratio == 0.0f ? "window" : record_words(aspect.ratio);
}
std::string record_words(bool on) { return on ? "1" : "0"; }
std::string record_words(float value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}
std::string record_words(std::uint32_t value) { return std::to_string(value); }

const std::vector<std::string>& renderer_record_names() {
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
#define QEL_RECORD_OVER(member, variable, type) \
    if (over.member.given()) base.member = over.member;
    QEL_RENDERER_RECORD_FIELDS(QEL_RECORD_OVER)
#undef QEL_RECORD_OVER
    return base;
}

const std::string* renderer_record_words(const RendererRecord& record, const std::string& name) {
    const std::string* out = nullptr;
    for_each_field(record, [&](std::string_view field, const auto& f) {
        if (field == name && f.given()) out = &f.words;
    });
    return out;
}

std::vector<std::pair<std::string, std::string>> renderer_record_pairs(const RendererRecord& record) {
    std::vector<std::pair<std::string, std::string>> out;
    for_each_field(record, [&](std::string_view name, const auto& f) {
        if (f.given()) out.emplace_back(std::string(name), f.words);
    });
    return out;
}

}  // namespace qel
