// Polygon scheduler of the software rasterizer: cuts triangles and fast-fill
// rectangles into spans, groups them into work units of up to 16 scanlines,
// hands the units to the raster work pool and keeps units that touch the same
// 16-row band in submission order. Also the pooled arrays (poly_array) from
// which primitives, per-primitive records and work units are taken.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <immintrin.h>

#include "runtime/graphics/raster/work/raster_work.h"

// The machine as the scheduler sees it: somewhere to register callbacks that
// must run before a state save (the scheduler drains its work there).
struct running_machine {
    std::list<std::function<void()>> presave_callbacks;
};

// Clip rectangle handed to the scheduler (inclusive bounds).
struct rectangle {
    int32_t min_x = 0;
    int32_t max_x = 0;
    int32_t min_y = 0;
    int32_t max_y = 0;
};

// poly_manager flags: no work queue (units run on the waiting thread), and no
// clipping of spans to the clip rectangle (the span callback clips per pixel).
constexpr uint8_t POLY_FLAG_NO_WORK_QUEUE = 0x01;
constexpr uint8_t POLY_FLAG_NO_CLIPPING = 0x02;

// Asks the processor to fetch the cache lines of [p, p + bytes): for writing
// (prefetchw) or for reading. A hint only: any address is allowed.
inline void prefetch_lines(const void* p, size_t bytes, bool for_write) noexcept {
    const auto* byte = static_cast<const std::byte*>(p);
    for (size_t line = 0; line < bytes; line += 64) {
        if (for_write)
            asm volatile("prefetchw %0" : : "m"(byte[line]));
        else
            _mm_prefetch(reinterpret_cast<const char*>(byte + line), _MM_HINT_T0);
    }
}

// Common base of the pooled arrays, so that a scheduler can reset them all.
class poly_array_base {
public:
    virtual ~poly_array_base() = default;
    virtual void reset() = 0;
};

// How next() starts a handed-out item fresh. An item type with a member
// poly_array_fresh() gets that called (it clears what its users read before
// writing); any other type is assigned a value-initialised T. Specialise this
// for a type that must not be cleared at all.
template <typename T>
struct poly_array_item {
    static void fresh(T& item) {
        if constexpr (requires { item.poly_array_fresh(); })
            item.poly_array_fresh();
        else
            item = T{};
    }
};

// A growable pool of T, reset as a whole. Items live in one contiguous
// 64-byte-aligned block of 64-byte-rounded slots; when the block is full,
// further items come from a chained overflow pool, and the next reset grows the
// block to the high-water mark. The N most recently handed-out items are
// tracked and survive a reset (they move to the first slots, oldest first).
// Items keep their addresses until the next reset.
template <typename T, int N>
class poly_array : public poly_array_base {
    static_assert(N >= 0);
    static_assert(alignof(T) <= 64);

public:
    static constexpr size_t ITEM_SIZE = (sizeof(T) + 63) & ~size_t(63);
    static constexpr uint32_t ITEMS_PER_CHUNK =
        65536 / ITEM_SIZE > 0 ? uint32_t(65536 / ITEM_SIZE) : 1u;
    static constexpr int TRACKED = N;

    poly_array() { realloc(ITEMS_PER_CHUNK); }
    ~poly_array() override { destroy_block(block_, allocated_); }
    poly_array(const poly_array&) = delete;
    poly_array& operator=(const poly_array&) = delete;

    // Hands out one item, started fresh (see poly_array_item).
    T& next() {
        if (max_ < count_) max_ = count_;
        T* item;
        if (count_ < allocated_) {
            item = slot(block_, count_);
            poly_array_item<T>::fresh(*item);
        } else {
            if (!chain_) chain_ = std::make_unique<poly_array<T, 0>>();
            item = &chain_->next();
        }
        ++count_;
        if constexpr (N > 0) {
            for (int i = N - 1; i > 0; --i) last_[i] = last_[i - 1];
            last_[0] = item;
        }
        return *item;
    }

    // Forgets all items but the tracked ones; folds the chain into a block
    // large enough for the high-water mark.
    void reset() override {
        max_ = std::max(max_, count_);
        count_ = 0;
        if (chain_) {
            const uint64_t chunks = (uint64_t(max_) + ITEMS_PER_CHUNK - 1) / ITEMS_PER_CHUNK;
            realloc(uint32_t(std::max<uint64_t>(chunks, 1) * ITEMS_PER_CHUNK));
            chain_.reset();
        } else {
            count_ = keep_tracked(block_);
        }
    }

    // Replaces the block by one of at least `items` slots (whole chunks); the
    // tracked items move to its first slots and are counted.
    void realloc(uint32_t items) {
        const uint64_t chunks = (uint64_t(std::max(items, 1u)) + ITEMS_PER_CHUNK - 1) / ITEMS_PER_CHUNK;
        const uint64_t slots = chunks * ITEMS_PER_CHUNK;
        if (slots > UINT32_MAX) throw std::bad_alloc();
        auto storage = std::make_unique<std::byte[]>(size_t(slots) * ITEM_SIZE + 64);
        std::byte* block = align(storage.get());
        uint32_t built = 0;
        try {
            for (; built < slots; ++built) new (block + size_t(built) * ITEM_SIZE) T();
        } catch (...) {
            destroy_block(block, built);
            throw;
        }
        const uint32_t kept = keep_tracked(block);
        destroy_block(block_, allocated_);
        storage_ = std::move(storage);
        block_ = block;
        allocated_ = uint32_t(slots);
        count_ = kept;
    }

    // The index-th tracked item (0 = newest), or null when fewer were taken.
    T* last(int index = 0) const noexcept {
        if constexpr (N > 0) {
            if (index >= 0 && index < N) return last_[index];
        }
        return nullptr;
    }

    // Item by its hand-out index since the last reset (block, then chain).
    T& byindex(uint32_t index) {
        if (index < allocated_) return *slot(block_, index);
        return chain_->byindex(index - allocated_);
    }
    const T& byindex(uint32_t index) const {
        if (index < allocated_) return *slot(block_, index);
        return static_cast<const poly_array<T, 0>&>(*chain_).byindex(index - allocated_);
    }

    // Calls f(first item, n) for each run of items [begin, end) that lies in
    // one contiguous block (the main block or one chained array).
    template <typename F>
    void for_each_run(uint32_t begin, uint32_t end, F&& f) {
        if (begin >= end) return;
        if (begin < allocated_) {
            const uint32_t stop = std::min(end, allocated_);
            f(slot(block_, begin), stop - begin);
        }
        if (end > allocated_)
            chain_->for_each_run(std::max(begin, allocated_) - allocated_, end - allocated_, f);
    }

    // Asks the processor to fetch, for writing, the slot that next() hands
    // out `ahead` items from now (nothing when that lies past the block).
    // Slots are mostly still in the cache of the thread that read them
    // last; fetching them early spares the owner the wait when it writes.
    void prefetch_for_write(uint32_t ahead) const noexcept {
        const uint64_t index = uint64_t(count_) + ahead;
        if (index >= allocated_) return;
        prefetch_lines(block_ + size_t(index) * ITEM_SIZE, ITEM_SIZE, true);
    }

    uint32_t count() const noexcept { return count_; }
    uint32_t max() const noexcept { return max_; }
    uint32_t allocated() const noexcept { return allocated_; }
    T* base() const noexcept { return slot(block_, 0); }
    const poly_array<T, 0>* chain() const noexcept { return chain_.get(); }

private:
    static std::byte* align(std::byte* p) {
        const auto v = reinterpret_cast<uintptr_t>(p);
        return p + ((64 - (v & 63)) & 63);
    }
    static T* slot(std::byte* block, uint32_t index) {
        return std::launder(reinterpret_cast<T*>(block + size_t(index) * ITEM_SIZE));
    }
    static void destroy_block(std::byte* block, uint32_t items) {
        if (!block) return;
        for (uint32_t i = 0; i < items; ++i) slot(block, i)->~T();
    }

    // Copies the tracked items, oldest first, into the first slots of `block`
    // (an item already in its destination stays) and returns how many.
    uint32_t keep_tracked(std::byte* block) {
        if constexpr (N > 0) {
            int tracked = 0;
            while (tracked < N && last_[tracked]) ++tracked;
            for (int j = 0; j < tracked; ++j) {
                T*& item = last_[tracked - 1 - j];
                T* dest = slot(block, uint32_t(j));
                if (item != dest) {
                    *dest = *item;
                    item = dest;
                }
            }
            return uint32_t(tracked);
        } else {
            (void)block;
            return 0;
        }
    }

    std::byte* block_ = nullptr;
    uint32_t count_ = 0;
    uint32_t max_ = 0;
    uint32_t allocated_ = 0;
    std::unique_ptr<std::byte[]> storage_;
    std::unique_ptr<poly_array<T, 0>> chain_;
    std::array<T*, N> last_{};
};

// The scheduler. BaseType is the coordinate type, ObjectType the per-primitive
// record handed to the span callback, MaxParams the interpolated parameters
// per vertex (none: the span callback iterates its own from the record) and
// Flags the POLY_FLAG_ bits. Only the owning thread calls its operations;
// work_item_callback runs on the pool's threads.
//
// A derived class whose span callbacks or registered arrays are its own members
// must call wait() in its own destructor: the base destructor still drains
// pending units but runs after the derived members are gone.
template <typename BaseType, typename ObjectType, int MaxParams, uint8_t Flags>
class poly_manager {
    static_assert(MaxParams == 0, "this scheduler interpolates no per-vertex parameters");
    static_assert((Flags & POLY_FLAG_NO_CLIPPING) != 0,
                  "this scheduler leaves clipping to the span callback");

public:
    // Rows per band (a power of two); a unit covers rows of one band. A
    // band's units draw one after another, so the busiest band bounds what
    // more threads gain: 16 rows leave eight threads about 7.3 times one on
    // the raster benchmark's scene where 32 left 6.2 (its band_model).
    static constexpr int BAND_SHIFT = 4;
    static constexpr int SCANLINES_PER_UNIT = 1 << BAND_SHIFT;
    // Bands whose numbers agree in the low bits share a bucket.
    static constexpr int BUCKETS = 32;
    // A bound on the units queued before a wait.
    static constexpr uint32_t MAX_UNITS = 1u << 24;

    struct vertex_t {
        BaseType x{};
        BaseType y{};
    };

    // Half-open pixel range [startx, stopx) of one scanline.
    struct extent_t {
        int16_t startx = 0;
        int16_t stopx = 0;
    };

    using render_delegate =
        std::function<void(int32_t y, const extent_t& extent, const ObjectType& object, int threadid)>;

    struct primitive_info {
        poly_manager* owner = nullptr;
        ObjectType* object = nullptr;
        render_delegate callback;

        void poly_array_fresh() {
            owner = nullptr;
            object = nullptr;
            callback = nullptr;
        }
    };

    // A unit's state: waiting to be taken, taken by a thread, drawn.
    static constexpr uint32_t UNIT_WAITING = 0, UNIT_TAKEN = 1, UNIT_DONE = 2;

    struct work_unit {
        std::atomic<uint32_t> state{UNIT_WAITING};
        // The next unit of the same bucket, once it is cut.
        std::atomic<work_unit*> bucket_next{nullptr};
        work_unit* bucket_prev = nullptr;  // the previous unit of the same bucket
        primitive_info* primitive = nullptr;
        const ObjectType* object = nullptr;  // the primitive's record
        int32_t scanline = 0;
        uint32_t lines = 0;
        int32_t previtem = -1;  // index of the previous unit of the same bucket, or -1
        uint32_t index = 0;     // this unit's own index
        extent_t extent[SCANLINES_PER_UNIT];

        void poly_array_fresh() {
            state.store(UNIT_WAITING, std::memory_order_relaxed);
            bucket_next.store(nullptr, std::memory_order_relaxed);
        }
    };

    explicit poly_manager(running_machine& machine) : machine_(machine) {
        if constexpr ((Flags & POLY_FLAG_NO_WORK_QUEUE) == 0) queue_.reset(qel::graphics::raster_work::create());
        unit_bucket_.fill(-1);
        arrays_ = {&primitives_, &objects_, &units_};
        machine_.presave_callbacks.push_back([this] { presave(); });
        presave_entry_ = std::prev(machine_.presave_callbacks.end());
    }

    virtual ~poly_manager() {
        try {
            drain();
        } catch (...) {
            // A span failure at teardown has nobody left to report to.
        }
        machine_.presave_callbacks.erase(presave_entry_);
        queue_.reset();
    }

    poly_manager(const poly_manager&) = delete;
    poly_manager& operator=(const poly_manager&) = delete;

    // Queues one triangle, drawn with the most recently taken record; returns
    // its pixel count. The clip rectangle is not applied.
    uint32_t render_triangle(const rectangle& cliprect, const render_delegate& callback,
                             const vertex_t& v1, const vertex_t& v2, const vertex_t& v3) {
        (void)cliprect;
        const vertex_t* v[3] = {&v1, &v2, &v3};
        if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
        if (v[2]->y < v[1]->y) std::swap(v[1], v[2]);
        if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
        const vertex_t& t = *v[0];
        const vertex_t& m = *v[1];
        const vertex_t& b = *v[2];

        const int32_t starty = round_coordinate(t.y);
        const int32_t stopy = round_coordinate(b.y);
        ++triangles_;
        if (starty >= stopy) return 0;

        primitive_info& primitive = take_primitive(callback);
        const BaseType stb = b.y != t.y ? (b.x - t.x) / (b.y - t.y) : BaseType(0);
        const BaseType stm = m.y != t.y ? (m.x - t.x) / (m.y - t.y) : BaseType(0);
        const BaseType smb = b.y != m.y ? (b.x - m.x) / (b.y - m.y) : BaseType(0);
        // Rows of a triangle whose edges stay well inside the 32-bit range
        // (every triangle the device draws) are rounded without the NaN and
        // saturation tests, which cannot apply to them, four rows at a time.
        const bool in_range = edges_in_range(t, m, b, stb, stm, smb);
        const uint64_t sum =
            in_range ? cut_units(primitive, starty, stopy,
                                 [&](int32_t y0, int32_t n, int32_t* start, int32_t* stop) {
                                     edge_rows_in_range(t, m, stb, stm, smb, y0, n, start, stop);
                                 })
                     : cut_units(primitive, starty, stopy, [&](int32_t y0, int32_t n, int32_t* start, int32_t* stop) {
                           for (int32_t i = 0; i < n; ++i) {
                               const auto [startx, stopx] = edges(t, m, stb, stm, smb, y0 + i);
                               start[i] = round_coordinate(startx);
                               stop[i] = round_coordinate(stopx);
                           }
                       });
        pixels_ += sum;
        return uint32_t(sum);
    }

    // Queues an axis-aligned rectangle given by two corners: rows from the
    // rounded smaller y up to (not including) the rounded larger y, each the
    // span between the two rounded x. Nothing is queued when the upper
    // corner's x exceeds the lower one's. Returns the pixel count.
    uint32_t render_tile(const rectangle& cliprect, const render_delegate& callback,
                         const vertex_t& corner1, const vertex_t& corner2) {
        (void)cliprect;
        const vertex_t* top = &corner1;
        const vertex_t* bottom = &corner2;
        if (bottom->y < top->y) std::swap(top, bottom);
        if (top->x > bottom->x) return 0;
        ++tiles_;
        const int32_t starty = round_coordinate(top->y);
        const int32_t stopy = round_coordinate(bottom->y);
        if (starty >= stopy) return 0;
        const int32_t x1 = round_coordinate(top->x);
        const int32_t x2 = round_coordinate(bottom->x);
        const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
        primitive_info& primitive = take_primitive(callback);
        const uint64_t sum = cut_units(primitive, starty, stopy, [&](int32_t, int32_t n, int32_t* start, int32_t* stop) {
            std::fill_n(start, n, left);
            std::fill_n(stop, n, right);
        });
        pixels_ += sum;
        return uint32_t(sum);
    }

    // Drains all queued units and resets the arrays (also when a span callback
    // threw: the exception still reaches the caller). The name is ignored.
    void wait(const char* name = nullptr) {
        (void)name;
        if (units_.count() == 0) return;
        try {
            drain();
        } catch (...) {
            reset_after_drain();
            throw;
        }
        reset_after_drain();
    }

    void presave() { wait("presave"); }

    // The pool job of one unit. A unit whose bucket's previous unit is not
    // drawn yet is left to the thread drawing that one. In a draw-safe batch
    // a thread that has drawn a unit goes on with the next unit of its
    // bucket when that is cut already: a bucket stays on one thread, its
    // rows in that thread's cache, for as long as the owner keeps ahead.
    // (Another batch runs in job order: an unsafe primitive may draw outside
    // its own rows.) Each unit is drawn once, by whoever takes it first;
    // the order of the bucket's units holds either way. A thread that has
    // drawn a unit marks it drawn and then looks for the successor, both
    // sequentially consistent; the owner links the successor with a plain
    // release store (a locked store would stall the owner on the line the
    // drawing thread holds) and publishes it after that; the taker of the
    // successor's job passes a sequentially consistent fence before it
    // reads the predecessor's state. So either the drawing thread finds the
    // successor or the successor's taker sees the predecessor drawn.
    static void* work_item_callback(void* param, int threadid) {
        work_unit* unit = static_cast<work_unit*>(param);
        // Most jobs of a busy band find their unit drawn or being drawn by
        // the thread that went on down the band: a plain read tells.
        if (unit->state.load(std::memory_order_relaxed) != UNIT_WAITING) return nullptr;
        if (unit->bucket_prev) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (unit->bucket_prev->state.load() != UNIT_DONE) return nullptr;
        }
        const poly_manager& owner = *unit->primitive->owner;
        const bool follow = owner.queue_ && owner.queue_->draw_safe;
        while (unit) {
            uint32_t waiting = UNIT_WAITING;
            if (!unit->state.compare_exchange_strong(waiting, UNIT_TAKEN)) return nullptr;
            const primitive_info& primitive = *unit->primitive;
            // The band's next unit and its records come from the owner's
            // cache: fetched while this unit draws, they are here when the
            // thread goes on with it. Its records' addresses are read half
            // way, once its own lines have come.
            const work_unit* next = follow ? unit->bucket_next.load(std::memory_order_acquire) : nullptr;
            if (next) prefetch_lines(next, sizeof(work_unit), true);
            const uint32_t half = unit->lines / 2;
            for (uint32_t i = 0; i < unit->lines; ++i) {
                if (i == half && next) {
                    prefetch_lines(next->primitive, sizeof(primitive_info), false);
                    prefetch_lines(next->object, sizeof(ObjectType), false);
                }
                primitive.callback(unit->scanline + int32_t(i), unit->extent[i], *unit->object, threadid);
            }
            unit->state.store(UNIT_DONE);
            if (!follow) return nullptr;
            unit = unit->bucket_next.load();
        }
        return nullptr;
    }

    // Adds an array (the derived renderer's) to those reset by wait().
    void register_poly_array(poly_array_base& array) { arrays_.push_back(&array); }

    // The per-primitive records; the most recent one is drawn by the next
    // render_triangle or render_tile.
    poly_array<ObjectType, 1>& object_data() noexcept { return objects_; }
    ObjectType& object_data_alloc() { return objects_.next(); }

    qel::graphics::raster_work::Queue* work_queue() const noexcept { return queue_.get(); }
    uint32_t triangles() const noexcept { return triangles_; }
    uint32_t tiles() const noexcept { return tiles_; }
    uint64_t pixels() const noexcept { return pixels_; }
    const poly_array<work_unit, 0>& units() const noexcept { return units_; }
    const poly_array<primitive_info, 0>& primitives() const noexcept { return primitives_; }
    int32_t unit_bucket(int bucket) const noexcept { return unit_bucket_[size_t(bucket & (BUCKETS - 1))]; }

    // Nearest integer, x.5 rounding down; saturates to 32 bits (NaN gives the
    // most negative value).
    static int32_t round_coordinate(BaseType v) {
        if (!(v == v)) return INT32_MIN;
        const BaseType f = std::floor(v);
        const BaseType r = v - f > BaseType(0.5) ? f + BaseType(1) : f;
        if (r >= BaseType(2147483648.0)) return INT32_MAX;
        if (r < BaseType(-2147483648.0)) return INT32_MIN;
        return int32_t(r);
    }

    // round_coordinate for a value of magnitude below 2^30 (not NaN): the
    // same result without the tests for values it cannot be.
    static int32_t round_in_range(BaseType v) {
        int32_t i = int32_t(v);  // toward zero
        if (BaseType(i) > v) --i;  // floor: exact, as every integer up to 2^30 is a float
        return v - BaseType(i) > BaseType(0.5) ? i + 1 : i;
    }

    // The unrounded start and stop of row yy of the triangle t, m, b (ordered
    // by y) with its slopes: the edges at the row's centre.
    static std::pair<BaseType, BaseType> edges(const vertex_t& t, const vertex_t& m, BaseType stb, BaseType stm,
                                               BaseType smb, int32_t yy) {
        const BaseType fy = BaseType(yy) + BaseType(0.5);
        const BaseType startx = t.x + (fy - t.y) * stb;
        const BaseType stopx = fy < m.y ? t.x + (fy - t.y) * stm : m.x + (fy - m.y) * smb;
        return {startx, stopx};
    }

    // Rows y0 .. y0 + n - 1 of edges(), rounded by round_in_range into start
    // and stop, which have room for n rounded up to a multiple of 4 (the rows
    // past n hold anything). The float rows go four at a time through the
    // same IEEE single operations in the same order, so the result is the
    // same bit for bit.
    static void edge_rows_in_range(const vertex_t& t, const vertex_t& m, BaseType stb, BaseType stm, BaseType smb,
                                   int32_t y0, int32_t n, int32_t* start, int32_t* stop) {
        if constexpr (std::is_same_v<BaseType, float>) {
            const __m128 tx = _mm_set1_ps(t.x), ty = _mm_set1_ps(t.y), mx = _mm_set1_ps(m.x), my = _mm_set1_ps(m.y);
            const __m128 vstb = _mm_set1_ps(stb), vstm = _mm_set1_ps(stm), vsmb = _mm_set1_ps(smb);
            const __m128 half = _mm_set1_ps(0.5f);
            // round_in_range: toward zero, one down where that rose above v,
            // one up where v lies more than a half above.
            auto round4 = [half](__m128 v) {
                __m128i i = _mm_cvttps_epi32(v);
                i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));
                const __m128 above = _mm_cmpgt_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(i)), half);
                return _mm_sub_epi32(i, _mm_castps_si128(above));
            };
            __m128i yy = _mm_add_epi32(_mm_set1_epi32(y0), _mm_setr_epi32(0, 1, 2, 3));
            for (int32_t i = 0; i < n; i += 4) {
                const __m128 fy = _mm_add_ps(_mm_cvtepi32_ps(yy), half);
                const __m128 from_top = _mm_sub_ps(fy, ty);
                const __m128 startx = _mm_add_ps(tx, _mm_mul_ps(from_top, vstb));
                const __m128 upper = _mm_add_ps(tx, _mm_mul_ps(from_top, vstm));
                const __m128 lower = _mm_add_ps(mx, _mm_mul_ps(_mm_sub_ps(fy, my), vsmb));
                const __m128 above_middle = _mm_cmplt_ps(fy, my);
                const __m128 stopx = _mm_or_ps(_mm_and_ps(above_middle, upper), _mm_andnot_ps(above_middle, lower));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(start + i), round4(startx));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stop + i), round4(stopx));
                yy = _mm_add_epi32(yy, _mm_set1_epi32(4));
            }
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const auto [startx, stopx] = edges(t, m, stb, stm, smb, y0 + i);
                start[i] = round_in_range(startx);
                stop[i] = round_in_range(stopx);
            }
        }
    }

private:
    // Whether every row's edge of the triangle t, m, b (ordered by y, with its
    // slopes) has a magnitude below 2^30, bounded in double precision from
    // the coordinates: no row lies more than one row outside [t.y, b.y].
    static bool edges_in_range(const vertex_t& t, const vertex_t& m, const vertex_t& b, BaseType stb, BaseType stm,
                               BaseType smb) {
        const double limit = 536870912.0;  // 2^29, half the range the rounding allows
        const double coords[] = {double(t.x), double(t.y), double(m.x), double(m.y), double(b.x), double(b.y)};
        for (double c : coords)
            if (!(std::fabs(c) < limit)) return false;
        const double rows = double(b.y) - double(t.y) + 2.0;
        const double reach[] = {std::fabs(double(stb)) * rows, std::fabs(double(stm)) * rows,
                                std::fabs(double(smb)) * rows};
        for (double r : reach)
            if (!(r < limit)) return false;
        return true;
    }

    struct QueueDeleter {
        void operator()(qel::graphics::raster_work::Queue* queue) const noexcept {
            try {
                qel::graphics::raster_work::destroy(queue);
            } catch (...) {
            }
        }
    };

    primitive_info& take_primitive(const render_delegate& callback) {
        ObjectType* object = objects_.last(0);
        if (!object) throw std::logic_error("A primitive was drawn before its record was taken");
        primitive_info& primitive = primitives_.next();
        // The next primitive's records, written while this one is cut.
        primitives_.prefetch_for_write(0);
        objects_.prefetch_for_write(0);
        primitive.owner = this;
        primitive.object = object;
        primitive.callback = callback;
        return primitive;
    }

    // Cuts rows [starty, stopy) into units aligned to the bands, spans
    // from rows(y0, n, start, stop) (the rounded starts and stops of rows y0
    // .. y0 + n - 1), links each unit behind the newest unit of its bucket and
    // queues the new units. Returns the pixel total.
    template <typename RowsFn>
    uint64_t cut_units(primitive_info& primitive, int32_t starty, int32_t stopy, RowsFn&& rows) {
        const uint32_t first = units_.count();
        const uint64_t needed = uint64_t(((int64_t(stopy) - 1) >> BAND_SHIFT) - (int64_t(starty) >> BAND_SHIFT) + 1);
        if (first + needed > MAX_UNITS)
            throw std::overflow_error("Too many polygon work units are queued before a wait");
        uint64_t sum = 0;
        uint32_t queued = first;
        try {
            for (int64_t y = starty; y < stopy;) {
                const int32_t lines = int32_t(
                    std::min<int64_t>(SCANLINES_PER_UNIT - (y & (SCANLINES_PER_UNIT - 1)), int64_t(stopy) - y));
                const uint32_t index = units_.count();
                units_.prefetch_for_write(4);
                work_unit& unit = units_.next();
                unit.lines = uint32_t(lines);
                unit.primitive = &primitive;
                unit.object = primitive.object;
                unit.scanline = int32_t(y);
                unit.index = index;
                const size_t b = size_t((y >> BAND_SHIFT) & (BUCKETS - 1));
                unit.previtem = unit_bucket_[b];
                unit.bucket_prev = bucket_last_[b];
                unit_bucket_[b] = int32_t(index);
                bucket_last_[b] = &unit;
                alignas(16) int32_t starts[SCANLINES_PER_UNIT] = {};
                alignas(16) int32_t stops[SCANLINES_PER_UNIT] = {};
                rows(int32_t(y), lines, starts, stops);
                sum += store_extents(unit.extent, starts, stops, lines);
                // The unit is whole: the thread drawing the previous unit of
                // its bucket may go on with it from here.
                if (unit.bucket_prev) unit.bucket_prev->bucket_next.store(&unit, std::memory_order_release);
                y += lines;
            }
            if (queue_) {
                units_.for_each_run(first, units_.count(), [&](work_unit* run, uint32_t n) {
                    qel::graphics::raster_work::enqueue(queue_.get(), &work_item_callback, n, run,
                                                        poly_array<work_unit, 0>::ITEM_SIZE);
                    queued += n;
                });
            }
        } catch (...) {
            // Units that were built but never queued (nor taken by a thread
            // going on in their bucket) count as done and draw nothing, so
            // that no later unit of their buckets waits on them.
            for (uint32_t i = queue_ ? queued : first; i < units_.count(); ++i) {
                uint32_t waiting = UNIT_WAITING;
                units_.byindex(i).state.compare_exchange_strong(waiting, UNIT_DONE);
            }
            throw;
        }
        return sum;
    }

    // Stores rows [0, lines) of starts and stops as extents: each clamped to
    // 16 bits and ordered, an empty one as 0, 0. Returns their pixels. Four
    // rows at a time; the rows past `lines` up to the next multiple of four
    // are stored too (nothing reads them) but not counted.
    static uint64_t store_extents(extent_t* extent, const int32_t* starts, const int32_t* stops, int32_t lines) {
        static_assert(sizeof(extent_t) == 4 && offsetof(extent_t, startx) == 0 && offsetof(extent_t, stopx) == 2);
        __m128i widths = _mm_setzero_si128();
        const __m128i row = _mm_setr_epi32(0, 1, 2, 3);
        for (int32_t i = 0; i < lines; i += 4) {
            // Saturating packs clamp to 16 bits: starts in the low half, stops in the high.
            const __m128i both = _mm_packs_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(starts + i)),
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(stops + i)));
            const __m128i high = _mm_srli_si128(both, 8);
            const __m128i full = _mm_cmplt_epi16(_mm_min_epi16(both, high), _mm_max_epi16(both, high));
            const __m128i start = _mm_and_si128(_mm_min_epi16(both, high), full);
            const __m128i stop = _mm_and_si128(_mm_max_epi16(both, high), full);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(extent + i), _mm_unpacklo_epi16(start, stop));
            const __m128i width = _mm_sub_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(stop, stop), 16),
                                                _mm_srai_epi32(_mm_unpacklo_epi16(start, start), 16));
            const __m128i counted = _mm_cmplt_epi32(_mm_add_epi32(row, _mm_set1_epi32(i)), _mm_set1_epi32(lines));
            widths = _mm_add_epi32(widths, _mm_and_si128(width, counted));
        }
        alignas(16) uint32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lane), widths);
        return uint64_t(lane[0]) + lane[1] + lane[2] + lane[3];
    }

    // Runs every queued unit: on the pool, or in index order on this thread.
    void drain() {
        if (units_.count() == 0) return;
        if (queue_) {
            qel::graphics::raster_work::wait(queue_.get());
        } else {
            for (uint32_t i = 0; i < units_.count(); ++i) work_item_callback(&units_.byindex(i), 0);
        }
    }

    void reset_after_drain() {
        unit_bucket_.fill(-1);
        bucket_last_.fill(nullptr);
        for (poly_array_base* array : arrays_) array->reset();
    }

    running_machine& machine_;
    std::unique_ptr<qel::graphics::raster_work::Queue, QueueDeleter> queue_;
    // Every unit's job reads queue_; the owner writes the arrays' counters
    // for every primitive: they sit on different cache lines.
    alignas(64) poly_array<primitive_info, 0> primitives_;
    poly_array<ObjectType, 1> objects_;
    poly_array<work_unit, 0> units_;
    std::vector<poly_array_base*> arrays_;
    std::array<int32_t, BUCKETS> unit_bucket_{};
    std::array<work_unit*, BUCKETS> bucket_last_{};
    uint32_t tiles_ = 0;
    uint32_t triangles_ = 0;
    uint64_t pixels_ = 0;
    typename std::list<std::function<void()>>::iterator presave_entry_;
};
