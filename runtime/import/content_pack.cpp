// Content data packs: the manifest parser, the resolution of entry paths
// inside the pack folder and the verified reading of every entry.
#include "runtime/import/content_pack.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "runtime/import/digest.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel::mods {
namespace {

namespace fs = std::filesystem;

// Loads a content pack all or nothing. DataPack::load finds the manifest, sums up declared lengths
// in a first pass, then gives each entry line to a ManifestReader, which checks the fields,
// resolves the path inside the pack folder and reads the file against its length and SHA-256. The
// helpers refuse by throwing through `fail`, whose text continues the words "data pack "; load
// catches it, empties the pack and returns false. Results gather in the reader and move into the
// pack only after the last line has passed.
[[noreturn]] void fail(const std::string& reason) { throw std::runtime_error(reason); }

// True when `base`'s elements are a leading part of `p`'s (equal paths count).
bool within(const fs::path& p, const fs::path& base) {
    // Whole elements are compared, so /packs/ab does not count as inside /packs/a, which a text
    // prefix test would allow.
    auto pi = p.begin();
    for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
        if (bi->empty() && std::next(bi) == base.end()) break;  // a trailing separator
        if (pi == p.end() || *pi != *bi) return false;
    }
    return true;
}

// Takes digits only: no sign, space or hexadecimal, though leading zeros pass. `what` names the
// field in the error.
std::uint64_t parse_decimal(const std::string& text, std::uint64_t limit, const char* what) {
    if (text.empty()) fail(std::string("has an invalid ") + what);
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') fail(std::string("has an invalid ") + what);
        // The limit must be at least 9, or limit - digit wraps. The test runs before the
        // multiplication, so value never overflows: with limit 4294967295 and value 429496729,
        // digit 5 passes and digit 6 is refused, since (limit - 6) / 10 is 429496728.
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // A value beyond 64 bits is out of range like any value above the limit.
        if (value > (limit - digit) / 10) fail(std::string("has an out-of-range ") + what);
        value = value * 10 + digit;
    }
    return value;
}

bool valid_name(const std::string& text) {
    if (text.empty() || text.size() > 128) return false;
    for (unsigned char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Capitals are refused because the digest is later compared as lower-case text.
bool valid_sha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Gives the canonical path of a regular file inside `folder`, which must itself be canonical for
// the final `within` test to hold. The checks go from text to disk: the spelling first, then each
// element on the way, then the resolved result.
fs::path resolve_pack_file(const fs::path& folder, const std::string& relative) {
    const bool drive = relative.size() >= 3 && std::isalpha(static_cast<unsigned char>(relative[0])) &&
                       relative[1] == ':' && (relative[2] == '/' || relative[2] == '\\');
    const bool network = relative.size() >= 2 && (relative[0] == '/' || relative[0] == '\\') &&
                         (relative[1] == '/' || relative[1] == '\\');
    if (relative.empty() || drive || network || relative.find('\\') != std::string::npos)
        fail("contains an invalid path");
    // An absolute path leaves the pack; it is refused without looking at it.
    if (relative[0] == '/') fail("path escapes its pack directory");

    fs::path running = folder;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string element = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty element comes from "a//b" or a trailing slash. With ".." refused here, each
        // step goes down from the folder.
        if (element.empty() || element == "." || element == "..") fail("contains a non-canonical path");
        running /= element;
        std::error_code ec;
        // symlink_status does not follow the last element, so a link is seen as a link, even one
        // that points back into the pack.
        const fs::file_status st = fs::symlink_status(running, ec);
        if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::symlink)
            fail("path is missing or contains a symbolic link");
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(running, ec);
    if (ec || !within(resolved, folder)) fail("path escapes its pack directory");
    if (!fs::is_regular_file(fs::symlink_status(resolved, ec)) || ec) fail("entry is not a regular file");
    return resolved;
}

// The file's identity, so one file reached under two names is found.
std::pair<std::uint64_t, std::uint64_t> file_identity(const fs::path& file) {
    // Hard links share device and inode number. Both are compared, as inode numbers repeat between
    // file systems.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) fail("entry cannot be read");
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::vector<std::uint8_t> read_verified_file(const fs::path& file, std::uint64_t length, const std::string& sha256) {
    // Opened without following a link that took the file's place after
    // resolution; only a regular file of the stated length is read.
    FileRead read = read_bounded_file(file, std::min(length, kDataPackEntryLimit), true);
    // If the size equals the stated length, it is the entry limit that was exceeded; otherwise the
    // manifest's length is wrong.
    if (read.fault == FileReadFault::too_large)
        fail(read.size != length ? "entry has the wrong byte length" : "entry exceeds the 512 MiB limit");
    if (read.fault != FileReadFault::none) fail("entry cannot be read");
    // A file shorter than stated fits the bound and is caught only here.
    if (read.bytes.size() != length) fail("entry has the wrong byte length");
    import::Sha256 digest;
    digest.update(read.bytes.data(), read.bytes.size());
    if (digest.hex() != sha256) fail("entry SHA-256 does not match");
    // bytes is a member of read, which return would copy without std::move.
    return std::move(read.bytes);
}

// There is no quoting, so a path with a space becomes two fields and the line is refused for
// trailing fields.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (in >> field) fields.push_back(field);
    return fields;
}

// Entries stay in memory while the pack is loaded, so the lengths the
// manifest declares are added up before any entry is read: twelve sparse
// files of the entry limit would otherwise take 6 GiB.
void check_declared_total(const std::string& manifest) {
    std::istringstream in(manifest);
    std::uint64_t declared = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = split_fields(line);
        const std::string* length = nullptr;
        if (!f.empty() && f[0] == "texture" && f.size() >= 9) length = &f[6];
        if (!f.empty() && f[0] == "data" && f.size() >= 5) length = &f[2];
        // At most 12 digits reach std::stoull, so it cannot overflow.
        if (length == nullptr || length->empty() || length->size() > 12 ||
            length->find_first_not_of("0123456789") != std::string::npos)
            continue;  // the line's own check refuses it in turn
        // The cap counts an oversized entry as 536870913, so a single one can pass this sum and is
        // left to its own check. Two of them make 1073741826, over the total of 1073741824, and
        // end here.
        declared += std::min<std::uint64_t>(std::stoull(*length), kDataPackEntryLimit + 1);
        if (declared > kDataPackTotalLimit) fail("entries add up to more than the 1 GiB a pack may hold");
    }
}

// Collects the entries of one manifest; use a new reader for each. used_ and named_ last across
// lines, so the same-file and single-name rules hold for the whole manifest and for both entry
// kinds together. After a throw it may hold some entries, and load drops it.
class ManifestReader {
public:
    explicit ManifestReader(fs::path folder) : folder_(std::move(folder)) {}

    void line(const std::vector<std::string>& f, std::uint64_t number) {
        const std::string& kind = f[0];
        if (kind == "texture") {
            texture(f, number);
        } else if (kind == "data") {
            data(f);
        } else if (kind == "name") {
            if (named_ || f.size() < 2 || !valid_name(f[1]))
                fail("manifest has an invalid name at line " + std::to_string(number));
            if (f.size() > 2) fail("name has trailing fields");
            name = f[1];
            named_ = true;
        } else {
            fail("manifest has an unknown entry at line " + std::to_string(number));
        }
    }

    std::string name;
    std::map<std::uint32_t, TextureReplacement> textures;
    std::map<std::string, DataReplacement> data_entries;

private:
    void texture(const std::vector<std::string>& f, std::uint64_t number) {
        if (f.size() < 9) fail("texture entry is incomplete at line " + std::to_string(number));
        if (f.size() > 9) fail("texture entry has trailing fields");
        constexpr std::uint64_t k32 = 0xFFFFFFFFu;
        TextureReplacement t;
        t.id = static_cast<std::uint32_t>(parse_decimal(f[1], k32, "texture id"));
        // Compared as a number, so "7" and "07" are duplicates, and tested before the entry's file
        // is read.
        if (textures.count(t.id)) fail("contains duplicate texture id " + f[1]);
        t.width = static_cast<std::uint32_t>(parse_decimal(f[2], k32, "texture width"));
        t.height = static_cast<std::uint32_t>(parse_decimal(f[3], k32, "texture height"));
        t.format = static_cast<std::uint32_t>(parse_decimal(f[4], k32, "texture format"));
        t.mip_count = static_cast<std::uint32_t>(parse_decimal(f[5], k32, "texture mip count"));
        if (t.width == 0 || t.height == 0 || t.mip_count == 0)
            fail("texture dimensions and mip count must be nonzero");
        file(f[6], f[7], f[8], t.file, t.bytes);
        textures.emplace(t.id, std::move(t));
    }

    void data(const std::vector<std::string>& f) {
        if (f.size() < 5 || !valid_name(f[1])) fail("data entry is incomplete or has an invalid key");
        if (f.size() > 5) fail("data entry has trailing fields");
        if (data_entries.count(f[1])) fail("contains duplicate data key " + f[1]);
        DataReplacement d;
        d.key = f[1];
        file(f[2], f[3], f[4], d.file, d.bytes);
        // The map's pair builds its key from d.key before its value takes over d, so the key is
        // still intact.
        data_entries.emplace(d.key, std::move(d));
    }

    // The digest, path, same-file and read checks shared by both entry kinds.
    void file(const std::string& length_text, const std::string& sha256, const std::string& path, fs::path& out,
              std::vector<std::uint8_t>& bytes) {
        if (!valid_sha256(sha256)) fail("has an invalid SHA-256");
        out = resolve_pack_file(folder_, path);
        // The set spans textures and data, so a file may serve one entry only.
        if (!used_.insert(file_identity(out)).second) fail("uses the same file twice");
        const std::uint64_t length = parse_decimal(length_text, ~std::uint64_t{0}, "entry byte length");
        bytes = read_verified_file(out, length, sha256);
    }

    fs::path folder_;
    bool named_ = false;
    std::set<std::pair<std::uint64_t, std::uint64_t>> used_;
};

}  // namespace

bool DataPack::load(const fs::path& where, std::string& error) {
    // The old contents go first, so a failed load leaves an empty pack, not the previous one.
    clear();
    try {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(where, ec))) fail("selected path must not be a symbolic link");
        const fs::path manifest = fs::is_directory(where, ec) ? where / kDataPackManifestName : where;
        if (!fs::is_regular_file(fs::status(manifest, ec))) fail("manifest is not a regular file");
        if (fs::is_symlink(fs::symlink_status(manifest, ec))) fail("manifest must not be a symbolic link");

        // absolute comes first because a bare "manifest.qelmod" has an empty parent path. Links
        // above the pack folder are resolved here and thus allowed.
        fs::path folder = fs::weakly_canonical(fs::absolute(manifest, ec).parent_path(), ec);
        if (ec) fail("directory cannot be resolved");
        const fs::path resolved_manifest = fs::weakly_canonical(fs::absolute(manifest), ec);
        if (ec || !within(resolved_manifest, folder)) fail("manifest escapes its directory");

        FileRead manifest_read = read_bounded_file(resolved_manifest, kDataPackManifestLimit);
        if (manifest_read.fault == FileReadFault::too_large) fail("manifest is larger than 16 MiB");
        if (manifest_read.fault != FileReadFault::none) fail("manifest cannot be opened");
        const std::string manifest_text(manifest_read.bytes.begin(), manifest_read.bytes.end());
        check_declared_total(manifest_text);
        std::istringstream in(manifest_text);
        std::string text;
        if (!std::getline(in, text)) fail("has an unknown or missing format header");
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text != kDataPackHeader) fail("has an unknown or missing format header");

        ManifestReader reader(folder);
        for (std::uint64_t number = 2; std::getline(in, text); ++number) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (text.empty() || text[0] == '#') continue;
            const std::vector<std::string> fields = split_fields(text);
            if (fields.empty()) continue;  // white space only
            reader.line(fields, number);
        }
        if (in.bad()) fail("manifest cannot be opened");
        if (reader.textures.empty() && reader.data_entries.empty()) fail("contains no entries");

        // Without a name line the folder's name serves; valid_name refuses an empty one, so empty
        // means not given.
        name_ = reader.name.empty() ? folder.filename().string() : reader.name;
        manifest_ = resolved_manifest;
        textures_ = std::move(reader.textures);
        data_ = std::move(reader.data_entries);
        error.clear();
        return true;
    } catch (const std::exception& e) {
        clear();
        // Building the text may itself run out of memory; that is swallowed so that load still
        // returns false without throwing.
        try {
            error = std::string("data pack ") + e.what();
        } catch (...) {
        }
        return false;
    }
}

void DataPack::clear() noexcept {
    name_.clear();
    manifest_.clear();
    textures_.clear();
    data_.clear();
}

// The pointer leads into the map and stays valid until the next load or clear, or the pack's end.
const TextureReplacement* DataPack::texture(std::uint32_t id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second;
}

const DataReplacement* DataPack::data(const std::string& key) const {
    auto it = data_.find(key);
    return it == data_.end() ? nullptr : &it->second;
}

}  // namespace qel::mods
