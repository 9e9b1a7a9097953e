// X25519 key agreement, the key of one join (HKDF over SHA-256: the shared
// secret extracted under a fixed salt, expanded over the join's room, seat
// and drawn number) and the datagram tags, by OpenSSL's libcrypto.
#include "runtime/net/lan/member_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace qel::net {

namespace {

// Both ends must use the same salt or their keys will differ. The terminating zero is left out
// where it is used.
constexpr char kSalt[] = "QEL4 LAN member key";

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// Throws if the library fails, so no caller can go on with an unfilled or short result as a key or
// tag.
std::array<std::uint8_t, 32> hmac_sha256(const std::uint8_t* key, std::size_t key_size, const std::uint8_t* data,
                                         std::size_t size) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key, static_cast<int>(key_size), data, size, out.data(), &length) || length != 32)
        throw std::runtime_error("HMAC-SHA-256 failed");
    return out;
}

}  // namespace

// Holds the private half of the pair and frees it through `PkeyFree`.
struct LanKeyPair::Key {
    Pkey pkey;
};

LanKeyPair::LanKeyPair() : key_(std::make_unique<Key>()) {
    Ctx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1 || !made)
        throw std::runtime_error("no X25519 key pair could be made");
    // Ownership is taken before the next call that can throw, so the key is freed if its public
    // half cannot be read.
    key_->pkey.reset(made);
    std::size_t size = public_key_.size();
    if (EVP_PKEY_get_raw_public_key(made, public_key_.data(), &size) != 1 || size != public_key_.size())
        throw std::runtime_error("the X25519 public key could not be read");
}

// The destructor and the moves are defined here, where `Key` is a complete type, as `unique_ptr`
// needs to delete it.
LanKeyPair::~LanKeyPair() = default;
LanKeyPair::LanKeyPair(LanKeyPair&&) noexcept = default;
LanKeyPair& LanKeyPair::operator=(LanKeyPair&&) noexcept = default;

// Both sides reach the same key only if each has the other's public key and the same room, seat
// and drawn number. The result is empty for a moved-from pair, a key the library will not load or
// a failed derivation.
std::optional<LanMemberKey> LanKeyPair::agree(const LanPublicKey& peer, const LanJoinContext& join) const {
    if (!key_ || !key_->pkey) return std::nullopt;
    Pkey other(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
    if (!other) return std::nullopt;
    Ctx ctx(EVP_PKEY_CTX_new(key_->pkey.get(), nullptr));
    std::array<std::uint8_t, 32> shared{};
    std::size_t size = shared.size();
    // The library refuses a public key of small order (the secret would be
    // all zeros, known to anyone).
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &size) != 1 || size != shared.size())
        return std::nullopt;
    const auto prk = hmac_sha256(reinterpret_cast<const std::uint8_t*>(kSalt), sizeof kSalt - 1, shared.data(),
                                 shared.size());
    // The raw secret is not needed after the extraction. A plain fill could be dropped as a dead
    // store; this call is not.
    OPENSSL_cleanse(shared.data(), shared.size());
    std::vector<std::uint8_t> info(join.room_id.begin(), join.room_id.end());
    info.push_back(static_cast<std::uint8_t>(join.player));
    // The number is written lowest byte first, whatever the machine's own order: 0x01020304
    // becomes 04 03 02 01. Changing the order or width of any field here changes the key.
    for (int i = 0; i < 4; ++i) info.push_back(static_cast<std::uint8_t>(join.answer >> (8 * i)));
    // HKDF numbers its output blocks from 1. One SHA-256 block is already the 32 bytes wanted, so
    // there is no second.
    info.push_back(1);
    return hmac_sha256(prk.data(), prk.size(), info.data(), info.size());
}

// The tag is the leading part of the full HMAC, cut to the size of `LanTag`.
LanTag lan_tag(const LanMemberKey& key, const std::uint8_t* data, std::size_t size) {
    const auto mac = hmac_sha256(key.data(), key.size(), data, size);
    LanTag tag{};
    std::copy(mac.begin(), mac.begin() + static_cast<std::ptrdiff_t>(tag.size()), tag.begin());
    return tag;
}

// The comparison takes the same time wherever the first difference lies, so timing does not show
// how much of a tag was right. `tag` must point to at least a full tag's bytes; the length is not
// checked here.
bool lan_tag_matches(const LanMemberKey& key, const std::uint8_t* data, std::size_t size, const std::uint8_t* tag) {
    const LanTag expected = lan_tag(key, data, size);
    return CRYPTO_memcmp(expected.data(), tag, expected.size()) == 0;
}

}  // namespace qel::net
