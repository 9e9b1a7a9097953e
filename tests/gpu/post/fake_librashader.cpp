// A stand-in for the shader-preset runtime's library: reports the ABI and
// API versions that QEL_FAKE_RUNTIME_ABI and QEL_FAKE_RUNTIME_API name
// (2 and 4 by default), and refuses every preset with its own message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t version(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : fallback;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint64_t libra_instance_abi_version() {
    return version("QEL_FAKE_RUNTIME_ABI", 2);
}
__attribute__((visibility("default"))) std::uint64_t libra_instance_api_version() {
    return version("QEL_FAKE_RUNTIME_API", 4);
}
__attribute__((visibility("default"))) void* libra_preset_create_with_options(const char*, void*, const void*,
                                                                              void** out) {
    *out = nullptr;
    return new std::string("the stand-in runtime has no presets");
}
__attribute__((visibility("default"))) std::int32_t libra_error_write(void* error, char** out) {
    const auto* s = static_cast<std::string*>(error);
    *out = static_cast<char*>(std::malloc(s->size() + 1));
    std::memcpy(*out, s->c_str(), s->size() + 1);
    return 0;
}
__attribute__((visibility("default"))) std::int32_t libra_error_free_string(char** text) {
    std::free(*text);
    *text = nullptr;
    return 0;
}
__attribute__((visibility("default"))) std::int32_t libra_error_free(void** error) {
    delete static_cast<std::string*>(*error);
    *error = nullptr;
    return 0;
}
}
