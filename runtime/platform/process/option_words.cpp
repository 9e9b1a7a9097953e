// The published option words: an immutable set behind an atomic pointer, so
// readers on any thread take no lock.
#include "runtime/platform/process/option_words.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

struct PublishedSet {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> words;
};

struct Published {
    std::mutex mutex;
    std::deque<PublishedSet> sets;  // never shrinks: readers may still hold a word
    std::atomic<const PublishedSet*> current{nullptr};
};

Published& published() {
    // process-wide: the option words published for the process, outliving every static reader at exit
    static Published* p = new Published;  // outlives every static reader at exit
    return *p;
}

}  // namespace

void publish_option_words(OptionWordSet set) {
    PublishedSet made;
    made.names.insert(set.names.begin(), set.names.end());
    for (auto& [name, value] : set.words) {
        made.names.insert(name);
        made.words[name] = std::move(value);
    }
    Published& p = published();
    std::lock_guard lock(p.mutex);
    p.sets.push_back(std::move(made));
    p.current.store(&p.sets.back(), std::memory_order_release);
}

const char* option_words(const char* name) {
    if (const PublishedSet* set = published().current.load(std::memory_order_acquire)) {
        const std::string key(name);
        if (set->names.count(key) != 0) {
            auto it = set->words.find(key);
            return it == set->words.end() ? nullptr : it->second.c_str();
        }
    }
    return start_value(name);
}

}  // namespace qel
