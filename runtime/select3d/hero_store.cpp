/*
 * Keeps the heroes' models, animation files and node trees in one block of emulated guest memory
 * and builds a rig from them on demand. HeroStore::hero is the entry: it looks for a cached rig
 * and otherwise has build load the files, pick the animation entry, create the nodes and measure
 * the rest bounds. Loading turns file offsets into guest addresses, which the later lookups and
 * pose rely on. Files and nodes come from two separate areas that only grow, and the memory
 * accessors check each address before touching it.
 */
#include "runtime/select3d/hero_store.h"

#include <algorithm>
#include <cstring>

#include "runtime/select3d/hero_files.h"
#include "runtime/scene/assets/model_sets.h"

namespace qel::select3d {

using scene::model_sets::usable;

using namespace layout;

// Exact, case-sensitive match; the first of several equal names wins.
int HeroRig::find_seq(const char* name) const {
    for (size_t i = 0; i < seqs.size(); ++i)
        if (seqs[i].name == name) return static_cast<int>(i);
    return -1;
}

HeroStore::HeroStore() : ram(kRamSize, 0) {}

void HeroStore::w32(uint32_t address, uint32_t value) {
    // A write to an unusable address is dropped silently, and r32 reads such an address as 0, so
    // callers must treat 0 as possibly unreadable.
    if (usable(address, 4)) std::memcpy(ram.data() + (address - kGuestBase), &value, 4);
}

void HeroStore::wf(uint32_t address, float value) {
    uint32_t bits;
    // Copies the bit pattern, so the float reaches guest memory unconverted.
    std::memcpy(&bits, &value, 4);
    w32(address, bits);
}

uint32_t HeroStore::r32(uint32_t address) const {
    uint32_t v = 0;
    if (usable(address, 4)) std::memcpy(&v, ram.data() + (address - kGuestBase), 4);
    return v;
}

float HeroStore::rf(uint32_t address) const {
    const uint32_t bits = r32(address);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

std::string HeroStore::text(uint32_t address, uint32_t n) const {
    std::string s;
    // Ends at a zero byte, after n bytes or at the first unusable address, so a name that fills
    // its field needs no terminator.
    for (uint32_t i = 0; i < n && usable(uint64_t{address} + i, 1); ++i) {
        const char c = static_cast<char>(ram[address + i - kGuestBase]);
        if (c == 0) break;
        s += c;
    }
    return s;
}

bool HeroStore::fail(std::string text) {
    error = std::move(text);
    return false;
}

// A bump allocator: it rounds next_free up to the alignment and moves it past the block, so 0x1005
// aligned to 16 gives 0x1010. It returns 0 when the block does not fit, leaving next_free where it
// was.
uint32_t HeroStore::alloc(uint32_t size, uint32_t align) {
    if (align == 0) align = 1;
    const uint64_t address = (uint64_t{next_free} + align - 1) / align * align;
    const uint64_t end = address + size;
    if (address == 0 || end > kFileAreaEnd) return 0;
    next_free = static_cast<uint32_t>(end);
    return static_cast<uint32_t>(address);
}

uint32_t HeroStore::read_file(scene::FileSource& files, const std::string& path, int64_t size) {
    const uint32_t room = next_free < kFileAreaEnd ? kFileAreaEnd - next_free : 0;
    // The size is compared in 64 bits before it is narrowed, so neither a huge nor a negative one
    // can turn into a small allocation. Alignment may still use up the last bytes, in which case
    // alloc itself returns 0.
    const uint32_t address = static_cast<uint64_t>(size) <= room ? alloc(static_cast<uint32_t>(size), 16) : 0;
    if (address == 0) {
        fail("out of hero memory");
        return 0;
    }
    const uint64_t got = files.pread(path, 0, ram.data() + (address - kGuestBase), static_cast<uint64_t>(size));
    if (got < static_cast<uint64_t>(size)) {
        fail("short read " + path);
        return 0;
    }
    return address;
}

int HeroStore::load_model(scene::FileSource& files, const std::string& dir) {
    const std::string path = "/" + dir + "/objects.rom";
    const int64_t size = files.file_size(path);
    // The texture file is only required to exist here; its contents are not read.
    if (size < int64_t{kModelHeader} || files.file_size("/" + dir + "/textures.rom") < 0) {
        fail("missing " + path);
        return -1;
    }
    // Tested before the read, so a full table costs no file memory.
    if (model_count >= kMaxModels) {
        fail("model table full");
        return -1;
    }
    const uint32_t address = read_file(files, path, size);
    if (address == 0) return -1;
    const uint32_t n = r32(address + 0x60), m = r32(address + 0x64);
    // The header and both record arrays must fit in the file, because the addresses derived from
    // these counts are used later without another check against the file size.
    if (n > kMaxObjects || m > kMaxObjects ||
        uint64_t{kModelHeader} + uint64_t{kObjectRecord} * n + uint64_t{kSecondRecord} * m > uint64_t(size)) {
        fail("bad model image " + path);
        return -1;
    }
    const uint32_t model = model_count++;
    // From here on the guest tables are filled in. The image keeps its file offsets, and sums of
    // offset and address go into the tables, which is why find_object adds the image address
    // itself.
    w32(kGuestBase + kModelImages + 4 * model, address);
    w32(kGuestBase + kModelTables + 4 * model, address + kModelHeader + kObjectRecord * n);
    const uint32_t set = kGuestBase + kModelSets + kModelSetSize * model;
    w32(set + 0x00, address + r32(address + 0x5C));
    w32(set + 0x04, r32(address + 0x44));
    uint8_t* name = ram.data() + (set + 0x10 - kGuestBase);
    std::memset(name, 0, 32);
    // At most 31 of the 32 cleared bytes are filled, so the name stays zero-terminated.
    std::memcpy(name, dir.data(), std::min<size_t>(dir.size(), 31));
    w32(kGuestBase + kModelNames + 8 * model, address + r32(address + 0x58));
    const uint32_t named = r32(address + 0x50);
    // A zero count of named entries means that there is one name per object; find_object applies
    // the same rule.
    w32(kGuestBase + kModelNames + 8 * model + 4, named != 0 ? named : n);
    w32(kGuestBase + kModelCount, model_count);
    return static_cast<int>(model);
}

uint32_t HeroStore::load_anim(scene::FileSource& files, const std::string& path) {
    // Files are shared by path, so classes and colours that use the same animation get one
    // relocated copy. Only a fully checked file is entered, at the end of this method.
    for (const AnimFile& f : anim_files)
        if (f.path == path) return f.address;
    const std::string file = "/" + path;
    const int64_t size = files.file_size(file);
    if (size < int64_t{kAnimMinSize}) {
        fail("missing " + file);
        return 0;
    }
    const uint32_t address = read_file(files, file, size);
    if (address == 0) return 0;
    const uint64_t end = uint64_t{address} + uint64_t(size);
    const uint32_t n = r32(address);
    if (n < 1 || n > kMaxAnimEntries) {
        fail("bad animation file " + file);
        return 0;
    }
    // Header offsets count from the start of the file, and a zero stays zero.
    for (uint32_t word : {4u, 0xCu})
        if (r32(address + word) != 0) w32(address + word, r32(address + word) + address);
    // A record lies inside the file when it starts at or after the file and
    // ends at or before the file's end (64-bit sums: nothing wraps).
    auto inside = [&](uint64_t at, uint32_t bytes) { return at >= address && at + bytes <= end; };
    const uint32_t table = r32(address + 4);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t entry = uint64_t{table} + uint64_t{kAnimEntry} * i;
        if (!inside(entry, kAnimEntry)) {
            fail("bad animation file " + file);
            return 0;
        }
        // The set offset in the entry is left relative to the file; build adds the file address
        // again when it picks an entry.
        const uint64_t set64 = uint64_t{address} + r32(static_cast<uint32_t>(entry) + 0x20);
        if (!inside(set64, kAnimSet)) {
            fail("bad animation set " + file);
            return 0;
        }
        const uint32_t set = static_cast<uint32_t>(set64);
        // Offsets inside a set count from the set, and those inside its key block from that block.
        // Zero at 0x04 or 0x08 means absent and must stay zero, since build tests for it.
        w32(set + 0x00, r32(set + 0x00) + set);
        w32(set + 0x0C, r32(set + 0x0C) + set);
        if (const uint32_t keys_offset = r32(set + 0x04); keys_offset != 0) {
            const uint64_t keys = uint64_t{set} + keys_offset;
            if (!inside(keys, kKeysBlock)) {
                fail("bad animation keys " + file);
                return 0;
            }
            const uint32_t k = static_cast<uint32_t>(keys);
            for (uint32_t w = 0; w < 5; ++w) w32(k + 4 * w, r32(k + 4 * w) + k);
            w32(set + 0x04, k);
        }
        if (r32(set + 0x08) != 0) w32(set + 0x08, r32(set + 0x08) + set);
    }
    anim_files.push_back({path, address});
    return address;
}

uint32_t HeroStore::model_image(int model) const {
    if (model < 0 || model >= static_cast<int>(kMaxModels)) return 0;
    return r32(kGuestBase + kModelImages + 4 * static_cast<uint32_t>(model));
}

uint32_t HeroStore::object_count(int model) const {
    const uint32_t image = model_image(model);
    return usable(image, kModelHeader) ? r32(image + 0x60) : 0;
}

int HeroStore::find_object(int model, const std::string& name) const {
    const uint32_t image = model_image(model);
    if (!usable(image, kModelHeader)) return -1;
    const uint32_t table = image + r32(image + 0x58);
    const uint32_t named = r32(image + 0x50);
    const uint32_t count = std::min(named != 0 ? named : r32(image + 0x60), kMaxObjects);
    // Only 15 characters take part in the comparison, on both sides; longer names that agree that
    // far count as equal.
    const std::string wanted = name.substr(0, 15);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = uint64_t{table} + uint64_t{kNameEntry} * i;
        if (!usable(entry, kNameEntry)) break;
        if (text(static_cast<uint32_t>(entry), 15) != wanted) continue;
        // Without named entries the position in the table is the object number. Otherwise the
        // entry holds it as a signed 16-bit value, so 0xFFFF comes back as -1, the same as no
        // match.
        if (named == 0) return static_cast<int>(i);
        const uint32_t number = r32(static_cast<uint32_t>(entry) + 0x14) & 0xFFFF;
        return static_cast<int16_t>(number);
    }
    return -1;
}

// Takes the next slot of the node area and hangs it at the end of the parent's child list; a
// negative object makes a plain transform node. Returns 0 when the area is full.
uint32_t HeroStore::new_node(uint32_t parent, int object, int model) {
    if (uint64_t{next_node} + kNodeSize > kNodeAreaEnd) return 0;
    const uint32_t node = next_node;
    next_node += kNodeSize;
    std::memset(ram.data() + (node - kGuestBase), 0, kNodeSize);
    ram[node - kGuestBase] = object >= 0 ? 2 : 1;
    ram[node + 1 - kGuestBase] = 0x10;
    // Both bytes together read back as the signed 16-bit value -1.
    ram[node + 0x2C - kGuestBase] = 0xFF;
    ram[node + 0x2D - kGuestBase] = 0xFF;
    for (uint32_t i = 0; i < 3; ++i) wf(node + 0x30 + 4 * i, 1.0f);
    // A step of 16 bytes hits elements 0, 4 and 8 of the 3x3 rotation, its diagonal, so the new
    // node starts as the identity.
    for (uint32_t i = 0; i < 3; ++i) wf(node + 0x3C + 16 * i, 1.0f);
    if (object >= 0) {
        w32(node + 0x10, static_cast<uint32_t>(model) << 16 | static_cast<uint32_t>(object));
        w32(node + 0x14, model_image(model) + kModelHeader + kObjectRecord * static_cast<uint32_t>(object));
    }
    w32(node + 0x18, parent);
    if (parent != 0) {
        // The first link is the parent's child field at 0x1C, and later ones are the siblings'
        // next fields at 0x20. Appending at the end makes collect visit children in the order they
        // were built.
        uint32_t link = parent + 0x1C;
        // Nodes come from this store's own area, so the chain ends; the bound
        // keeps a damaged chain from looping.
        for (uint32_t guard = 0; r32(link) != 0 && guard < (kNodeAreaEnd - kNodeArea) / kNodeSize; ++guard)
            link = r32(link) + 0x20;
        w32(link, node);
    }
    return node;
}

// The message goes to both places because the failed rig stays in the cache while the store's
// error can be overwritten by a later load.
bool HeroStore::fail_rig(HeroRig& rig, std::string text) {
    error = text;
    rig.error = std::move(text);
    rig.ok = false;
    return false;
}

// Each step uses the one before: the model for object lookups, the animation set for tree and
// sequences, the finished nodes for glow, weapon and bounds. The rig's ok flag becomes true only
// at the very end.
bool HeroStore::build(scene::FileSource& files, HeroRig& rig) {
    const HeroFiles f = hero_files(rig.hero_class, rig.colour, rig.level);
    rig.ok = false;
    rig.model = load_model(files, f.model_dir);
    if (rig.model < 0) return fail_rig(rig, error);
    const uint32_t anim = load_anim(files, f.anim_file);
    if (anim == 0) return fail_rig(rig, error);

    // The entry: the hero's own name, else its animation twin's, else the first.
    const uint32_t entries = r32(anim + 4), n = r32(anim);
    uint32_t chosen = entries;
    bool found = false;
    // The outer loop goes by preference, so the hero's own entry wins even when its twin's stands
    // earlier in the table.
    for (const std::string& wanted : {f.entry_name, std::string(class_abbr(anim_class(rig.hero_class)))}) {
        for (uint32_t i = 0; i < n && !found; ++i)
            if (text(entries + kAnimEntry * i, 32) == wanted) {
                chosen = entries + kAnimEntry * i;
                found = true;
            }
        if (found) break;
    }
    const uint32_t set = anim + r32(chosen + 0x20);

    const uint32_t count = r32(set + 0x10), tree = r32(set + 0x0C), keys = r32(set + 0x04);
    // The lower-bound test on tree comes before the subtraction, which would otherwise wrap. Past
    // this check all tree records lie inside guest memory.
    if (count < 1 || count > kMaxTreeNodes || tree < kGuestBase || keys == 0 ||
        uint64_t{tree - kGuestBase} + uint64_t{kTreeRecord} * count > kRamSize)
        return fail_rig(rig, "bad animation tree");
    rig.keys = keys;

    const uint32_t seq_table = r32(set);
    const uint32_t seq_count = r32(set + 0x14) & 0xFFFF;
    rig.seqs.clear();
    for (uint32_t i = 0; i < seq_count; ++i) {
        const uint64_t rec = uint64_t{seq_table} + uint64_t{kSequence} * i;
        if (!usable(rec, kSequence)) break;
        const uint32_t r = static_cast<uint32_t>(rec);
        HeroRig::Seq s;
        s.name = text(r, 32);
        s.frames = static_cast<int16_t>(r32(r + 0x20) & 0xFFFF);
        // One word holds both values, frames low and rate high: 0x001E0010 is 16 frames at 30 per
        // second. A rate of zero or less becomes 30.
        const int fps = static_cast<int16_t>(r32(r + 0x20) >> 16);
        s.fps = fps > 0 ? fps : 30;
        rig.seqs.push_back(std::move(s));
    }
    if (rig.seqs.empty()) return fail_rig(rig, "no animation sequences");
    // Without a READY sequence the first one serves, which exists after the check above. A missing
    // VICTORY stays -1.
    rig.ready_seq = std::max(rig.find_seq("READY"), 0);
    rig.victory_seq = rig.find_seq("VICTORY");

    rig.root = new_node(0, -1, 0);
    if (rig.root == 0) return fail_rig(rig, "out of nodes");
    const uint32_t flips = r32(set + 0x08);
    rig.nodes.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rec = tree + kTreeRecord * i;
        HeroRig::Node node;
        node.name = text(rec, 32);
        const uint32_t parent_index = r32(rec + 0x38);
        // A parent has to precede its child in the table, since its node address is needed below.
        // Any other index, such as 0xFFFFFFFF, puts the node directly under the root.
        node.parent = parent_index < i ? static_cast<int32_t>(parent_index) : -1;
        node.kind = static_cast<int16_t>(r32(rec + 0x2C) & 0xFFFF);
        const uint32_t record_flags = (r32(rec + 0x2C) >> 16) & 0xFF;
        int object = -1;
        if (!(record_flags & 1u) && !node.name.empty()) {
            object = find_object(rig.model, f.object_prefix + node.name);
            if (object < 0) object = find_object(rig.model, node.name + node.name);
            if (object < 0) object = find_object(rig.model, "AAANULLOBJ");
        }
        const uint32_t under = node.parent >= 0 ? rig.nodes[static_cast<size_t>(node.parent)].address : rig.root;
        node.address = new_node(under, object, rig.model);
        if (node.address == 0) return fail_rig(rig, "out of nodes");
        node.has_object = object >= 0;
        uint32_t flags = r32(rec + 0x30) | kBuilt;
        // Kind 2 nodes stay unhidden without an object because pose gives them one by frame.
        if ((!node.has_object && node.kind != 2) || node.name == "DUMMY") flags |= kHidden;
        w32(node.address + 0x04, flags);
        const int32_t offset = static_cast<int32_t>(r32(rec + 0x34));
        // A negative offset means no track. The address is kept in a signed field and may look
        // negative; pose casts it back to unsigned and tests only for zero.
        if (node.kind == 1 && offset >= 0) node.track = static_cast<int32_t>(keys + static_cast<uint32_t>(offset));
        if (node.kind == 2 && offset >= 0 && flips != 0)
            node.flip = static_cast<int32_t>(flips + static_cast<uint32_t>(offset));
        for (uint32_t a = 0; a < 3; ++a) {
            node.pivot[a] = rf(rec + 0x20 + 4 * a);
            // Kind 1 nodes get this translation rewritten by pose, which adds the saved pivot to
            // the track's own; the others keep it as set here.
            wf(node.address + 0x60 + 4 * a, node.pivot[a]);
        }
        rig.nodes.push_back(std::move(node));
    }

    const auto object_number = [&](const HeroRig::Node& node) { return static_cast<int>(r32(node.address + 0x10) & 0xFFFF); };
    // Every node showing the glow object gets the flag bits, but glow_node remembers just the last
    // of them.
    if (const int glow = find_object(rig.model, f.object_prefix + "CFGLOW"); glow >= 0)
        for (const HeroRig::Node& node : rig.nodes)
            if (node.has_object && object_number(node) == glow) {
                w32(node.address + 0x04, r32(node.address + 0x04) | 0x80890);
                rig.glow_node = node.address;
            }
    const int hand = find_object(rig.model, f.object_prefix + f.hand_object);
    const int weapon = find_object(rig.model, f.object_prefix + f.weapon_object);
    if (hand >= 0 && weapon >= 0)
        for (const HeroRig::Node& node : rig.nodes)
            if (node.has_object && object_number(node) == hand) {
                // The weapon becomes a child of the first node showing the hand object and is not
                // entered in rig.nodes. pose therefore leaves its identity transform alone, and it
                // follows the hand through the matrices in collect.
                rig.weapon_node = new_node(node.address, weapon, rig.model);
                if (rig.weapon_node != 0) w32(rig.weapon_node + 0x04, 0x810);
                break;
            }

    // Rest bounds: the ready pose at its first frame, objects of a plausible
    // radius only.
    pose(rig, rig.ready_seq, 0.0f, scene::kMatIdentity);
    std::vector<scene::SceneObject> objects;
    collect(rig, scene::kMatIdentity, scene::kMatIdentity, objects);
    std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const scene::SceneObject& o : objects) {
        const float r = o.model_04;
        if (!(r > 0.0f && r < 10.0f)) continue;
        for (int a = 0; a < 3; ++a) {
            // Elements 9..11 of the world matrix are the position. An object at height 2 with
            // radius 1 covers 1.4 to 2.6, which alone would give a height of 1.2.
            lo[a] = std::min(lo[a], o.world[9 + a] - 0.6f * r);
            hi[a] = std::max(hi[a], o.world[9 + a] + 0.6f * r);
        }
    }
    // If no object counted, lo is still above hi and the rig keeps the bounds it had.
    if (lo[1] < hi[1]) {
        rig.bounds_min = lo;
        rig.bounds_max = hi;
        rig.height = hi[1] - lo[1];
    }
    rig.ok = true;
    return true;
}

HeroRig* HeroStore::hero(scene::FileSource& files, int hero_class, int colour, int level) {
    const int c = hero_class >= 0 && hero_class < 16 ? hero_class : 0;
    const int k = colour >= 0 && colour < 4 ? colour : 0;
    // Levels share a rig per decade: 47 gives decade 4 and is stored as level 40, and 120 is
    // clamped to 99, so decade 9. Classes from 8 up use decade 0 at every level.
    const int decade = c < 8 ? std::clamp(level, 0, 99) / 10 : 0;
    // A failed rig is found here as well and gives null at once, so its files are not loaded again
    // on each request.
    for (const std::unique_ptr<HeroRig>& rig : rigs)
        if (rig->hero_class == c && rig->colour == k && rig->level / 10 == decade) return rig->ok ? rig.get() : nullptr;
    auto rig = std::make_unique<HeroRig>();
    rig->hero_class = c;
    rig->colour = k;
    rig->level = decade * 10;
    rig->ok = build(files, *rig);
    if (!rig->ok) error = rig->error;
    // The list holds owning pointers, so a rig handed out earlier keeps its address when the list
    // grows.
    rigs.push_back(std::move(rig));
    return rigs.back()->ok ? rigs.back().get() : nullptr;
}

// Writes the rig's addresses into the player's guest record; a null rig clears the same fields.
// Players outside 0..3 are ignored.
void HeroStore::bind_player(int player, const HeroRig* rig) {
    if (player < 0 || player > 3) return;
    const uint32_t record = kGuestBase + kPlayerRecords + kPlayerRecordSize * static_cast<uint32_t>(player);
    w32(record + 0x000, static_cast<uint32_t>(player));
    // The low three bits fold classes 8..15 onto 0..7, so class 9 is stored as 1 here and in full
    // in the next field.
    w32(record + 0x004, rig ? static_cast<uint32_t>(rig->hero_class) & 7 : 0);
    w32(record + 0x008, rig ? static_cast<uint32_t>(rig->hero_class) : 0);
    w32(record + 0x00C, rig ? rig->root : 0);
    w32(record + 0x0C8, rig ? 1 : 0);
    w32(record + 0x630, rig ? rig->glow_node : 0);
    w32(record + 0x638, rig ? rig->weapon_node : 0);
}

}  // namespace qel::select3d
