// Environment writes that leave concurrent readers whole.
#include "runtime/platform/process/shared_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace qel {

bool set_shared_environment(const std::string& name, const std::string& value) {
    // process-wide: the process environment is the process's
    static std::mutex publishing;
    static std::vector<char**> published;  // never freed: a reader may still walk one
    std::lock_guard lock(publishing);
    if (std::getenv(name.c_str()) != nullptr) return ::setenv(name.c_str(), value.c_str(), 1) == 0;
    std::size_t n = 0;
    while (environ[n] != nullptr) ++n;
    char** grown = static_cast<char**>(std::malloc((n + 2) * sizeof(char*)));
    const std::string entry = name + "=" + value;
    char* text = static_cast<char*>(std::malloc(entry.size() + 1));
    if (grown == nullptr || text == nullptr) {
        std::free(grown);
        std::free(text);
        return false;
    }
    std::memcpy(text, entry.c_str(), entry.size() + 1);
    std::memcpy(grown, environ, n * sizeof(char*));
    grown[n] = text;
    grown[n + 1] = nullptr;
    published.push_back(grown);
    __atomic_store_n(&environ, grown, __ATOMIC_RELEASE);
    return true;
}

}  // namespace qel
