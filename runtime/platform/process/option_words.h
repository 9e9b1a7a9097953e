// The words of the renderer options the settings decided, by their QEL_
// variable's name, for the readers under the settings that look an option
// up by name (the renderer's levels, the presenter's stages, the device).
// The settings publish a new set at start and whenever a new renderer
// record is handed over; the process environment is never written for
// them. A name outside the published set is looked up in the process
// environment (its diagnostic variables), which no one writes once the
// program's threads run.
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
// name (null when it leaves it unset), else the process environment's.
// Before any set is published every name reads from the environment.
const char* option_words(const char* name);

// How many sets were published in this process (tests, diagnostics).
std::uint64_t option_word_generation();

}  // namespace qel
