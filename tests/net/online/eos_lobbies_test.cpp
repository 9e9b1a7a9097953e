// Public lobbies over the in-process lobby service: hosting with the
// published attributes, searching with compatibility, the refusals of
// joining, leaving in every state, and the roster's player slots and owner
// migration.
#include <gtest/gtest.h>

#include "tests/net/online/online_world.h"

namespace qel::net::test {
namespace {

// Signs in and hosts; the lobby is online once its attributes are published.
EosMultiplayer& hosted(OnlineWorld& world, const std::string& name, const std::string& lobby_name = "") {
    EosMultiplayer& eos = world.open(name);
    if (!eos.host(lobby_name) || !world.step_until([&] { return eos.status() == "Public lobby online"; }))
        throw std::runtime_error("no lobby: " + eos.status());
    return eos;
}

bool found(OnlineWorld& world, EosMultiplayer& eos) {
    const std::uint32_t before = eos.search_generation();
    return eos.search() && world.step_until([&] { return eos.search_generation() > before; });
}

bool joined(OnlineWorld& world, EosMultiplayer& eos, std::size_t members) {
    if (!found(world, eos) || eos.rooms().empty() || !eos.join(eos.rooms()[0].id)) return false;
    return world.step_until([&] {
        for (auto& m : world.machines)
            if (!m->lobby_id().empty() && m->members().size() != members) return false;
        return eos.members().size() == members;
    });
}

TEST(EosLobbies, HostingPublishesNameBuildProtocolAndState) {
    OnlineWorld world;
    EosMultiplayer& eos = hosted(world, "Ada", std::string(70, 'n'));
    ASSERT_EQ(world.service.lobbies.size(), 1u);
    const auto& lobby = world.service.lobbies.begin()->second;
    EXPECT_EQ(lobby.bucket, "TolvaneAshkeep-v1");
    EXPECT_EQ(lobby.max_members, 4u);
    EXPECT_EQ(lobby.attributes.at("QEL_NAME"), std::string(63, 'n'));
    EXPECT_EQ(lobby.attributes.at("QEL_BUILD"), "QELNative-test");
    EXPECT_EQ(lobby.attributes.at("QEL_PROTOCOL"), "2");
    EXPECT_EQ(lobby.attributes.at("QEL_STATE"), "lobby");
    EXPECT_TRUE(eos.hosting());
    EXPECT_EQ(eos.local_player(), 0u);
    EXPECT_FALSE(eos.host("again"));
    EXPECT_EQ(eos.status(), "Leave the current lobby before hosting");

    eos.set_in_game(true);
    world.step();
    EXPECT_EQ(world.service.lobbies.begin()->second.attributes.at("QEL_STATE"), "playing");

    OnlineWorld other;
    hosted(other, "Bo");
    EXPECT_EQ(other.service.lobbies.begin()->second.attributes.at("QEL_NAME"), "Bo's game");
}

TEST(EosLobbies, SearchListsEveryLobbyWithItsCompatibility) {
    OnlineWorld world;
    hosted(world, "Ada", "Same build");
    struct Case {
        const char* name;
        const char* build;
        const char* protocol;
        bool compatible;
    } cases[] = {{"Other build", "QELNative-9", "2", false}, {"Old protocol", "QELNative-test", "02", false},
                 {nullptr, "QELNative-test", "2", true}};
    for (const Case& c : cases) {
        FakeLobbyService::Lobby lobby;
        lobby.id = std::string("zz") + c.build + c.protocol;
        lobby.bucket = kLobbyBucket;
        lobby.owner = "elsewhere";
        lobby.max_members = 4;
        if (c.name) lobby.attributes["QEL_NAME"] = c.name;
        lobby.attributes["QEL_BUILD"] = c.build;
        lobby.attributes["QEL_PROTOCOL"] = c.protocol;
        lobby.attributes["QEL_STATE"] = "playing";
        lobby.members = {{"elsewhere", {}}, {"second", {}}};
        world.service.lobbies[lobby.id] = lobby;
    }
    FakeLobbyService::Lobby foreign;
    foreign.id = "other-bucket";
    foreign.bucket = "SomeOtherGame";
    world.service.lobbies[foreign.id] = foreign;

    EosMultiplayer& eos = world.open("Bo");
    ASSERT_TRUE(found(world, eos));
    EXPECT_EQ(eos.status(), "Public lobbies found");
    ASSERT_EQ(eos.rooms().size(), 4u);
    for (const EosRoom& r : eos.rooms()) {
        SCOPED_TRACE(r.id);
        if (r.name == "Same build") {
            EXPECT_TRUE(r.compatible);
            EXPECT_FALSE(r.playing);
            EXPECT_EQ(r.players, 1u);
            continue;
        }
        EXPECT_TRUE(r.playing);
        EXPECT_EQ(r.players, 2u);
        EXPECT_EQ(r.capacity, 4u);
        const bool unnamed = r.id == "zzQELNative-test2";
        EXPECT_EQ(r.compatible, unnamed);
        if (unnamed) {
            EXPECT_EQ(r.name, "");
        }
    }
    // An incompatible lobby is refused as such, even when it is full.
    world.service.lobbies["zzQELNative-92"].max_members = 2;
    ASSERT_TRUE(found(world, eos));
    EXPECT_FALSE(eos.join("zzQELNative-92"));
    EXPECT_EQ(eos.status(), "Lobby is incompatible with this build");
    world.service.lobbies["zzQELNative-test2"].max_members = 2;
    ASSERT_TRUE(found(world, eos));
    EXPECT_FALSE(eos.join("zzQELNative-test2"));
    EXPECT_EQ(eos.status(), "Lobby is full; refresh the browser");
    EXPECT_FALSE(eos.join("no such lobby"));
    EXPECT_EQ(eos.status(), "Lobby is no longer in search results");
    world.service.lobbies.erase("zzQELNative-test2");
    ASSERT_TRUE(found(world, eos));
    EXPECT_FALSE(eos.join("zzQELNative-test2"));
    EXPECT_EQ(eos.status(), "Lobby is no longer in search results");
}

TEST(EosLobbies, ASearchInFlightRunsOnAndACancelledOneIsThrownAway) {
    OnlineWorld world;
    hosted(world, "Ada");
    world.service.latency_ms = 20;
    EosMultiplayer& eos = world.open("Bo");
    world.step(41);  // signed in
    ASSERT_TRUE(eos.search());
    EXPECT_TRUE(eos.search());  // the running search continues
    EXPECT_EQ(world.service.calls["find"], 1);
    eos.close();
    EXPECT_FALSE(eos.search());
    EXPECT_EQ(eos.status(), "An EOS operation is still in progress");
    world.step(21);
    EXPECT_EQ(eos.status(), "Lobby search cancelled");
    EXPECT_TRUE(eos.rooms().empty());
    EXPECT_EQ(eos.search_generation(), 0u);
    EXPECT_TRUE(eos.search());

    // A failed search empties the rooms.
    world.step(21);
    ASSERT_EQ(eos.rooms().size(), 1u);
    world.service.fail_next("find", {online_result::service_failure});
    ASSERT_TRUE(eos.search());
    world.step(21);
    EXPECT_EQ(eos.status(), "Search public lobbies: EOS_ServiceFailure");
    EXPECT_TRUE(eos.rooms().empty());

    // A search that cannot start keeps the rooms of the last one.
    ASSERT_TRUE(eos.search());
    world.step(21);
    ASSERT_EQ(eos.rooms().size(), 1u);
    world.service.fail_next("start_find", {online_result::timed_out});
    EXPECT_TRUE(eos.search());
    EXPECT_EQ(eos.status(), "Create lobby search: EOS_TimedOut");
    EXPECT_FALSE(eos.busy());
    EXPECT_EQ(eos.rooms().size(), 1u);
}

TEST(EosLobbies, LeavingInEveryState) {
    OnlineWorld world;
    world.service.latency_ms = 10;
    EosMultiplayer& eos = world.open("Ada");
    world.step(30);
    // A leave during the creation leaves right after it completes.
    ASSERT_TRUE(eos.host("r"));
    eos.leave();
    world.step(40);
    EXPECT_TRUE(eos.lobby_id().empty());
    EXPECT_EQ(eos.status(), "Left public lobby");
    EXPECT_TRUE(world.service.lobbies.empty());  // the sole owner destroyed it

    // Outside a lobby a leave shows at once and drops a waiting host.
    EosMultiplayer& late = world.open("Bo");
    ASSERT_TRUE(late.host("wish"));
    late.leave();
    EXPECT_EQ(late.status(), "Left public lobby");
    world.step(60);
    EXPECT_TRUE(late.lobby_id().empty());
    EXPECT_TRUE(world.service.lobbies.empty());

    // A leave that finds the lobby gone already counts as left.
    ASSERT_TRUE(eos.host("r"));
    ASSERT_TRUE(world.step_until([&] { return eos.status() == "Public lobby online"; }));
    eos.leave();
    world.service.lobbies.clear();
    world.step(20);
    EXPECT_EQ(eos.status(), "Left public lobby");

    // A failed leave keeps the machine in its lobby.
    ASSERT_TRUE(eos.host("r"));
    ASSERT_TRUE(world.step_until([&] { return eos.status() == "Public lobby online"; }));
    world.service.fail_next("leave", {online_result::timed_out});
    eos.leave();
    world.step(20);
    EXPECT_EQ(eos.status(), "Destroy public lobby: EOS_TimedOut");
    EXPECT_FALSE(eos.lobby_id().empty());
    EXPECT_TRUE(eos.hosting());
}

TEST(EosRoster, SlotsClaimsNamesAndOwnerMigration) {
    OnlineWorld world;
    EosMultiplayer& ada = hosted(world, "Ada");
    EosMultiplayer& bo = world.open("Bo");
    ASSERT_TRUE(joined(world, bo, 2));
    EosMultiplayer& cy = world.open("Cy");
    ASSERT_TRUE(joined(world, cy, 3));
    // Everyone sees the same slots once the names are published.
    world.step(1100);
    for (auto* m : {&ada, &bo, &cy}) {
        ASSERT_EQ(m->members().size(), 3u);
        EXPECT_EQ(m->members()[0].name, "Ada");
        EXPECT_TRUE(m->members()[0].owner);
        EXPECT_EQ(m->members()[1].name, "Bo");
        EXPECT_EQ(m->members()[2].name, "Cy");
    }
    EXPECT_EQ(bo.local_player(), 1u);
    EXPECT_EQ(cy.local_player(), 2u);
    EXPECT_FALSE(bo.hosting());

    // The name change is published within one refresh period.
    bo.set_player_name("Bodil");
    world.step(1001);
    EXPECT_EQ(ada.members()[1].name, "Bodil");

    // The owner leaves: the service names Bo owner; Bo takes over the
    // lobby's attributes and everyone keeps their slot.
    ada.leave();
    ASSERT_TRUE(world.step_until([&] { return bo.hosting() && cy.members().size() == 2; }));
    world.step();  // the new owner's publication
    const auto& lobby = world.service.lobbies.begin()->second;
    EXPECT_EQ(lobby.attributes.at("QEL_NAME"), "Bodil's game");
    EXPECT_EQ(bo.local_player(), 1u);
    EXPECT_EQ(cy.local_player(), 2u);
    EXPECT_TRUE(cy.members()[0].owner);
    EXPECT_EQ(world.service.calls["leave"], 1);  // left, not destroyed: the lobby stays
    EXPECT_EQ(world.service.lobbies.size(), 1u);
}

TEST(EosRoster, ClaimsInCandidateOrderThenTheLowestFreeSlots) {
    OnlineWorld world;
    EosMultiplayer& eos = hosted(world, "Ada");
    auto& lobby = world.service.lobbies.begin()->second;
    const std::string own = lobby.owner;
    struct Member {
        const char* user;
        const char* slot;  // null: no claim
        const char* name;
    };
    // The owner claims 2; "b1" and "b2" both claim 1, the lower id wins;
    // invalid claims take the free slots after the valid ones.
    // A member whose id cannot be read is never listed.
    const Member members[] = {{"b2", "1", "B2"}, {"b1", "1", "B1"}, {"", "3", "Ghost"}, {"c", "00", nullptr}};
    lobby.members[0].attributes = {{"QEL_SLOT", "2"}, {"QEL_PLAYER", "Ada"}};
    for (const Member& m : members) {
        FakeLobbyService::Member row{m.user, {}};
        if (m.slot) row.attributes["QEL_SLOT"] = m.slot;
        if (m.name) row.attributes["QEL_PLAYER"] = m.name;
        lobby.members.push_back(row);
    }
    world.platform(0).notices.lobby_update(lobby.id);
    world.step();
    ASSERT_EQ(eos.members().size(), 4u);
    const std::pair<std::string, std::uint32_t> expected[] = {{"B2", 0}, {"B1", 1}, {"Ada", 2}, {"c", 3}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(eos.members()[i].name, expected[i].first) << i;
        EXPECT_EQ(eos.members()[i].slot, expected[i].second) << i;
    }
    EXPECT_EQ(eos.local_player(), 2u);

    // Removal: only the owner, only another member.
    EXPECT_FALSE(eos.remove_member(own));
    EXPECT_FALSE(eos.remove_member("nobody"));
    EXPECT_TRUE(eos.remove_member("b1"));
    world.step();
    EXPECT_EQ(eos.members().size(), 3u);
}

TEST(EosRoster, AKickedMemberAndAClosedLobbyLeaveTheMachine) {
    OnlineWorld world;
    EosMultiplayer& ada = hosted(world, "Ada");
    EosMultiplayer& bo = world.open("Bo");
    ASSERT_TRUE(joined(world, bo, 2));
    EXPECT_FALSE(bo.remove_member(ada.members()[0].id));  // not the owner
    ASSERT_TRUE(ada.remove_member(bo.members()[1].id));
    world.step(3);
    EXPECT_EQ(bo.status(), "Removed from public lobby");
    EXPECT_TRUE(bo.lobby_id().empty());
    EXPECT_TRUE(bo.members().empty());
    EXPECT_EQ(ada.members().size(), 1u);

    ASSERT_TRUE(joined(world, bo, 2));
    world.service.lobbies.clear();
    world.step(600);
    EXPECT_EQ(bo.status(), "Public lobby closed");
    EXPECT_TRUE(bo.lobby_id().empty());
}

}  // namespace
}  // namespace qel::net::test
