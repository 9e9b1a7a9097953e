// Atomic file replacement: a file is written whole under a temporary name
// beside its target ("<target>.tmp"), flushed to storage, and renamed over
// the target through the program's durable write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Makes the file at `path` (UTF-8) hold exactly `bytes`; an interrupted write
// leaves the old file whole. Throws std::runtime_error "cannot write <path>"
// or "cannot replace <path>: <reason>".
void write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Makes the file at `path` a copy of the regular file `from`, streamed, with
// the same guarantees and messages; a source that cannot be read whole throws
// qel::CopySourceError ("cannot read <from>") and leaves `path` as it was.
void copy_file_atomically(const std::string& from, const std::string& path);

// The same as write_file_atomically, but refuses to write over any of `inputs` (the files the run
// reads): "cannot write <path>: it is one of the run's input files (<input>)".
void write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                           const std::vector<std::string>& inputs);

// Whether two paths name the same file: the same file identity when both
// exist, else the same normalised absolute path.
bool same_file(const std::string& a, const std::string& b);

}  // namespace qel
