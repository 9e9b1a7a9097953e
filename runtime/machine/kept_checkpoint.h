// A machine checkpoint that one consumer keeps from save to save (the
// attract demos' game state, a rollback's last image): saving again over it,
// or loading it back into the machine it last met, copies only the pages of
// the memory images (guest RAM, the graphics memories) written since it met
// them; every byte of it is still what a fresh save makes. Each consumer
// keeps its own, since a page that one has taken since its last save is
// still to be taken by another.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/platform/memory/guest_ram.h"
#include "runtime/state/state_archive.h"

namespace qel {

class Machine;

class KeptCheckpoint : private MemoryPageChoice {
public:
    // The checkpoint, empty while none is held.
    const std::vector<uint8_t>& bytes() const { return held_ ? bytes_ : none_; }
    bool empty() const { return bytes().empty(); }
    // The held checkpoint's storage, for a holder that appends past its end
    // for a while (the party's seat table, compressed with it) and takes
    // that off again; the checkpoint's own bytes stay as they are. Only
    // while one is held.
    std::vector<uint8_t>& storage() { return bytes_; }
    // Forgets the checkpoint: it holds none until the next save, which
    // still copies only what was written since this one met the machine.
    void clear() { held_ = false; }
    // The bytes of memory images that the last save or load copied.
    uint64_t copied_bytes() const { return copied_; }

    // The machine checkpoint's last step over this checkpoint: copies the
    // memory images `archive` deferred (into these bytes when saving, into
    // the live memories when loading), the pages written since this
    // checkpoint met them or the whole of each.
    void copy_memories(StateArchive& archive);

private:
    friend class Machine;

    // A memory image as this checkpoint last met it: where it is in the
    // bytes, and the watch of its writes since.
    struct Image {
        void* live;
        uint64_t length;
        uint64_t position;
        WrittenPageWatch watch;
        std::vector<uint8_t> pages;   // the pages to copy now
        bool whole = true;            // every page is copied now
        bool met = true;              // met by the save or load under way
        // Rounds left that copy the image whole without watching it, after
        // a save that found a quarter of it or more written: there a write
        // fault per page would cost more than the copy saves.
        unsigned untracked_rounds = 0;
        bool left_open = false;       // this round leaves the pages writable
    };
    static constexpr unsigned kUntrackedRounds = 8;

    const std::vector<uint8_t>* pages_to_copy(void* live, uint64_t length, uint64_t position) override;

    // A save that failed left its bytes half-written: nothing is known.
    void drop();

    static const std::vector<uint8_t> none_;
    std::vector<uint8_t> bytes_;
    bool held_ = false;
    std::vector<Image> images_;
    uint64_t copied_ = 0;
    bool loading_ = false;
};

}  // namespace qel
