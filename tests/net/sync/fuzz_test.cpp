// Damaged synchronization packets from the network: seeded mutations are
// decoded or refused, accepted ones encode back to the same bytes, and
// decoded chunks fed to an armed receiver never make it hold more than the
// announced size.
#include <gtest/gtest.h>

#include "runtime/net/sync/checkpoint_receiver.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::net {
namespace {

namespace fz = test::fuzz;

TEST(SyncFuzz, PacketsAndChunks) {
    Bytes all(3000);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 13);
    SyncPacket chunk;
    chunk.kind = SyncMessage::chunk;
    chunk.epoch = 4;
    chunk.offset = 1100;
    chunk.size = all.size();
    chunk.value = checkpoint_digest(all);
    chunk.payload.assign(all.begin() + 1100, all.begin() + 2200);
    fz::Plan plan;
    plan.seed = 3611;
    plan.fields = {{5, 8}, {13, 8}, {21, 8}, {29, 8}};
    CheckpointReceiver receiver;
    receiver.begin(all.size(), checkpoint_digest(all));
    fz::run("sync packet", fz::binary_mutations(encode_sync(chunk), plan), [&](const fz::Bytes& b) {
        const auto packet = decode_sync(b);
        if (!packet) return fz::Verdict::refused;
        EXPECT_EQ(encode_sync(*packet), b);
        if (!receiver.append(*packet)) receiver.begin(all.size(), checkpoint_digest(all));
        EXPECT_LE(receiver.data().size() + receiver.pending_bytes(), 2 * all.size());
        EXPECT_LE(receiver.pending_bytes(), all.size());
        EXPECT_LE(receiver.data().size(), all.size());
        return fz::Verdict::accepted;
    });
}

}  // namespace
}  // namespace qel::net
