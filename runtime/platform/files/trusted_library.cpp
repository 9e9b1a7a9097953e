/*
 * Judges a library by one stat of its path: file type, then owner, then write bits. The first test
 * that fails supplies the reason.
 */
#include "runtime/platform/files/trusted_library.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qel {
namespace {

// Returns false in every case, so a failed test can return it directly.
bool refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool library_trusted(const std::filesystem::path& path, std::uint32_t owner_uid, std::string* why) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return refuse(why, "the file cannot be examined; it is not loaded");
    if (!S_ISREG(st.st_mode)) return refuse(why, "the file is not a regular file; it is not loaded");
    if (st.st_uid != 0 && st.st_uid != owner_uid)
        return refuse(why, "the file belongs to another user; only libraries owned by root or by you are loaded");
    // Mode 0755 passes; 0775 fails on the group bit, even when root owns the file.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(why,
                      "the file may be changed by other users (group or others can write it); it is not loaded");
    return true;
}

bool library_trusted(const std::filesystem::path& path, std::string* why) {
    return library_trusted(path, std::uint32_t(::geteuid()), why);
}

}  // namespace qel
