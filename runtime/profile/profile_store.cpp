// The hero profile store over profile.txt.
#include "runtime/profile/profile_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"

namespace qel::profile {
namespace {

struct Store {
    std::mutex mutex;
    std::filesystem::path save_folder;
    std::vector<Hero> rows;
    std::string last_name;
    std::set<std::string> retired;
    // Lines of the file that could not be read, as they were: written back
    // unchanged, so a damaged line never takes a hero away for good.
    std::vector<std::string> kept;
    bool set_aside = false;  // profile.txt could not be read: moved aside before the next write
    StoreSources sources;
    bool unsaved = false;  // the last write of profile.txt failed
    bool held = false;     // another process writes the save folder: nothing is written
    std::uint64_t failed_at = 0;  // wall seconds of that write
};

Store& store() {
    // process-wide: the process's one player profile store, which the game's hooks reach without a run
    static Store s;
    return s;
}
// process-wide: the process's one player profile store, which the game's hooks reach without a run
std::atomic<std::uint64_t> g_changes{1};
// A failed save of profile.txt is tried again after this long.
constexpr std::uint64_t kRetrySeconds = 5;
std::mutex g_shown_mutex;
std::array<std::string, 4> g_shown;

std::uint64_t now_locked(const Store& s) {
    if (s.sources.wall_seconds) return s.sources.wall_seconds();
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}
std::uint32_t random_locked(const Store& s) {
    if (s.sources.random) return s.sources.random();
    std::random_device device;
    return device();
}

std::string key_of(const std::string& initials, const std::string& code) { return initials + " " + code; }

bool key_taken_locked(const Store& s, const std::string& initials, const std::string& code) {
    if (s.retired.count(key_of(initials, code)) != 0) return true;
    return std::any_of(s.rows.begin(), s.rows.end(),
                       [&](const Hero& h) { return h.initials == initials && h.code == code; });
}

Hero* named_locked(Store& s, const std::string& name) {
    for (Hero& h : s.rows)
        if (h.name == name) return &h;
    return nullptr;
}

std::filesystem::path file_locked(const Store& s) {
    return s.save_folder.empty() ? std::filesystem::path() : s.save_folder / "profile.txt";
}

std::string text_locked(const Store& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string t = "qel-profile 1\n";
    t += "# The save's heroes (docs/save_game.md): name, initials, code, created, last played, pending, passport "
         "block.\n";
    if (!s.last_name.empty()) t += "last\t" + s.last_name + "\n";
    for (const Hero& h : s.rows) {
        t += "hero\t" + h.name + "\t" + h.initials + "\t" + h.code + "\t" + std::to_string(h.created) + "\t" +
             std::to_string(h.last_played) + "\t" + (h.pending ? "1" : "0") + "\t";
        if (h.block.empty()) t += "-";
        for (std::uint8_t b : h.block) {
            t += digits[b >> 4];
            t += digits[b & 15];
        }
        t += "\n";
    }
    for (const std::string& key : s.retired) t += "retired\t" + key + "\n";
    if (!s.kept.empty()) {
        t += "# Lines that could not be read, kept as they were:\n";
        for (const std::string& line : s.kept) t += line + "\n";
    }
    return t;
}

// A failed save leaves the previous file as it was and says so; the store
// goes on in memory, marked unsaved, and the next change (or the same block
// noted again) writes everything.
void write_locked(Store& s) {
    g_changes.fetch_add(1);
    const std::filesystem::path path = file_locked(s);
    if (path.empty() || s.held) return;
    std::error_code ignored;
    std::filesystem::create_directories(s.save_folder, ignored);
    const std::string text = text_locked(s);
    try {
        if (s.set_aside) {
            const std::filesystem::path aside = path.string() + ".damaged-" + std::to_string(now_locked(s));
            std::error_code moved;
            std::filesystem::rename(path, aside, moved);
            if (moved && std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
                throw std::runtime_error("cannot move it aside to " + aside.string() + ": " + moved.message());
            s.set_aside = false;
        }
        write_file_durably(path, text.data(), text.size());
        s.unsaved = false;
    } catch (const std::exception& e) {
        if (!s.unsaved)
            std::fprintf(stderr, "Profiles: cannot save %s: %s; the heroes stay in memory until a save succeeds\n",
                         path.string().c_str(), e.what());
        s.unsaved = true;
        s.failed_at = now_locked(s);
    }
}

bool is_number(const std::string& text) {
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t number(const std::string& text) {
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + std::uint64_t(c - '0');
    }
    return v;
}

// The block of a hero line; `readable` false when the field holds something
// that is no block.
std::vector<std::uint8_t> block_of(const std::string& field, bool& readable) {
    readable = true;
    if (field.empty() || field == "-") return {};
    readable = false;
    if (field.size() % 2 != 0) return {};
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < field.size(); i += 2) {
        const int hi = nibble(field[i]), lo = nibble(field[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(std::uint8_t(hi << 4 | lo));
    }
    if (!valid_block(out)) return {};
    readable = true;
    return out;
}

// One record of profile.txt as read, before the store takes it.
struct Record {
    enum class Kind { skip, retired, last, hero, bad } kind = Kind::skip;
    std::string value;        // the retired key or the last name
    Hero hero;
    std::string problem;      // why the line is not read, or read only in part
};

// Reads one record; nothing of the store is looked at.
Record parse_record(const std::string& line) {
    Record r;
    if (line.empty() || line[0] == '#' || line == "qel-profile 1") return r;
    std::vector<std::string> f;
    std::string field;
    for (char c : line) {
        if (c == '\t') {
            f.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    f.push_back(std::move(field));
    if (f[0] == "retired" && f.size() >= 2) {
        r.kind = Record::Kind::retired;
        r.value = f[1];
        if (f[1].size() != 7 || f[1][3] != ' ') r.problem = "not a passport key";
    } else if (f[0] == "last" && f.size() >= 2) {
        r.kind = Record::Kind::last;
        r.value = f[1];
        if (!name_error(f[1]).empty() || normalize_name(f[1]) != f[1]) r.problem = "not a hero's name";
    } else if (f[0] == "hero") {
        r.kind = Record::Kind::bad;
        if (f.size() < 8) {
            r.problem = "a hero line with " + std::to_string(f.size()) + " fields; it needs 8";
            return r;
        }
        // Time stamps, mark and block that cannot be read leave the hero
        // playable without them, and the line is kept as well.
        Hero& h = r.hero;
        h.name = f[1];
        h.initials = f[2];
        h.code = f[3];
        if (!is_number(f[4]) || !is_number(f[5])) r.problem = "the hero's time stamps are not numbers";
        h.created = number(f[4]);
        h.last_played = number(f[5]);
        if (f[6] != "0" && f[6] != "1") r.problem = "the hero's pending mark is neither 0 nor 1";
        bool readable = true;
        h.block = block_of(f[7], readable);
        if (!readable) r.problem = "the hero's passport block is damaged; the hero plays without it";
        h.pending = f[6] == "1" && !h.block.empty();
        if (const std::string error = name_error(h.name); !error.empty()) {
            r.problem = "the hero's name: " + error;
            return r;
        }
        if (initials_of(h.name) != h.initials || h.code.size() != 3) {
            r.problem = "the hero's initials or passport code do not fit the name";
            return r;
        }
        r.kind = Record::Kind::hero;
    } else {
        r.kind = Record::Kind::bad;
        r.problem = "not a line of a hero profile";
    }
    return r;
}

bool clean(const Record& r) { return r.problem.empty(); }

// Takes one record; the reason it cannot (or takes it only in part), or the
// empty text.
std::string take_record_locked(Store& s, Record r) {
    switch (r.kind) {
    case Record::Kind::skip: return {};
    case Record::Kind::bad: return r.problem;
    // Keys and last names are taken as they are written; their checks only
    // tell a damaged line end.
    case Record::Kind::retired: s.retired.insert(r.value); return {};
    case Record::Kind::last: s.last_name = r.value; return {};
    case Record::Kind::hero: break;
    }
    if (named_locked(s, r.hero.name) != nullptr) return "a second hero of the same name";
    if (key_taken_locked(s, r.hero.initials, r.hero.code)) return "the hero's passport key is taken";
    s.rows.push_back(std::move(r.hero));
    return r.problem;
}

// The records of one line of profile.txt. A damaged line end (a TAB, a space,
// any other byte, or nothing in place of the LF) joins two records into one
// line: each keyword that starts a record splits the line again, so the
// second hero is not taken for extra fields of the first. A record that a
// split (or the file's end) cut off reads without its last byte when only
// then it reads cleanly: that byte was the damaged line end.
std::vector<std::pair<std::string, Record>> records_of(std::string line, bool ends_file) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    std::vector<std::size_t> starts{0};
    for (std::size_t at = 1; at < line.size(); ++at)
        for (const char* keyword : {"hero\t", "last\t", "retired\t"})
            if (line.compare(at, std::strlen(keyword), keyword) == 0) starts.push_back(at);
    std::vector<std::pair<std::string, Record>> out;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const bool last_piece = i + 1 == starts.size();
        std::string piece = line.substr(starts[i], (last_piece ? line.size() : starts[i + 1]) - starts[i]);
        Record r = parse_record(piece);
        if (!clean(r) && piece.size() > 1 && (!last_piece || ends_file)) {
            std::string shorter = piece.substr(0, piece.size() - 1);
            Record cut = parse_record(shorter);
            if (clean(cut)) {
                piece = std::move(shorter);
                r = std::move(cut);
            }
        }
        out.emplace_back(std::move(piece), std::move(r));
    }
    return out;
}

}  // namespace

ProfileTally tally_profile(const std::string& text) {
    ProfileTally tally;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        for (const auto& [piece, record] : records_of(text.substr(at, end - at), end == text.size())) {
            if (record.kind == Record::Kind::hero) {
                ++tally.heroes;
                tally.named.emplace_back(record.hero.name, key_of(record.hero.initials, record.hero.code));
            }
            if (record.kind == Record::Kind::bad) ++tally.unreadable;
            if (record.kind == Record::Kind::retired) tally.retired.push_back(record.value);
        }
        at = end + 1;
    }
    return tally;
}

std::string initials_of(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < 3; ++i) out += i < name.size() && name[i] != ' ' ? name[i] : '_';
    return out;
}

std::string online_code(const std::string& name) {
    const auto reserved = reserved_codes();
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    char code[8];
    for (int i = 0; i < 100; ++i, ++h) {
        std::snprintf(code, sizeof code, "9%02u", unsigned(h % 100u));
        if (reserved->count(code) == 0) return code;
    }
    return "990";
}

bool valid_block(const std::vector<std::uint8_t>& block) {
    return block.size() == 512 && block[0] == 0x20 && block[1] == 0x01;
}

void open(const std::filesystem::path& folder) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.save_folder = folder;
    s.rows.clear();
    s.last_name.clear();
    s.retired.clear();
    s.kept.clear();
    s.set_aside = false;
    s.unsaved = false;
    g_changes.fetch_add(1);
    const std::filesystem::path path = file_locked(s);
    if (path.empty()) return;
    FileRead read = read_bounded_file(path, kProfileFileLimit);
    if (read.fault != FileReadFault::none && !(read.fault == FileReadFault::cannot_open && read.error == ENOENT)) {
        // Not read, so not rewritten over: the next save first moves it aside.
        s.set_aside = true;
        std::fprintf(stderr, "Profiles: %s; it is moved aside to %s.damaged-<time> before the heroes are saved\n",
                     file_read_fault_text(read, path, kProfileFileLimit).c_str(), path.string().c_str());
        return;
    }
    const std::string text(read.bytes.begin(), read.bytes.end());
    std::uint64_t number = 1;
    for (std::size_t at = 0; at < text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        for (auto& [piece, record] : records_of(text.substr(at, end - at), end == text.size())) {
            const std::string problem = take_record_locked(s, std::move(record));
            if (problem.empty()) continue;
            s.kept.push_back(piece);
            std::fprintf(stderr, "Profiles: line %llu of %s cannot be read (%s); it is kept in the file as it was\n",
                         static_cast<unsigned long long>(number), path.string().c_str(), problem.c_str());
        }
        at = end + 1;
    }
    if (!s.last_name.empty() && named_locked(s, s.last_name) == nullptr) s.last_name.clear();
}

std::filesystem::path folder() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.save_folder;
}

bool has_save() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return !s.rows.empty();
}

std::vector<Hero> heroes() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<Hero> out = s.rows;
    std::stable_sort(out.begin(), out.end(), [](const Hero& a, const Hero& b) { return a.last_played > b.last_played; });
    return out;
}

std::optional<Hero> find(const std::string& name) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const Hero* h = named_locked(s, normalize_name(name))) return *h;
    return std::nullopt;
}

std::optional<Hero> last() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.rows.empty()) return std::nullopt;
    if (const Hero* h = named_locked(s, s.last_name)) return *h;
    const Hero* best = &s.rows.front();
    for (const Hero& h : s.rows)
        if (h.last_played > best->last_played) best = &h;
    return *best;
}

CreateResult create(const std::string& name) {
    const std::string n = normalize_name(name);
    CreateResult result;
    result.error = name_error(n);
    if (!result.error.empty()) return result;
    // Taken before the store's lock: no two locks are held at once.
    const auto reserved = reserved_codes();
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (named_locked(s, n) != nullptr) {
        result.error = "There is already a hero called " + n + ".";
        return result;
    }
    Hero h;
    h.name = n;
    h.initials = initials_of(n);
    h.created = h.last_played = now_locked(s);
    std::mt19937 twister(random_locked(s) ^ std::uint32_t(h.created));
    char code[8];
    auto free_code = [&](unsigned value) {
        std::snprintf(code, sizeof code, "%03u", value);
        return reserved->count(code) == 0 && !key_taken_locked(s, h.initials, code);
    };
    for (int i = 0; i < 4000 && h.code.empty(); ++i)
        if (free_code(unsigned(twister() % 900u))) h.code = code;
    for (unsigned v = 0; v < 900 && h.code.empty(); ++v)
        if (free_code(v)) h.code = code;
    if (h.code.empty()) {
        result.error = "No passport is left for names starting " + n.substr(0, 3) + ".";
        return result;
    }
    s.rows.push_back(h);
    if (s.last_name.empty()) s.last_name = n;
    write_locked(s);
    result.ok = true;
    result.hero = std::move(h);
    return result;
}

bool remove(const std::string& name) {
    const std::string n = normalize_name(name);
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = std::find_if(s.rows.begin(), s.rows.end(), [&](const Hero& h) { return h.name == n; });
    if (it == s.rows.end()) return false;
    s.retired.insert(key_of(it->initials, it->code));
    s.rows.erase(it);
    if (s.last_name == n) {
        s.last_name.clear();
        std::uint64_t best = 0;
        for (const Hero& h : s.rows)
            if (s.last_name.empty() || h.last_played >= best) {
                best = h.last_played;
                s.last_name = h.name;
            }
    }
    write_locked(s);
    return true;
}

void touch(const std::string& name, bool make_last) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    Hero* hero = named_locked(s, name);
    if (hero == nullptr) return;
    std::uint64_t others = 0;
    for (const Hero& h : s.rows)
        if (&h != hero) others = std::max(others, h.last_played);
    hero->last_played = std::max({others + 1, now_locked(s), hero->last_played});
    if (make_last) s.last_name = name;
    write_locked(s);
}

void note_block(const std::string& name, const std::vector<std::uint8_t>& block, bool pending) {
    if (!valid_block(block)) return;
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    Hero* hero = named_locked(s, name);
    if (hero == nullptr || (hero->block == block && hero->pending == pending && !s.unsaved)) return;
    hero->block = block;
    hero->pending = pending;
    write_locked(s);
}

void wipe() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.rows.clear();
    s.last_name.clear();
    s.retired.clear();
    s.kept.clear();
    write_locked(s);
}

bool save_pending() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.unsaved || s.held) return !s.unsaved;
    if (now_locked(s) < s.failed_at + kRetrySeconds) return false;
    write_locked(s);
    return !s.unsaved;
}

bool save_now() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.unsaved && !s.held) write_locked(s);
    return !s.unsaved;
}

void hold_writes(bool hold) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.held = hold;
}

std::uint64_t generation() { return g_changes.load(); }

void set_shown_name(int slot, const std::string& name) {
    if (slot < 0 || slot > 3) return;
    std::lock_guard<std::mutex> lock(g_shown_mutex);
    g_shown[std::size_t(slot)] = name;
}

std::string shown_name(int slot) {
    if (slot < 0 || slot > 3) return {};
    std::lock_guard<std::mutex> lock(g_shown_mutex);
    return g_shown[std::size_t(slot)];
}

void set_store_sources(StoreSources sources) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sources = std::move(sources);
}

}  // namespace qel::profile
