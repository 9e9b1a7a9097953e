// The launcher channel against a local stream socket server made by the
// test: the socket QF_SESSION names, the exact hello and event lines, list
// requests answered once each however the bytes arrive, a busy server tried
// four times, and a server that never reads leaves every write unblocked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/profile/achievements.h"
#include "runtime/profile/launcher_client.h"
#include "tests/support/scratch_dir.h"

namespace qel::achievements {
namespace {

// A listening socket at a path in a scratch folder, named in QF_SESSION.
struct Server {
    // The path is exported once the socket listens, so a client made afterwards can connect at
    // once. QF_SESSION belongs to the whole process: a second Server alive at the same time would
    // redirect it, and the destructor of either would clear it.
    explicit Server(int backlog = 4) {
        path = (dir.path() / "quillfen.sock").string();
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener, backlog), 0);
        ::setenv("QF_SESSION", path.c_str(), 1);
    }
    ~Server() {
        if (peer >= 0) ::close(peer);
        ::close(listener);
        ::unsetenv("QF_SESSION");
    }
    // Call it after connect: a connection to a listening stream socket completes while it waits in
    // the queue, so the single test thread need not accept first. With nothing queued, accept
    // would block.
    void accept_client() { peer = ::accept(listener, nullptr, nullptr); }
    // Everything the client has sent so far (the client writes before this
    // reads, so nothing here waits on a clock).
    std::string received() {
        std::string all;
        char buf[4096];
        for (;;) {
            // 0 (the client closed) and -1 (nothing more to read) both end the loop.
            const ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            all.append(buf, std::size_t(n));
        }
        return all;
    }
    void send(const std::string& bytes) { ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    test::ScratchDir dir;
    std::string path;
    int listener = -1, peer = -1;
};

const std::string kHello = "{\"t\":\"hello\",\"sdk\":1,\"console\":\"\",\"memory\":false,\"version\":\"1.0\"}\n";
const std::string kListOk = "{\"t\":\"list_ok\",\"rules\":0,\"boards\":0,\"presence\":false}\n";

TEST(LauncherChannel, QfSessionNamesTheSocket) {
    // The pipe prefix is dropped; an absolute path is then used as it is, and a bare name is
    // joined to the runtime folder. Without a name, or with a bare name and no folder, the path is
    // empty.
    const struct {
        const char* session;
        const char* runtime_dir;
        const char* path;
    } cases[] = {
        {"\\\\.\\pipe\\qf-123", "/run/user/1000", "/run/user/1000/qf-123"},
        {"qf-123", "/run/user/1000", "/run/user/1000/qf-123"},
        {"/tmp/qf/sock", "/run/user/1000", "/tmp/qf/sock"},
        {"\\\\.\\pipe\\/tmp/qf/sock", "", "/tmp/qf/sock"},
        {"qf-123", "", ""},
        {"\\\\.\\pipe\\", "/run/user/1000", ""},
        {"", "/run/user/1000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        EXPECT_EQ(launcher_socket_path(c.session, c.runtime_dir), c.path);
    }
}

TEST(LauncherChannel, WithoutQfSessionNothingIsTouched) {
    ::unsetenv("QF_SESSION");
    LauncherClient c;
    EXPECT_FALSE(c.connect("1.0"));
    EXPECT_FALSE(c.connected());
    EXPECT_FALSE(c.send_line("x"));
    c.pump();
}

TEST(LauncherChannel, HelloLinesEventsAndTheConnectedNote) {
    const struct {
        const char* version;
        std::string hello;
    } cases[] = {
        {"1.0", kHello},
        {"", "{\"t\":\"hello\",\"sdk\":1,\"console\":\"\",\"memory\":false}\n"},
        {"2\"b", "{\"t\":\"hello\",\"sdk\":1,\"console\":\"\",\"memory\":false,\"version\":\"2\\\"b\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Server server;
        LauncherClient client;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(client.connect(c.version));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Achievements: connected to Quillfen\n");
        EXPECT_TRUE(client.connect(c.version)) << "connected already: no second hello";
        server.accept_client();
        // The length is given so that the string holds ach_ and the control byte 0x01, which JSON
        // must carry as an escape. 4294967295 is the largest 32-bit frame and would print as -1 if
        // treated as signed.
        client.event(std::string("ach_\x01", 5), 4294967295u);
        EXPECT_EQ(server.received(), c.hello + "{\"t\":\"event\",\"name\":\"ach_\\u0001\",\"frame\":4294967295}\n");
    }
}

TEST(LauncherChannel, ListRequestsAreAnsweredOnceEachWhenTheirLineIsComplete) {
    Server server;
    LauncherClient client;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(client.connect("1.0"));
    ::testing::internal::GetCapturedStderr();
    server.accept_client();
    // Takes the hello out of the way, so the checks below see the replies alone.
    EXPECT_EQ(server.received(), kHello);

    server.send("{\"t\":\"li");
    client.pump();
    EXPECT_EQ(server.received(), "") << "half a request";
    server.send("st\"}\n");
    client.pump();
    EXPECT_EQ(server.received(), kListOk);

    // Five pieces in one delivery: the first and fourth are requests, the second and third get no
    // reply, and the unfinished tail stays in the buffer until its line end arrives.
    server.send("{\"t\":\"list\",\"n\":1}\n{\"t\":\"list_ok\"}\n{\"x\":1}\n{\"t\":\"list\"}\n{\"t\":\"li");
    client.pump();
    EXPECT_EQ(server.received(), kListOk + kListOk) << "two requests; list_ok and other lines are no request";
    EXPECT_EQ(client.buffer(), "{\"t\":\"li");
    EXPECT_TRUE(client.connected());
}

TEST(LauncherChannel, FloodedBytesWithoutALineEndAreDiscarded) {
    Server server;
    LauncherClient client;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(client.connect("1.0"));
    ::testing::internal::GetCapturedStderr();
    server.accept_client();
    const std::string block(65536, 'x');
    std::size_t sent = 0;
    // No newline is sent, so nothing can be consumed as a line. Pumping after each 65536-byte
    // block keeps the socket drained, as server.send would block on a full one, and the loop runs
    // on until more than kBufferCap bytes have gone in.
    while (sent <= LauncherClient::kBufferCap) {
        server.send(block);
        sent += block.size();
        client.pump();
        EXPECT_LE(client.buffer().size(), LauncherClient::kBufferCap);
    }
    EXPECT_LT(client.buffer().size(), sent);
    EXPECT_TRUE(client.connected());
}

TEST(LauncherChannel, ALauncherGoneClosesTheChannelSilently) {
    Server server;
    LauncherClient client;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(client.connect("1.0"));
    server.accept_client();
    ::close(server.peer);
    // Keeps the destructor from closing this descriptor number a second time, when it may belong
    // to something else.
    server.peer = -1;
    // The pump is where the closed peer is noticed; the stderr check shows that it adds no
    // message.
    client.pump();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Achievements: connected to Quillfen\n");
    EXPECT_FALSE(client.connected());
    EXPECT_FALSE(client.send_line("x"));
}

TEST(LauncherChannel, ABusyLauncherIsTriedFourTimesWithAWaitBetween) {
    Server server(0);
    // Fill the listener's queue until it refuses.
    std::vector<int> queued;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, server.path.c_str(), sizeof a.sun_path - 1);
    // On a full AF_UNIX queue a non-blocking connect fails at once with EAGAIN, while a blocking
    // one would hang. The sockets stay open in queued, because they have to keep their places in
    // the queue.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_FALSE(queued.empty());
    LauncherClient client;
    std::vector<int> waits;
    // Takes the place of the real wait, so the test does not sleep. Four attempts have three gaps,
    // hence three waits of 1000 ms and none after the last attempt.
    client.set_busy_wait([&](int ms) {
        waits.push_back(ms);
        return true;
    });
    EXPECT_FALSE(client.connect("1.0"));
    EXPECT_EQ(waits, (std::vector<int>{1000, 1000, 1000}));

    // Freed after the first wait: the second attempt connects.
    waits.clear();
    client.set_busy_wait([&](int ms) {
        waits.push_back(ms);
        // Accepting one queued connection frees a place, and the next attempt takes it. peer is
        // then one of the filler sockets, not the client.
        server.accept_client();
        return true;
    });
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(client.connect("1.0"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(waits.size(), 1u);

    // A wait that fails ends the attempts.
    LauncherClient other;
    waits.clear();
    other.set_busy_wait([&](int ms) {
        waits.push_back(ms);
        return false;
    });
    // Fills whatever room the accept left, so that other meets a full queue.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    EXPECT_FALSE(other.connect("1.0"));
    EXPECT_EQ(waits.size(), 1u);
    for (int fd : queued) ::close(fd);
}

TEST(LauncherChannel, ALauncherThatNeverReadsLeavesTheWritesUnblocked) {
    Server server;
    LauncherClient client;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(client.connect("1.0"));
    server.accept_client();
    // Far more than any socket buffer holds; each write returns at once.
    int dropped = 0;
    // 20000 lines of 200 letters come to about 4 MB. The loop stops at the first dropped line,
    // which is why dropped ends at exactly 1.
    for (int i = 0; i < 20000 && dropped == 0; ++i)
        if (!client.send_line(std::string(200, 'e'))) ++dropped;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(client.connected()) << "a full buffer drops the line, not the channel";
    EXPECT_NE(err.find("Achievements: the launcher is not reading; a line to it was dropped\n"), std::string::npos);
    // What arrived are whole lines.
    const std::string got = server.received();
    ASSERT_FALSE(got.empty());
    // A line written in part when the buffer filled would leave an e at the end here.
    EXPECT_EQ(got.back(), '\n');
}

TEST(LauncherChannel, TheTrackerAnnouncesItsUnlocksAtLoadAndSendsEachNewOne) {
    Server server;
    test::ScratchDir dir;
    const std::string path = (dir.path() / "achievements.ini").string();
    {
        // Two unlocks are on disk before the load, so the load itself announces them right after
        // the hello.
        const std::string text = "unlocked.ashkeep=5\nunlocked.first_blood=7\n";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    Tracker t;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    t.load(path, "1.0");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Achievements: 2 of 40 unlocked (" + path + ")\n");
    ::testing::internal::GetCapturedStderr();
    server.accept_client();
    ::testing::internal::CaptureStdout();
    t.unlock(find_definition(14));
    ::testing::internal::GetCapturedStdout();
    server.send("{\"t\":\"list\"}\n");
    std::uint32_t frame = 0;
    // The frame word changes with each read, so the poll sees a new frame; the events carry frame
    // 0 because they went out before it. The list request is answered within this poll, after the
    // events.
    t.poll([&frame](std::uint32_t a) { return a == 0x8021CC18 ? ++frame : 0u; });
    EXPECT_EQ(server.received(), kHello + "{\"t\":\"event\",\"name\":\"ach_ashkeep\",\"frame\":0}\n" +
                                     "{\"t\":\"event\",\"name\":\"ach_first_blood\",\"frame\":0}\n" +
                                     "{\"t\":\"event\",\"name\":\"ach_secret_seeker\",\"frame\":0}\n" + kListOk);
}

TEST(LauncherChannel, WhileClosedThePollConnectsAgainEveryThirtySecondsAndAnnouncesEveryUnlock) {
    test::ScratchDir dir;
    const std::string socket = (dir.path() / "late.sock").string();
    ::setenv("QF_SESSION", socket.c_str(), 1);
    std::int64_t now = 100'000'000'000;
    Tracker t;
    // Set before load, because the failed attempt made there starts the thirty seconds. The first
    // clock counts nanoseconds.
    t.set_clocks({[&now] { return now; }, [] { return std::int64_t{1700000000}; }});
    ::testing::internal::CaptureStdout();
    t.load("", "1.0");  // no launcher yet
    t.unlock(find_definition(6));
    ::testing::internal::GetCapturedStdout();

    // The launcher starts listening.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::uint32_t frame = 41;
    const GuestReader read = [&frame](std::uint32_t address) { return address == 0x8021CC18 ? frame : 0u; };
    ::testing::internal::CaptureStderr();
    now += 30'000'000'000;
    ++frame;
    t.poll(read);  // thirty seconds exactly: not yet
    // The listener is non-blocking, so with no connection queued accept returns -1 at once instead
    // of hanging.
    const int early = ::accept(listener, nullptr, nullptr);
    EXPECT_LT(early, 0) << "no connection before thirty seconds have passed";
    // One nanosecond past 30'000'000'000 is enough: the wait must be exceeded, not just reached.
    now += 1;
    ++frame;
    t.poll(read);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Achievements: connected to Quillfen\n");
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char buf[4096];
    const ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    // The unlock made while the channel was closed is announced after the hello. Its frame is 43,
    // the value at the poll that connected: 41, then one more before each of the two polls.
    EXPECT_EQ(std::string(buf, std::size_t(n)),
              kHello + "{\"t\":\"event\",\"name\":\"ach_through_the_portal\",\"frame\":43}\n");
    ::close(peer);
    ::close(listener);
    if (early >= 0) ::close(early);
    ::unsetenv("QF_SESSION");
}

}  // namespace
}  // namespace qel::achievements
