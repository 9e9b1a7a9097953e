// The published renderer record: every record handed over is kept, and an
// atomic pointer names the current one, so readers on any thread take no
// lock.
#include "runtime/platform/options/published_record.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "runtime/platform/process/option_words.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

using RecordPointer = std::shared_ptr<const RendererRecord>;

// The state the functions here share. The deque, the report flag and the replacing of `current`
// are touched only with the mutex held; `current` and `generation` may be read without it.
struct Published {
    std::mutex mutex;                        // hand-overs and the first read
    std::deque<RecordPointer> kept;          // never shrinks: readers may hold a reference
    std::atomic<const RecordPointer*> current{nullptr};
    std::atomic<std::uint64_t> generation{0};
    bool report = false;
};

Published& published() {
    static Published* p = new Published;  // readers may ask during exit
    return *p;
}

// Makes `record` the current one; the caller holds the mutex. The record is in the deque before
// its address is stored with release, so a reader's acquire load finds it complete. A deque's
// push_back moves no element, so addresses given out earlier stay valid.
const RecordPointer& keep(Published& p, RendererRecord record) {
    p.kept.push_back(std::make_shared<const RendererRecord>(std::move(record)));
    p.current.store(&p.kept.back(), std::memory_order_release);
    return p.kept.back();
}

// The current record, made from the environment when none was handed over
// (with the mutex held).
const RecordPointer& current_locked(Published& p) {
    // Looked at again under the mutex, since another thread may have set a record between the
    // caller's lock-free look and its lock.
    if (const RecordPointer* c = p.current.load(std::memory_order_acquire)) return *c;
    return keep(p, renderer_record_from([](const char* name) -> const char* { return qel::start_value(name); }));
}

}  // namespace

std::shared_ptr<const RendererRecord> renderer_record() {
    Published& p = published();
    if (const RecordPointer* c = p.current.load(std::memory_order_acquire)) return *c;
    std::lock_guard lock(p.mutex);
    return current_locked(p);
}

void publish_renderer_record(RendererRecord record,
                             const std::vector<std::pair<std::string, std::string>>& other_words) {
    OptionWordSet words;
    // Names of record fields are dropped, so the option words hold no second value for them.
    for (const auto& [name, value] : other_words)
        if (!is_renderer_record_name(name.c_str())) words.words.emplace_back(name, value);
    Published& p = published();
    std::lock_guard lock(p.mutex);
    if (p.report) {
        // With no current record this first makes one from the environment, so the first report
        // lists the changes against that.
        const RendererRecord& before = *current_locked(p);
        std::string line = "Renderer record " + std::to_string(p.generation.load() + 1) + ":";
        for (const std::string& name : renderer_record_names()) {
            const std::string* was = renderer_record_words(before, name);
            const std::string* now = renderer_record_words(record, name);
            // A field is listed when it went from set to unset or back, or when its words differ;
            // one that is now unset prints as its name and "=" alone.
            if ((was == nullptr) != (now == nullptr) || (was && *was != *now))
                line += " " + name + "=" + (now ? *now : std::string());
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    keep(p, std::move(record));
    p.generation.fetch_add(1, std::memory_order_relaxed);
    publish_option_words(std::move(words));
}

void report_renderer_records(bool on) {
    Published& p = published();
    std::lock_guard lock(p.mutex);
    p.report = on;
}

std::uint64_t renderer_record_generation() { return published().generation.load(std::memory_order_relaxed); }

void reset_renderer_record() {
    Published& p = published();
    std::lock_guard lock(p.mutex);
    // Only the pointer is cleared. The old records stay in `kept`, so references readers still
    // hold remain valid.
    p.current.store(nullptr, std::memory_order_release);
    p.generation.fetch_add(1, std::memory_order_relaxed);
    publish_option_words(OptionWordSet{});
}

std::function<const char*(const char*)> renderer_record_lookup(std::shared_ptr<const RendererRecord> record) {
    // The lambda shares ownership of the record, so a pointer it returns to a record field's words
    // is good at least as long as the lambda lives.
    return [record = std::move(record)](const char* name) -> const char* {
        if (!is_renderer_record_name(name)) return option_words(name);
        const std::string* words = renderer_record_words(*record, name);
        return words ? words->c_str() : nullptr;
    };
}

}  // namespace qel
