// The heap's policy for memory a frame frees and the next takes again: the
// process keeps it instead of handing it back to the system, as a game
// keeps its frame memory. The CPU Vulkan driver copies each draw's bound
// constants into a fresh 64 KiB block of its own (about 128 MiB for a
// frame of 2,000 draws) and frees them all when the frame is drawn; handed
// back, every page of them faults in again the next frame.
#pragma once

#include <cstddef>

namespace qel {

struct FrameMemoryPolicy {
    // Freed memory at the heap's top kept up to this many bytes.
    std::size_t kept_bytes = std::size_t(256) << 20;
    // Blocks up to this size come from the heap, not a mapping of their own.
    std::size_t largest_heap_block = std::size_t(32) << 20;
    // One heap for every thread: a thread's own heap goes back to the
    // system whole once it is free, whatever is kept.
    int heaps = 1;
};

// Sets the policy for the whole process; true where the allocator took it
// (glibc). Called once at the start, while the process has its one thread,
// before any other thread has a heap of its own.
bool keep_frame_memory(const FrameMemoryPolicy& policy = {});

// Makes the heap's top hold at least `bytes` (up to the policy's kept
// bytes) whose pages are in memory: taken in blocks the heap serves and
// each page written once, then given back at once, where the policy keeps
// them. A frame whose memory reaches past what earlier frames used then
// takes pages that are there, instead of faulting in each one. Does
// nothing where the policy was not taken (freed memory would go back to
// the system). Safe from any thread.
void ready_heap_room(std::size_t bytes);

}  // namespace qel
