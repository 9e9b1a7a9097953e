// The process's current renderer record: an immutable snapshot, replaced
// whole when the settings hand a new one over (at start and at each
// renderer build after the menu's Apply), and read on any thread without a
// lock. Before the first hand-over (a process that never bridges, such as a
// child given its options in its environment block) it is the process
// environment's, read once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/options/renderer_record.h"

namespace qel {

// The current record. Every record handed over is kept for the life of the
// process, so a reference into it stays valid.
std::shared_ptr<const RendererRecord> renderer_record();

// Hands `record` over as the current one. `other_words` are words of
// variables outside the record that the scene source staged for its
// renderer (its run-time switches), published beside it as option words
// until the next hand-over. Each hand-over counts.
void publish_renderer_record(RendererRecord record,
                             const std::vector<std::pair<std::string, std::string>>& other_words = {});
std::uint64_t renderer_record_generation();

// With reports on, each later hand-over writes one line to standard error
// with the fields it changed ("Renderer record N: QEL_...=... ..."); the
// start-up bridge turns them on for QEL_PRINT_RENDERER_ENV.
void report_renderer_records(bool on);

// Forgets the current record (the next call reads the environment again)
// and the published other words (tests).
void reset_renderer_record();

// A lookup by variable name over `record`: the words of a record option
// (null when the record leaves it unset), the option words of any other
// name (for readers of a renderer built from this record that still take
// their diagnostic switches by name).
std::function<const char*(const char*)> renderer_record_lookup(std::shared_ptr<const RendererRecord> record);

}  // namespace qel
