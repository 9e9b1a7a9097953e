// A checkpoint kept by one consumer: the memory images it holds are brought
// up to date, or back, by the pages written since it last met them.
#include "runtime/machine/kept_checkpoint.h"

#include <algorithm>

namespace qel {

const std::vector<uint8_t> KeptCheckpoint::none_;

void KeptCheckpoint::drop() {
    bytes_.clear();
    held_ = false;
    images_.clear();
    copied_ = 0;
}

void KeptCheckpoint::copy_memories(StateArchive& archive) {
    for (Image& image : images_) image.met = false;
    loading_ = archive.is_loading();
    copied_ = archive.apply_deferred(this);
    // Images this checkpoint no longer holds (a device gone) are forgotten.
    images_.erase(std::remove_if(images_.begin(), images_.end(), [](const Image& i) { return !i.met; }),
                  images_.end());
    if (!loading_) return;
    // The pages a load copied were written by the load itself: the live
    // memory holds on them what this checkpoint holds.
    for (Image& image : images_) {
        if (image.left_open) {
            image.watch.restart();
            continue;
        }
        if (image.whole) image.pages.assign((image.length + kPageBytes - 1) / kPageBytes, 1);
        image.watch.forget(image.pages);
    }
}

const std::vector<uint8_t>* KeptCheckpoint::pages_to_copy(void* live, uint64_t length, uint64_t position) {
    auto it = std::find_if(images_.begin(), images_.end(),
                           [&](const Image& i) { return i.live == live && i.length == length; });
    if (it == images_.end()) {
        // First met: watched from now on, copied whole.
        images_.push_back(Image{live, length, position, WrittenPageWatch(live, length), {}});
        return nullptr;
    }
    Image& image = *it;
    image.met = true;
    image.left_open = false;
    if (image.untracked_rounds > 0) {
        // Copied whole with the pages left writable (the watch restarted
        // without protecting them), but for the last such round, which
        // protects them again so that the next round counts exactly.
        image.whole = true;
        image.position = position;
        image.left_open = --image.untracked_rounds > 0;
        if (!loading_) {
            if (image.left_open)
                image.watch.restart();
            else
                image.watch.take(image.pages);
        }
        return nullptr;
    }
    // The bytes at the image's place hold it as it was when last met only
    // where the place is the same (what comes before it may have grown). A
    // load writes the pages itself and forgets them after: it peeks, so
    // that the pages written since stay writable without a fault each.
    const bool known = loading_ ? image.watch.peek(image.pages) : image.watch.take(image.pages);
    image.whole = !known || image.position != position;
    image.position = position;
    // Judged by saves only: what a load finds written is mostly another
    // load's doing (a demo's state over the game's), no sign of what the
    // game writes next.
    if (known && !loading_ &&
        size_t(std::count(image.pages.begin(), image.pages.end(), uint8_t{1})) * 4 >= image.pages.size())
        image.untracked_rounds = kUntrackedRounds;
    return image.whole ? nullptr : &image.pages;
}

}  // namespace qel
