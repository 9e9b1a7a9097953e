// The keys of a LAN room's members: at its join a member and the host agree
// on a key only the two of them hold (X25519: each side keeps its private
// half, only the public halves cross the LAN, so a machine that reads every
// datagram still cannot work the key out), and every datagram between them
// from then on carries a tag made with it (HMAC-SHA-256 of the datagram,
// its first 16 bytes). A datagram whose tag does not check came from
// neither of them: a leave, a roster or a packet under the host's or the
// member's address is then nobody's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qel::net {

using LanPublicKey = std::array<std::uint8_t, 32>;
using LanMemberKey = std::array<std::uint8_t, 32>;
using LanTag = std::array<std::uint8_t, 16>;

constexpr std::size_t kLanPublicKeySize = 32;
constexpr std::size_t kLanTagSize = 16;

// What both sides of one join know and bind the key to: the room, the seat
// and the number the host drew for the join's accept.
struct LanJoinContext {
    std::string room_id;
    std::uint32_t player = 0;
    std::uint32_t answer = 0;
};

// One side's key pair, drawn from the system's random source.
class LanKeyPair {
public:
    // Throws std::runtime_error when the library cannot make one.
    LanKeyPair();
    ~LanKeyPair();
    LanKeyPair(LanKeyPair&&) noexcept;
    LanKeyPair& operator=(LanKeyPair&&) noexcept;

    const LanPublicKey& public_key() const { return public_key_; }
    // The key this side shares with the holder of `peer` for this join;
    // none when `peer` is no usable public key (one that gives no secret).
    std::optional<LanMemberKey> agree(const LanPublicKey& peer, const LanJoinContext& join) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
    LanPublicKey public_key_{};
};

// The tag of `size` bytes under `key`.
LanTag lan_tag(const LanMemberKey& key, const std::uint8_t* data, std::size_t size);
// Whether `tag` is the tag of the bytes (compared in constant time).
bool lan_tag_matches(const LanMemberKey& key, const std::uint8_t* data, std::size_t size, const std::uint8_t* tag);

}  // namespace qel::net
