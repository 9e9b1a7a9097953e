// The renderer record: its fields read from words, its words, and the
// process's current record.
#include "runtime/settings/bridge/renderer_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "runtime/platform/process/option_words.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/platform/process/start_environment.h"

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
void read_words(const std::string& w, HudStyle& out) {
    out = w == "inline" ? HudStyle::inline_layer
          : (w == "original" || w == "original_pixels") ? HudStyle::original
                                                          : HudStyle::high_res;
}

template <class T>
void set_field(RecordField<T>& field, const std::string& words) {
    if (words.empty()) {
        field = RecordField<T>{};
        return;
    }
    T value{};
    read_words(words, value);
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

struct CurrentRecord {
    std::mutex mutex;
    std::shared_ptr<const RendererRecord> record;  // null: none made yet
    std::uint64_t generation = 0;
    bool report = false;
};

CurrentRecord& current() {
    static CurrentRecord* c = new CurrentRecord;  // readers may ask during exit
    return *c;
}

}  // namespace

const std::vector<std::string>& renderer_record_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        RendererRecord r;
        for_each_field(r, [&](std::string_view name, auto&) { out.emplace_back(name); });
        return out;
    }();
    return names;
}

RendererRecord renderer_record_with(RendererRecord record,
                                    const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [name, words] : pairs)
        for_each_field(record, [&](std::string_view field, auto& f) {
            if (field == name) set_field(f, words);
        });
    return record;
}

RendererRecord renderer_record_of(const PcSettings& settings) {
    return renderer_record_with(RendererRecord{}, renderer_environment(settings));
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

// Before start-up hands one over (a process that never bridges, such as a
// child given its options in its environment block), the record is the
// environment's, read once.
static std::shared_ptr<const RendererRecord> made_record(CurrentRecord& c) {
    if (!c.record) {
        std::vector<std::pair<std::string, std::string>> given;
        for (const std::string& name : renderer_record_names())
            if (const char* v = qel::start_value(name.c_str())) given.emplace_back(name, v);
        c.record = std::make_shared<const RendererRecord>(renderer_record_with(RendererRecord{}, given));
    }
    return c.record;
}

std::function<const char*(const char*)> renderer_record_lookup(std::shared_ptr<const RendererRecord> record) {
    return [record = std::move(record)](const char* name) -> const char* {
        const std::vector<std::string>& names = renderer_record_names();
        if (std::find(names.begin(), names.end(), name) == names.end()) return option_words(name);
        const std::string* words = renderer_record_words(*record, name);
        return words ? words->c_str() : nullptr;
    };
}

std::shared_ptr<const RendererRecord> renderer_record() {
    CurrentRecord& c = current();
    std::lock_guard lock(c.mutex);
    return made_record(c);
}

void publish_renderer_record(RendererRecord record,
                             const std::vector<std::pair<std::string, std::string>>& other_words) {
    OptionWordSet words{renderer_record_names(), renderer_record_pairs(record)};
    for (const auto& [name, value] : other_words)
        if (std::find(words.names.begin(), words.names.end(), name) == words.names.end())
            words.words.emplace_back(name, value);
    CurrentRecord& c = current();
    std::lock_guard lock(c.mutex);
    if (c.report) {
        const std::shared_ptr<const RendererRecord> before = made_record(c);
        std::string line = "Renderer record " + std::to_string(c.generation + 1) + ":";
        for (const std::string& name : renderer_record_names()) {
            const std::string* was = renderer_record_words(*before, name);
            const std::string* now = renderer_record_words(record, name);
            if ((was == nullptr) != (now == nullptr) || (was && *was != *now))
                line += " " + name + "=" + (now ? *now : std::string());
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    c.record = std::make_shared<const RendererRecord>(std::move(record));
    ++c.generation;
    publish_option_words(std::move(words));
}

void report_renderer_records(bool on) {
    CurrentRecord& c = current();
    std::lock_guard lock(c.mutex);
    c.report = on;
}

std::uint64_t renderer_record_generation() {
    CurrentRecord& c = current();
    std::lock_guard lock(c.mutex);
    return c.generation;
}

void reset_renderer_record() {
    CurrentRecord& c = current();
    std::lock_guard lock(c.mutex);
    c.record.reset();
    ++c.generation;
    publish_option_words(OptionWordSet{});
}

}  // namespace qel
