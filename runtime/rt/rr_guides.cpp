#include "runtime/rt/rr_guides.h"

namespace qel::rt {

void GuideExchange::publish(const void* owner, RrGuides guides) {
    std::lock_guard lock(mutex_);
    guides.frame = ++serial_;
    guides_ = guides;
    owner_ = owner;
}

void GuideExchange::withdraw(const void* owner) {
    std::lock_guard lock(mutex_);
    if (owner_ != owner || owner == nullptr) return;
    guides_ = RrGuides{};
    guides_.frame = serial_;
    owner_ = nullptr;
}

RrGuides GuideExchange::latest() const {
    std::lock_guard lock(mutex_);
    return guides_;
}

GuideExchange& process_guides() {
    // process-wide: the guides between the renderer and the process's one upscaler, on threads that meet nowhere else
    static GuideExchange exchange;
    return exchange;
}

}  // namespace qel::rt
