// On-disk shader cache: private folder, checked files, durable writes.
#include "runtime/gpu/device/shaders/shader_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::gpu {

namespace {

// Bytes 0 to 7 of every cache file. load() turns away a file that starts with anything else.
constexpr char kMagic[8] = {'Q', 'E', 'L', 'S', 'H', 'D', '1', '\n'};

// Writes `v` least significant byte first whatever the host's byte order: 0x0102 becomes 02 01 and
// six zero bytes. `p` needs room for 8 bytes.
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Reads from the last byte down, so the first one ends up lowest: 02 01 and six zeros give 0x0102
// again, undoing put64().
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// A cache file name is one plain path component.
void check_name(const std::string& name) {
    // The name is joined to the cache folder, so a slash or a dot name would lead out of it, and
    // an embedded NUL would cut the name short in c_str().
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw std::invalid_argument("shader cache file name '" + name + "' is not a plain file name");
}

// True only once `size` bytes have arrived. A short read continues where it stopped, an
// interrupted one is retried, and an early end of file counts as failure.
bool read_all(int fd, std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool make_private(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat, not stat: a symbolic link at `folder` is seen as a link and fails the directory test
    // below, even when it points to a folder of this user.
    if (::lstat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // An existing folder may be open to others: 0755 & 077 leaves 055, so the mode is narrowed to
    // 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

ShaderCacheEnvironment read_shader_cache_environment() {
    ShaderCacheEnvironment env;
    if (const char* v = qel::start_value("XDG_CACHE_HOME")) env.xdg_cache_home = v;
    if (const char* v = qel::start_value("HOME")) env.home = v;
    return env;
}

std::optional<std::filesystem::path> shader_cache_folder(const ShaderCacheEnvironment& env) {
    // A relative value is passed over, not resolved against the working directory, and the choice
    // falls to the home folder.
    if (!env.xdg_cache_home.empty() && env.xdg_cache_home[0] == '/')
        return std::filesystem::path(env.xdg_cache_home) / "TolvaneAK" / "shaders";
    if (!env.home.empty() && env.home[0] == '/')
        return std::filesystem::path(env.home) / ".cache" / "TolvaneAK" / "shaders";
    return std::nullopt;
}

std::filesystem::path data_cache_folder(const std::string& data_root, const char* part,
                                        const ShaderCacheEnvironment& env) {
    // Only composes a path and creates nothing. The empty path returned when no folder is known is
    // one that prepare_private_folder() refuses.
    if (!data_root.empty()) return std::filesystem::path(data_root) / "cache" / part;
    const std::optional<std::filesystem::path> own = shader_cache_folder(env);
    return own ? *own / part : std::filesystem::path();
}

bool prepare_private_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    const std::filesystem::path parent = folder.parent_path();
    std::error_code ec;
    // Recursion stops at the first parent that is already a directory, whose mode and owner are
    // left as they are.
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
        // Missing parents are made private too, as the cache's own base is.
        if (!prepare_private_folder(parent)) return false;
    }
    return make_private(folder);
}

ShaderCache::ShaderCache(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

// A folder that cannot be prepared is dropped here. The constructor itself takes a folder as
// given, without creating or checking it.
ShaderCache ShaderCache::from_environment(const ShaderCacheEnvironment& env) {
    auto folder = shader_cache_folder(env);
    if (folder && !prepare_private_folder(*folder)) folder.reset();
    return ShaderCache(folder);
}

std::optional<std::vector<std::uint8_t>> ShaderCache::load(const std::string& file_name, std::uint64_t key,
                                                           std::uint64_t options) const {
    check_name(file_name);
    if (!folder_) return std::nullopt;
    const int dir = ::open(folder_->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return std::nullopt;
    // Opened relative to the folder's descriptor, so the file comes from the very folder opened
    // above even if its path is renamed meanwhile.
    const int fd = ::openat(dir, file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> result;
    struct stat st {};
    std::uint8_t header[kShaderHeaderBytes];
    // The order matters: the size limits come before the reads and the allocation, and the header
    // is filled before its fields are compared. The recorded code size must account for the whole
    // file, so a 1040-byte file has to say 1000.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > kShaderHeaderBytes &&
        std::uint64_t(st.st_size) <= kShaderHeaderBytes + kMaxShaderBytes && read_all(fd, header, sizeof header) &&
        std::memcmp(header, kMagic, 8) == 0 && get64(header + 8) == key && get64(header + 16) == options &&
        get64(header + 24) == std::uint64_t(st.st_size) - kShaderHeaderBytes) {
        std::vector<std::uint8_t> code(std::size_t(get64(header + 24)));
        if (read_all(fd, code.data(), code.size()) &&
            fnv1a64(kShaderKeySeed, code.data(), code.size()) == get64(header + 32))
            result = std::move(code);
    }
    ::close(fd);
    return result;
}

bool ShaderCache::store(const std::string& file_name, std::uint64_t key, std::uint64_t options,
                        const std::vector<std::uint8_t>& code) const {
    check_name(file_name);
    // Empty code is refused because load() takes only files longer than their header.
    if (!folder_ || code.empty() || code.size() > kMaxShaderBytes) return false;
    // Layout: magic at 0, key at 8, options digest at 16, code size at 24, code digest at 32,
    // which makes 40 bytes. load() reads the same offsets, so both change together.
    std::uint8_t header[kShaderHeaderBytes];
    std::memcpy(header, kMagic, 8);
    put64(header + 8, key);
    put64(header + 16, options);
    put64(header + 24, code.size());
    put64(header + 32, fnv1a64(kShaderKeySeed, code.data(), code.size()));
    DurableFileOptions o;
    o.refuse_folder_link = true;
    o.mode = 0600;
    try {
        write_file_durably(*folder_ / file_name, o, [&](DurableSink& sink) {
            sink.write(header, sizeof header);
            sink.write(code.data(), code.size());
        });
    } catch (const std::exception&) {
        // An unwritable cache only means compiling again next time.
        return false;
    }
    return true;
}

}  // namespace qel::gpu
