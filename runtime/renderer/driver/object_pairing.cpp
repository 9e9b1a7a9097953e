// Object origins and the pairing by sorted lookup lists (bisection), with
// the lists kept per thread so that steady pictures pair without allocating.
#include "runtime/renderer/driver/object_pairing.h"

#include <algorithm>
#include <utility>

namespace qel::scene_render {

namespace {

using Entry = std::pair<uint64_t, int32_t>;

// Each list holds a lookup value with the index of the previous picture's object that has it.
// Pairs sort by value first and index second, so among equal values the lowest index stands first.
struct Lookup {
    std::vector<Entry> earlier, keys, identities;
};
// process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
thread_local Lookup t_lookup;

// Needs a sorted list. Searching with INT32_MIN lands before any real index of that value, so the
// lowest one comes back: with (7, 2) and (7, 5) stored, 7 finds 2.
int32_t find(const std::vector<Entry>& list, uint64_t value) {
    const auto it = std::lower_bound(list.begin(), list.end(), Entry{value, INT32_MIN});
    return it != list.end() && it->first == value ? it->second : -1;
}

}  // namespace

void object_origins(const scene::SceneFrame& frame, const std::vector<scene::ObjectInterpInfo>* pairing,
                    uint64_t serial_a, uint64_t serial_b, std::vector<ObjectOrigin>& out) {
    out.resize(frame.objects.size());
    for (std::size_t i = 0; i < frame.objects.size(); ++i) {
        ObjectOrigin& o = out[i];
        o.node = frame.objects[i].node;
        o.serial = frame.objects[i].serial;
        const auto index = static_cast<uint32_t>(i);
        if (pairing && i < pairing->size()) {
            const scene::ObjectInterpInfo& p = (*pairing)[i];
            o.earlier_key = p.older < 0 ? 0 : object_key(serial_a, static_cast<uint32_t>(p.older));
            o.key = p.newer < 0 ? 0 : object_key(serial_b, static_cast<uint32_t>(p.newer));
        } else {
            o.earlier_key = 0;
            o.key = object_key(serial_b, index);
        }
    }
}

int32_t pair_with_previous(const std::vector<ObjectOrigin>& current, const std::vector<ObjectOrigin>& previous,
                           std::vector<int32_t>& partners) {
    Lookup& l = t_lookup;
    l.earlier.clear(), l.keys.clear(), l.identities.clear();
    for (std::size_t i = 0; i < previous.size(); ++i) {
        const ObjectOrigin& p = previous[i];
        const auto index = static_cast<int32_t>(i);
        // Key 0 stands for no origin and must not match another 0, so such keys stay out of the
        // lists.
        if (p.earlier_key != 0) l.earlier.emplace_back(p.earlier_key, index);
        if (p.key != 0) l.keys.emplace_back(p.key, index);
        l.identities.emplace_back((uint64_t{p.node} << 32) | p.serial, index);
    }
    std::sort(l.earlier.begin(), l.earlier.end());
    std::sort(l.keys.begin(), l.keys.end());
    std::sort(l.identities.begin(), l.identities.end());
    partners.assign(current.size(), -1);
    int32_t matched = 0;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const ObjectOrigin& c = current[i];
        int32_t found = -1;
        // The tries run from the same newer capture down to mere identity. When the last picture
        // blended captures 4 and 5 and this one blends 5 and 6, the key from 6 is unknown, but the
        // earlier key from 5 is found among the last picture's newer keys. Partners are not used
        // up, so two objects may share one.
        if (c.key != 0) found = find(l.keys, c.key);
        if (found < 0 && c.earlier_key != 0) found = find(l.keys, c.earlier_key);
        if (found < 0 && c.earlier_key != 0) found = find(l.earlier, c.earlier_key);
        if (found < 0 && c.key != 0) found = find(l.earlier, c.key);
        const uint64_t identity = (uint64_t{c.node} << 32) | c.serial;
        if (found < 0 && identity != 0) found = find(l.identities, identity);
        partners[i] = found;
        if (found >= 0) ++matched;
    }
    return matched;
}

}  // namespace qel::scene_render
