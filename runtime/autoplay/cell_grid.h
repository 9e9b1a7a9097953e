// The auto-player's cell grid over the ground plane: the 64-bit keys of cells
// and of moves between two cells, the bot-wide memory of cells stood in and
// moves that failed, and the A* planner over cells of one height band.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qel::autoplay {

// The keys are spread well enough to be their own hash values.
struct KeyHash {
    std::size_t operator()(std::uint64_t key) const { return static_cast<std::size_t>(key); }
};

inline constexpr std::uint32_t kNeverLapses = 0xFFFFFFFFu;
inline constexpr int kMaxExpansions = 60000;
inline constexpr int kDirDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int kDirDz[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// A key from the cell coordinates and the height band (each kept to its field).
std::uint64_t make_cell_key(std::int32_t cx, std::int32_t cz, std::int32_t band);
// The key of the cell holding (x, y, z) for cells of edge `cell`.
std::uint64_t cell_key(float x, float y, float z, float cell);
// The same cell in another height band.
inline std::uint64_t with_band(std::uint64_t key, std::uint32_t band) { return (key & ~std::uint64_t{0xFF}) | (band & 0xFF); }
std::int32_t cell_x(std::uint64_t key);
std::int32_t cell_z(std::uint64_t key);
inline std::uint32_t cell_band(std::uint64_t key) { return static_cast<std::uint32_t>(key & 0xFF); }
// The key of a move between two cells, the same both ways.
std::uint64_t edge_key(std::uint64_t a, std::uint64_t b);

// What the seats have learnt of a level, shared by all of them.
struct CellMemory {
    std::unordered_set<std::uint64_t, KeyHash> visited;
    std::unordered_map<std::uint64_t, std::uint32_t, KeyHash> avoid;    // cell -> expiry frame
    std::unordered_map<std::uint64_t, std::uint32_t, KeyHash> blocked;  // move -> expiry frame

    // A seat stands in `cell`.
    void mark(std::uint64_t cell);
    // The move from `from` toward `toward` failed at frame `frames`.
    void record_blocked(std::uint64_t from, std::uint64_t toward, bool enemy_near, std::uint32_t frames);
    // Drops the entries whose expiry frame lies below `frames`.
    void prune(std::uint32_t frames);
    // Forgets failed moves and avoided cells (not the cells stood in).
    void forget();
    void clear();
};

// A* from `start` to `goal` (the goal's band is searched; the start is taken
// into it), at most `max_expansions` expansions. Fills `path` with the cells
// after the start up to the goal and returns true, or empties it and returns
// false when no path was found. A search cut short by the limit still
// succeeds when the goal had been reached.
bool plan_path(const CellMemory& memory, std::uint64_t start, std::uint64_t goal, std::vector<std::uint64_t>& path,
               int max_expansions = kMaxExpansions);

}  // namespace qel::autoplay
