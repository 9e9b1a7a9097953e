// One log line written to a stream in a single write, then flushed: lines
// that threads print at the same time never interleave mid-line (a chain of
// << writes each piece on its own, and another thread's line can land
// between them).
#pragma once

#include <ostream>
#include <string>

namespace qel {

inline void write_whole_line(std::ostream& out, std::string line) {
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

}  // namespace qel
