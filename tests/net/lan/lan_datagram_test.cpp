// LAN datagrams: the header's layout and refusals, strings, player numbers
// and member ids, and the payload readers' limits.
#include <gtest/gtest.h>

#include "runtime/net/lan/lan_datagram.h"

namespace qel::net {
namespace {

// Wraps the encoder without a key, so these datagrams carry no tag and byte 7 stays 0. Tests that
// need a tag call encode_lan_datagram themselves and pass the key.
Bytes datagram(LanDatagramKind kind, Bytes payload, bool reliable = false, std::uint32_t sequence = 7) {
    return encode_lan_datagram({kind, sequence, reliable, std::move(payload)});
}

TEST(LanDatagram, HeaderLayoutAndRoundTrip) {
    // A sequence with four different bytes shows the byte order: 0x01020304 must appear as 4, 3,
    // 2, 1 in bytes 8 to 11.
    const Bytes empty = datagram(LanDatagramKind::heartbeat, {}, false, 0x01020304);
    ASSERT_EQ(empty.size(), 20u);
    // The bytes are spelled out because a round trip alone would still pass if encoder and decoder
    // changed together. After the four magic bytes come the version (1), the kind (6, heartbeat),
    // the reliable flag, the tag flag, then the sequence, the payload length and the checksum,
    // four bytes each.
    EXPECT_EQ(empty, (Bytes{'Q', 'E', 'L', '4', 1, 6, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0xC5, 0x9D, 0x1C, 0x81}));
    const auto back = decode_lan_datagram(empty);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->payload.empty());
    EXPECT_EQ(back->sequence, 0x01020304u);

    // 61,440 bytes is the largest payload the encoder takes; with the 20-byte header the datagram
    // is 61,460 bytes long.
    Bytes big(61440, 0x5A);
    const Bytes full = datagram(LanDatagramKind::user, big, true);
    EXPECT_EQ(full.size(), 61460u);
    const auto full_back = decode_lan_datagram(full);
    ASSERT_TRUE(full_back);
    EXPECT_TRUE(full_back->reliable);
    EXPECT_EQ(full_back->payload, big);
    // One byte past the limit must give an empty result, not a shortened datagram, so a caller can
    // tell from the empty bytes that there is nothing to send.
    big.push_back(0);
    EXPECT_TRUE(datagram(LanDatagramKind::user, big).empty()) << "61,441 payload bytes encode to nothing";
}

TEST(LanDatagram, RefusesDamagedHeaders) {
    // Reliable with the payload 1 to 5, so the cases below know what they change: byte 6 is 1,
    // byte 12 (the low length byte) is 5, and the payload fills bytes 20 to 24.
    const Bytes good = datagram(LanDatagramKind::user, {1, 2, 3, 4, 5}, true);
    // Changes one byte of a copy and leaves the checksum field as it was encoded.
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    Bytes longer = good;
    longer.push_back(0);
    // Puts the header of a full 61,440-byte payload of zeros in front of 61,441 zeros. The total
    // of 61,461 is one byte over the largest untagged datagram, and the length field disagrees
    // with it by that same byte.
    Bytes over(61461, 0);
    const Bytes over_header = datagram(LanDatagramKind::user, Bytes(61440, 0));
    std::copy(over_header.begin(), over_header.begin() + 20, over.begin());
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Setting byte 7 to 1 announces a 16-byte tag after the payload. This datagram ends with its
    // fifth payload byte, at 25 bytes in all, so there is no room for one and it is refused.
    const Case cases[] = {
        {"19 bytes", Bytes(good.begin(), good.begin() + 19)},
        {"magic", with(3, '5')},
        {"version 2", with(4, 2)},
        {"reserved 1", with(7, 1)},
        {"reliable 2", with(6, 2)},
        {"kind 11", with(5, 11)},
        {"length one more", with(12, 6)},
        {"length one less", with(12, 4)},
        {"a trailing byte", longer},
        {"a payload byte flipped", with(22, 3 ^ 0x40)},
        {"checksum flipped", with(16, good[16] ^ 1)},
        {"over the largest size", over},
    };
    ASSERT_TRUE(decode_lan_datagram(good));
    for (const Case& c : cases) EXPECT_FALSE(decode_lan_datagram(c.bytes)) << c.what;
}

TEST(LanDatagram, StringsPlayersAndIds) {
    Bytes out;
    // The length prefix has two bytes, so a string longer than 65,535 is cut to that length
    // instead of wrapping: 70,000 characters give the prefix FF FF and 65,535 characters after it.
    put_string(out, std::string(70000, 'x'));
    ASSERT_EQ(out.size(), 2u + 65535u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    struct Free {
        std::uint16_t mask;
        std::optional<std::uint32_t> player;
    };
    // Bit n of the mask says that player n is taken, and the lowest clear bit wins: 0b1101 has bit
    // 1 clear, so it gives 1. The last mask has bits 0 to 3 clear but sets bit 4, which stands for
    // no valid player, and such a mask yields nothing instead of player 0.
    const Free frees[] = {{0, 0}, {0b0011, 2}, {0b1101, 1}, {0b1111, std::nullopt}, {0x0010, std::nullopt}};
    for (const Free& f : frees) EXPECT_EQ(first_free_lan_player(f.mask), f.player) << f.mask;
    // Player numbers run from 0 to 3; for a number outside them the id is an empty string, which
    // callers must not take for a member.
    EXPECT_EQ(lan_peer_id("abc", 3), "abc#3");
    EXPECT_EQ(lan_peer_id("abc", 4), "");
    EXPECT_TRUE(valid_lan_player(3));
    EXPECT_FALSE(valid_lan_player(4));
}

TEST(LanPayloads, DiscoveryReply) {
    // The echo field stays empty here, because the echo is not taken from the reply:
    // discovery_reply_payload gets the query's payload as its second argument and appends it only
    // when it is exactly four bytes.
    DiscoveryReply r{"9f2c4e1a07b3d568", "Ana", "build", 2, 4, true, std::nullopt};
    const Bytes query = {1, 2, 3, 4};
    const auto echoed = read_discovery_reply(discovery_reply_payload(r, query));
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->echo, 0x04030201u);
    EXPECT_TRUE(echoed->started);
    EXPECT_EQ(echoed->members, 2u);
    EXPECT_FALSE(read_discovery_reply(discovery_reply_payload(r, {1, 2, 3}))->echo) << "no echo for 3 bytes";
    EXPECT_FALSE(read_discovery_reply(discovery_reply_payload(r, {1, 2, 3, 4, 5}))->echo) << "nor for 5";

    // Without an echo the payload ends with the members, capacity and started bytes. Dropping the
    // last one leaves a reply that says nothing about starting; it is still readable and counts as
    // not started.
    Bytes upto_capacity = discovery_reply_payload(r, {});
    upto_capacity.pop_back();  // stops right after the capacity byte
    const auto short_reply = read_discovery_reply(upto_capacity);
    ASSERT_TRUE(short_reply);
    EXPECT_FALSE(short_reply->started);
    EXPECT_FALSE(short_reply->echo);

    // Counts back from the end of a reply without an echo: 1 is the started byte, 2 the capacity,
    // 3 the member count. This way the offsets don't depend on the lengths of the strings before
    // them.
    auto edited = [&](std::size_t from_end, std::uint8_t v) {
        Bytes b = discovery_reply_payload(r, {});
        b[b.size() - from_end] = v;
        return b;
    };
    // After the started byte the reader accepts either nothing or exactly four echo bytes. Two
    // extra bytes and five extra bytes (an echo and one more) are both refused.
    Bytes two_more = discovery_reply_payload(r, {});
    two_more.push_back(1);
    two_more.push_back(2);
    Bytes five_more = discovery_reply_payload(r, {1, 2, 3, 4});
    five_more.push_back(9);
    DiscoveryReply no_id = r;
    no_id.room_id.clear();
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The capacity has to be 4: 3 is refused although the two members would fit. The cut string
    // announces five characters and brings one.
    const Case cases[] = {
        {"capacity 3", edited(2, 3)},
        {"five members", edited(3, 5)},
        {"started 2", edited(1, 2)},
        {"started and two more bytes", two_more},
        {"echo and a trailing byte", five_more},
        {"empty room id", discovery_reply_payload(no_id, {})},
        {"cut inside a string", Bytes{5, 0, 'a'}},
        {"empty", {}},
    };
    for (const Case& c : cases) EXPECT_FALSE(read_discovery_reply(c.bytes)) << c.what;
}

TEST(LanPayloads, JoinAcceptRejectRosterAndAck) {
    const Bytes join = join_payload({"room", "build", "Ana"});
    EXPECT_TRUE(read_join(join));
    // The reader must end exactly at the last byte of the name. One byte more is refused, and so
    // is one byte less, where the name's prefix still announces three characters.
    Bytes join_long = join;
    join_long.push_back(0);
    EXPECT_FALSE(read_join(join_long));
    EXPECT_FALSE(read_join(Bytes(join.begin(), join.end() - 1)));
    EXPECT_TRUE(read_join(join_payload({"", "b", ""}))) << "an empty room id and name are readable";

    // The player numbers leave a gap on purpose: entries need distinct numbers, not consecutive
    // ones, as when a member between them has left.
    RosterPayload roster{"room", {{0, "Host", "0.0.0.0", 0}, {2, "Ana", "192.168.1.5", 50123}}, 9};
    Bytes r;
    put_roster(r, roster);
    {
        ByteReader in(r);
        const auto back = read_roster(in);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->entries.size(), 2u);
        EXPECT_EQ(back->entries[1].port, 50123);
        EXPECT_EQ(back->version, 9u);
    }
    auto roster_refused = [](Bytes bytes) {
        ByteReader in(bytes);
        return !read_roster(in);
    };
    Bytes trailing = r;
    trailing.push_back(0);
    // Byte 6 is the entry count, since the id "room" takes two prefix bytes and four characters. A
    // roster needs one to four entries.
    Bytes count0 = r;
    count0[6] = 0;
    Bytes count5 = r;
    count5[6] = 5;
    RosterPayload twice = roster;
    // Gives the second entry the host's number 0, so the count and both entries are well formed
    // and only the repeated number is wrong.
    twice.entries[1].player = 0;
    Bytes twice_bytes;
    put_roster(twice_bytes, twice);
    RosterPayload p4 = roster;
    p4.entries[1].player = 4;
    Bytes p4_bytes;
    put_roster(p4_bytes, p4);
    EXPECT_TRUE(roster_refused(trailing)) << "trailing byte";
    EXPECT_TRUE(roster_refused(Bytes(r.begin(), r.end() - 1))) << "version cut";
    EXPECT_TRUE(roster_refused(count0)) << "count 0";
    EXPECT_TRUE(roster_refused(count5)) << "count 5";
    EXPECT_TRUE(roster_refused(twice_bytes)) << "a number twice";
    EXPECT_TRUE(roster_refused(p4_bytes)) << "player 4";

    // Every byte of the key differs (1, 8, 15 up to 218), so a key read from a shifted position
    // can't compare equal.
    LanPublicKey host_key{};
    for (std::size_t i = 0; i < host_key.size(); ++i) host_key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The accept holds the room id in bytes 0 to 5, the player in byte 6, the 32-byte key from
    // byte 7 and the roster from byte 39 to the end. read_join_accept hands the roster back as raw
    // bytes, and the caller still has to pass them through read_roster.
    const Bytes accept = join_accept_payload("room", 2, host_key, r);
    const auto a = read_join_accept(accept);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->room_id, "room");
    EXPECT_EQ(a->player, 2u);
    EXPECT_EQ(a->host_key, host_key);
    EXPECT_EQ(a->roster, r);
    // A joiner can only be given 1 to 3: number 0 belongs to the host, and 4 is past the last
    // player.
    for (std::uint8_t bad : {0, 4}) {
        Bytes b = accept;
        b[6] = bad;
        EXPECT_FALSE(read_join_accept(b)) << int(bad);
    }
    EXPECT_FALSE(read_join_accept({0, 0, 1})) << "empty room id";
    EXPECT_FALSE(read_join_accept(Bytes(accept.begin(), accept.begin() + 7 + 31))) << "the key cut";

    Bytes reject;
    put_string(reject, "Room is full");
    EXPECT_EQ(read_join_reject(reject), "Room is full");
    reject.push_back(0);
    EXPECT_FALSE(read_join_reject(reject));
    // An ack has two valid lengths: 4 bytes for the sequence alone, or 36 when the joiner's
    // 32-byte key follows. The lengths 3, 5 and 35 refused below sit next to those two.
    const auto plain = read_ack({1, 0, 0, 0});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sequence, 1u);
    EXPECT_FALSE(plain->joiner_key);
    EXPECT_EQ(ack_payload(1), (Bytes{1, 0, 0, 0}));
    const auto keyed = read_ack(ack_payload(0x0A0B0C0D, &host_key));
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->sequence, 0x0A0B0C0Du);
    ASSERT_TRUE(keyed->joiner_key);
    EXPECT_EQ(*keyed->joiner_key, host_key);
    EXPECT_FALSE(read_ack({1, 0, 0, 0, 0}));
    EXPECT_FALSE(read_ack({1, 0, 0}));
    EXPECT_FALSE(read_ack(Bytes(35, 1))) << "a key cut short";
}

// Between the members of a room a datagram carries its key's tag after the
// payload, the header's byte 7 saying so: the tag checks only under that
// key and only over the bytes as sent.
TEST(LanDatagram, TaggedDatagramsCheckOnlyUnderTheirKeyAndAsSent) {
    LanMemberKey key{}, other{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
        other[i] = static_cast<std::uint8_t>(i + 1);
    }
    // With an empty payload the tag follows the header directly, which makes 36 bytes.
    const Bytes tagged = encode_lan_datagram({LanDatagramKind::leave, 9, false, {}}, &key);
    ASSERT_EQ(tagged.size(), 20u + kLanTagSize);
    EXPECT_EQ(tagged[7], 1);
    const auto back = decode_lan_datagram(tagged);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->tagged);
    EXPECT_EQ(back->kind, LanDatagramKind::leave);
    EXPECT_TRUE(back->payload.empty()) << "the tag is no part of the payload";
    const Bytes with_payload = encode_lan_datagram({LanDatagramKind::user, 3, true, {1, 2, 3}}, &key);
    // Decoding takes no key: it strips the tag and reports that there was one, but does not say
    // whether it is genuine. A receiver has to run lan_tag_checks on the bytes as received, under
    // the sender's key, before it relies on the tag.
    ASSERT_TRUE(decode_lan_datagram(with_payload));
    EXPECT_EQ(decode_lan_datagram(with_payload)->payload, (Bytes{1, 2, 3}));
    EXPECT_TRUE(lan_tag_checks(tagged, key));
    EXPECT_TRUE(lan_tag_checks(with_payload, key));

    const Bytes plain = encode_lan_datagram({LanDatagramKind::leave, 9, false, {}});
    auto flipped = [](Bytes b, std::size_t at) {
        b[at] ^= 0x01;
        return b;
    };
    Bytes retagged = plain;  // the flag set on an untagged datagram, with any 16 bytes after it
    retagged[7] = 1;
    retagged.insert(retagged.end(), kLanTagSize, 0xAB);
    struct Case {
        const char* what;
        Bytes bytes;
        const LanMemberKey* under;
    };
    // The changed sequence (byte 8) and kind (byte 5) show that the tag covers the header as well
    // as the payload, so a tag can't be carried over to a datagram of another kind or number.
    const Case refused[] = {
        {"another key", tagged, &other},
        {"no tag", plain, &key},
        {"a tag byte flipped", flipped(tagged, tagged.size() - 1), &key},
        {"the sequence changed", flipped(tagged, 8), &key},
        {"the kind changed", flipped(with_payload, 5), &key},
        {"a made-up tag", retagged, &key},
    };
    for (const Case& c : refused) EXPECT_FALSE(lan_tag_checks(c.bytes, *c.under)) << c.what;
    EXPECT_FALSE(decode_lan_datagram(Bytes(tagged.begin(), tagged.end() - 1))) << "a tag cut short";
    Bytes flag2 = tagged;
    flag2[7] = 2;
    EXPECT_FALSE(decode_lan_datagram(flag2)) << "byte 7 above 1";
}

}  // namespace
}  // namespace qel::net
