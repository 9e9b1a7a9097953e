// CHD disk images for the import: the open image and the parallel
// decompression with one writer thread and the hashing caller.
#include "runtime/import/chd/chd_image.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/import/chd/chd_file.h"
#include "runtime/import/chd/chd_threads.h"
#include "runtime/import/digest.h"
#include "runtime/platform/process/processors.h"

namespace qel::import {

namespace {

// Opens CHD images and turns a whole image into one byte stream on a Writer together with its
// SHA-1. decompress_chd cuts the hunks into batches, which worker threads, each with its own
// ChdImage, decompress into a ring of slots. A writer thread and the hashing caller each walk the
// slots in batch order, and a slot is filled again only when both are past it. One mutex and one
// condition variable cover the counters, the slot tags and the failure state. The first failure
// ends the loops, and the threads are joined before the result or error leaves the function.
std::string codec_names(const chd::Header& h) {
    std::string all;
    for (std::uint32_t tag : h.compressors) {
        std::string name;
        // The tag holds its text high byte first: 0x6C7A6D61 gives "lzma". Zero bytes and spaces
        // are dropped, so a tag of 0 adds no name.
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = char(tag >> shift);
            if (c != '\0' && c != ' ') name += c;
        }
        if (name.empty()) continue;
        if (!all.empty()) all += ' ';
        all += name;
    }
    return all;
}

}  // namespace

bool is_chd_file(const std::filesystem::path& path) {
    // Only a regular file is looked into: opening a FIFO would wait for a writer.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream f(path, std::ios::binary);
    char tag[8];
    if (!f || !f.read(tag, 8)) return false;
    return std::memcmp(tag, "MComprHD", 8) == 0;
}

ChdImage::ChdImage(const std::filesystem::path& path) : ChdImage(path, true) {}

ChdImage::ChdImage(const std::filesystem::path& path, bool report_notes) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw std::runtime_error("cannot open the file");
    try {
        chd_ = std::make_unique<chd::ChdFile>(file_);
    } catch (const chd::ChdError& e) {
        // The destructor does not run for an object whose constructor throws, so the file is
        // closed here.
        std::fclose(file_);
        file_ = nullptr;
        if (e.kind() == chd::ChdError::Kind::needs_parent)
            throw std::runtime_error("this CHD is a difference file that needs a parent CHD; use the complete tolvank.chd");
        throw std::runtime_error(std::string("not a readable CHD (") + e.what() + ")");
    } catch (...) {
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
    const chd::Header& h = chd_->header();
    info.version = h.version;
    info.logical_bytes = h.logical_bytes;
    info.hunk_bytes = h.hunk_bytes;
    info.hunk_count = h.hunk_count;
    info.sha1 = chd::hex_text(h.sha1.data(), 20);
    info.raw_sha1 = chd::hex_text(h.raw_sha1.data(), 20);
    info.parent_sha1 = h.has_parent() ? chd::hex_text(h.parent_sha1.data(), 20) : std::string();
    info.codecs = codec_names(h);
    if (report_notes && !chd_->geometry_note().empty()) std::cerr << "Import: " << chd_->geometry_note() << "\n";
}

ChdImage::~ChdImage() {
    // The reader was built on file_, so it goes first, while the file is still open.
    chd_.reset();
    if (file_) std::fclose(file_);
}

void ChdImage::read_hunk(std::uint32_t index, void* out) {
    try {
        chd_->read_hunk(index, static_cast<std::uint8_t*>(out));
    } catch (const chd::ChdError& e) {
        throw std::runtime_error("hunk " + std::to_string(index) + " of " + std::to_string(info.hunk_count) +
                                 " is damaged (" + e.what() + ")");
    }
}

std::string decompress_chd(std::filesystem::path source, const ChdInfo& info, Writer& out, Progress& progress) {
    const std::uint64_t hunk = info.hunk_bytes;
    if (hunk == 0) throw std::runtime_error("the CHD has no hunk size");
    if (hunk > chd::kMaxHunkBytes)
        throw std::runtime_error("the CHD's hunk size " + std::to_string(hunk) + " is larger than the 524288 bytes this reader understands");
    const std::uint64_t logical = info.logical_bytes;
    // Hunks that hold logical data, with a partly used last one counted: 100000 bytes in hunks of
    // 19584 are 5 full hunks and 2080 bytes, so 6. A smaller hunk_count in the header wins, and
    // the byte total at the end then reports the shortage.
    const std::uint64_t hunks = std::min<std::uint64_t>(info.hunk_count, logical / hunk + (logical % hunk != 0));
    // As many hunks as fit in 4 MiB: with 19584 bytes a hunk, 214 hunks or 4190976 bytes.
    const std::uint64_t per_batch = std::max<std::uint64_t>(1, 4194304 / hunk);
    const std::uint64_t batches = (hunks + per_batch - 1) / per_batch;
    const unsigned workers = chd::chd_worker_count(usable_processors(), chd::read_chd_thread_switches());

    struct Slot {
        std::vector<std::uint8_t> data;
        std::uint64_t valid = 0;
        std::uint64_t batch = ~std::uint64_t(0);  // none yet
    };
    // Six workers get 14 slots, at most 56 MiB in all, allocated once and reused as a ring.
    std::vector<Slot> slots(2 * std::size_t(workers) + 2);
    for (Slot& s : slots) s.data.assign(std::size_t(per_batch * hunk), 0);
    const std::uint64_t slot_count = slots.size();

    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t next_batch = 0, hashed = 0, written = 0;
    bool failed = false;
    std::string failure;
    std::uint64_t written_bytes = 0;  // only the writer thread touches it until the join

    // Keeps the first reason only, so that later errors set off by the stop do not hide it. The
    // lock must be free on entry, since the mutex is not recursive.
    auto fail = [&](const std::string& text) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failed) {
                failed = true;
                failure = text;
            }
        }
        changed.notify_all();
    };
    // Waits until slot i holds batch i; false when the job failed.
    auto wait_for_batch = [&](std::uint64_t i) {
        std::unique_lock<std::mutex> lock(mutex);
        // The caller reads the slot's data after the lock is released. That works because the slot
        // cannot be refilled until the caller's own counter, hashed or written, has moved on.
        changed.wait(lock, [&] { return failed || slots[i % slot_count].batch == i; });
        return !failed;
    };

    auto work = [&] {
        try {
            ChdImage image(source, false);
            // The buffers were sized from `info`; the file must still agree.
            if (image.info.hunk_bytes != info.hunk_bytes || image.info.logical_bytes != info.logical_bytes ||
                image.info.hunk_count < hunks)
                throw std::runtime_error("the CHD no longer matches the header it was opened with");
            for (;;) {
                std::uint64_t b;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (failed || next_batch >= batches) return;
                    b = next_batch++;
                    // Batch b shares its slot with b - slot_count, so both consumers must have
                    // finished that one. With 14 slots, batch 14 waits until hashed and written
                    // are both at least 1.
                    changed.wait(lock, [&] { return failed || b < std::min(hashed, written) + slot_count; });
                    if (failed) return;
                }
                Slot& slot = slots[b % slot_count];
                const std::uint64_t first = b * per_batch, end = std::min(first + per_batch, hunks);
                std::uint64_t valid = 0;
                for (std::uint64_t h = first; h < end; ++h) {
                    // Decompression runs outside the lock; the claim on b makes this worker the
                    // slot's only user.
                    image.read_hunk(std::uint32_t(h), slot.data.data() + (h - first) * hunk);
                    valid += std::min(hunk, logical - h * hunk);
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    slot.valid = valid;
                    // Setting the tag publishes the slot; the lock makes the data and valid
                    // visible to the consumers that see it.
                    slot.batch = b;
                }
                changed.notify_all();
            }
        } catch (const std::exception& e) {
            fail(e.what());
        }
    };

    auto write = [&] {
        try {
            for (std::uint64_t i = 0; i < batches; ++i) {
                if (!wait_for_batch(i)) return;
                const Slot& slot = slots[i % slot_count];
                out.write(slot.data.data(), std::size_t(slot.valid));
                written_bytes += slot.valid;
                progress.done_bytes.store(written_bytes);
                // Asked after the write, so a cancelled job has already written this batch. fail
                // wakes the workers and the hashing caller, which could otherwise wait for ever.
                if (progress.cancel.load()) {
                    fail("cancelled");
                    return;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++written;
                }
                changed.notify_all();
            }
        } catch (const std::exception& e) {
            fail(e.what());
        }
    };

    std::vector<std::thread> threads;
    auto join_all = [&] {
        for (auto& t : threads)
            if (t.joinable()) t.join();
    };
    try {
        for (unsigned k = 0; k < workers; ++k) threads.emplace_back(work);
        threads.emplace(threads.begin(), write);  // joined first
    } catch (const std::exception& e) {
        // Threads already started must be told to stop and then joined, since destroying a
        // joinable std::thread ends the program.
        fail(std::string("cannot start the decompression threads (") + e.what() + ")");
        join_all();
        throw std::runtime_error(failure);
    }

    Sha1 sha;
    try {
        for (std::uint64_t i = 0; i < batches; ++i) {
            if (!wait_for_batch(i)) break;
            const Slot& slot = slots[i % slot_count];
            sha.update(slot.data.data(), slot.valid);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++hashed;
            }
            changed.notify_all();
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    join_all();

    // After the join no other thread of this job runs, so failed, failure and written_bytes are
    // read without the lock.
    if (failed) {
        if (progress.cancel.load()) throw std::runtime_error("The import was cancelled. Nothing was changed.");
        throw std::runtime_error(failure);
    }
    if (written_bytes != logical)
        throw std::runtime_error("the CHD holds " + std::to_string(written_bytes) + " of " + std::to_string(logical) + " bytes");
    progress.done_bytes.store(written_bytes);
    return sha.hex();
}

}  // namespace qel::import
