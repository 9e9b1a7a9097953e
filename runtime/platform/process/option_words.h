// The words of the switches outside the renderer record, by their QEL_
// variable's name: the run-time switches the scene source staged for its
// renderer, published beside each renderer record handed over, and the
// diagnostic variables of the process environment. The record's own options
// are read from the record (runtime/platform/options), not here. A name
// outside the published set is looked up in the copy of the process
// environment taken at start (start_environment.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel {

// The set's (name, words) pairs; `names` lists every option the set
// speaks for, so one of them left out of `words` reads as unset rather
// than from the environment.
struct OptionWordSet {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> words;
};

// Publishes `set` as the current one. Every published set is kept for the
// life of the process, so a pointer handed out by option_words stays valid.
void publish_option_words(OptionWordSet set);

// The current words of `name`: the published set's when it speaks for the
// name (null when it leaves it unset), else the start copy's.
// Before any set is published every name reads from the start copy.
const char* option_words(const char* name);

}  // namespace qel
