// Release check: version reading and comparison, the tag search, the
// checker's thread over a fake transport, and the libcurl transport against
// a local HTTPS server whose certificate the test makes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "runtime/app/start/release_check.h"
#include "runtime/session/game_status.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Fifteen pairs fix the sign rule: 1 when the first is newer, -1 when it is older, 0 when they are
// equal or one gives no usable version. Parts compare as numbers, so 1.10 beats 1.9, and a missing
// part counts as zero, so v1.2.0 equals v1.2. Leading spaces and v or V are skipped. A part may
// reach 1000000; with 1000001 the result is 0.
TEST(ReleaseVersions, CompareAgainstTheBuild) {
    // The later cases rest on this value: v1.3 counts as an update and v1.2.0 does not only while
    // the build is v1.2. Raising the build's version means moving those tags too.
    EXPECT_EQ(build_release_version(), "v1.2");
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"v1.3", "v1.2", 1},       {"v1.2.0", "v1.2", 0},    {"v2", "v1.2", 1},
        {"v1.1.9", "v1.2", -1},    {"1.10", "1.9", 1},       {" vV 1.3", "v1.2", 1},
        {"release-1.3", "v1.2", 0}, {"v1.3-beta", "v1.3", 0}, {"1..3", "1", 0},
        {"1.", "1", 0},            {"v1.1000000", "v1.2", 1}, {"v1.1000001", "v1.2", 0},
        {"", "v1.2", 0},           {"vvv", "v1.2", 0},        {"v1.2", "v9", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_release_versions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(ReleaseVersions, TagSearch) {
    struct Case {
        std::string json;
        std::string tag;
    } cases[] = {
        {R"({"name": "x", "tag_name" : "v1.3"})", "v1.3"},
        // Only the release's own member counts, not a key of that name
        // inside another member, nor a string that holds the key's text.
        {R"({"author": {"tag_name": "v9"}, "body": "\"tag_name\": \"v8\"", "tag_name": "v1.4"})", "v1.4"},
        {R"({"author": {"tag_name": "v9"}})", ""},
        {R"([{"tag_name": "v1"}])", ""},
        {R"({"tag_name": null, "name": "v5"})", ""},
        {R"({"tag_name": 13})", ""},
        {R"({"tag": "v1"})", ""},
        {R"({"tag_name": "v1)", ""},
        {R"({"tag_name": "v1"} trailing)", ""},
        {"", ""},
        {"{\"tag_name\": \"" + std::string(64, '1') + "\"}", std::string(64, '1')},
        {"{\"tag_name\": \"" + std::string(65, '1') + "\"}", ""},
        {R"({"tag_name": "v1\"x"})", "v1\"x"},
        {R"({"tag_name": "v\u0031.5"})", "v1.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(release_tag_from_json(c.json), c.tag) << c.json;
}

// The first argument must be true for a check to run. Even then, "0" as the second or a non-empty
// third turns it off, while null, "1" and an empty third leave it on.
TEST(ReleaseVersions, WhenTheCheckRuns) {
    EXPECT_TRUE(release_check_wanted(true, nullptr, nullptr));
    EXPECT_TRUE(release_check_wanted(true, "1", ""));
    EXPECT_FALSE(release_check_wanted(false, nullptr, nullptr));
    EXPECT_FALSE(release_check_wanted(true, "0", nullptr));
    EXPECT_FALSE(release_check_wanted(true, nullptr, "launcher"));
}

// Gives a fixed answer without touching the network. The call counter belongs to the test, because
// the transport itself is moved into the checker and can't be asked afterwards; the counter must
// therefore outlive the checker.
class FakeTransport : public ReleaseTransport {
public:
    FakeTransport(long status, std::string body, std::atomic<int>& calls, bool throws = false)
        : status_(status), body_(std::move(body)), calls_(calls), throws_(throws) {}
    ReleaseAnswer get(const std::string& url) override {
        // Counted before the throw, so a request that fails by exception still shows up as one
        // call.
        ++calls_;
        EXPECT_EQ(url, "https://example.invalid/latest");
        if (throws_) throw std::runtime_error("no memory");
        return {status_, body_};
    }

private:
    long status_;
    std::string body_;
    std::atomic<int>& calls_;
    bool throws_;
};

// The failing cases carry a body that would be news if it were believed: v1.3 under a 404, and
// v1.3 behind a throw. An exception that left the checker's thread would end the whole test
// process, so the last case also shows that it is caught there.
TEST(UpdateChecker, ChecksOnceAndStaysSilentOnFailure) {
    struct Case {
        long status;
        const char* body;
        bool throws;
        bool newer;
    } cases[] = {
        {200, R"({"tag_name": "v1.3"})", false, true},
        {404, R"({"tag_name": "v1.3"})", false, false},
        {200, R"({"tag_name": "v1.2.0"})", false, false},
        {200, R"({"tag_name": "release-2"})", false, false},
        {200, R"({"tag_name": "v1.3"})", true, false},
    };
    for (const Case& c : cases) {
        // Declared ahead of the checker so that it is destroyed after it; the transport holds a
        // reference to it.
        std::atomic<int> calls{0};
        UpdateChecker checker(std::make_unique<FakeTransport>(c.status, c.body, calls, c.throws),
                              "https://example.invalid/latest");
        EXPECT_FALSE(checker.newer_available());
        checker.start();
        // The second start must add no request, which the count of 1 below confirms.
        checker.start();
        // The join comes before both reads: until the thread has ended, the count and the result
        // may still change.
        checker.join();
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(checker.newer_available(), c.newer) << c.body;
    }
}

// A one-connection-at-a-time HTTPS server on 127.0.0.1 with a fresh
// self-signed certificate for 127.0.0.1 and localhost.
class LocalHttpsServer {
public:
    // Builds the server in the order its parts depend on: directory, certificate and key, TLS
    // context, listening socket, and last the thread, which uses the context and the socket at
    // once. The directory is named by process id, so two servers alive together in one process
    // would share their files.
    LocalHttpsServer(long status, std::string body) : status_(status), body_(std::move(body)) {
        dir_ = fs::temp_directory_path() / ("qel_release_check_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                    " -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
                                    " -keyout " + (dir_ / "key.pem").string() +
                                    " -out " + cert_file() + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");

        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, cert_file().c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, (dir_ / "key.pem").c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot set up the TLS server");
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which makes the system pick a free one;
        // getsockname then reads back the port that url() needs.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before the socket is closed and the context freed, since serve() uses
    // both until it sees stop_. The error_code form of remove_all keeps a failed clean-up from
    // throwing out of the destructor.
    ~LocalHttpsServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/releases/latest"; }
    std::string cert_file() const { return (dir_ / "cert.pem").string(); }
    // Returns a copy made under the lock, as the server's thread may be appending meanwhile.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 20 ms limit lets the loop look at stop_ again when no client comes; a blocking
            // accept would hold up the destructor's join.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            // A client that rejects the certificate fails the handshake here, so its connection
            // leaves no entry in requests_.
            if (SSL_accept(ssl) == 1) answer(ssl);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(fd);
            // OpenSSL keeps errors in a queue per thread, and all connections share this one; what
            // a failed handshake left is dropped before the next.
            ERR_clear_error();
        }
    }
    void answer(SSL* ssl) {
        std::string request;
        char buffer[4096];
        // A request's head may arrive in several reads, so it is gathered up to the blank line. A
        // GET has no body to wait for after that.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof(buffer));
            if (n <= 0) return;
            request.append(buffer, n);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Stored before the reply goes out, so a client that has its answer can count on
            // finding its request in requests().
            requests_.push_back(request);
        }
        const std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Answer\r\nContent-Length: " +
                                  std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        for (std::size_t done = 0; done < reply.size();) {
            const int n = SSL_write(ssl, reply.data() + done, static_cast<int>(std::min<std::size_t>(reply.size() - done, 65536)));
            if (n <= 0) return;  // the client stopped reading
            done += static_cast<std::size_t>(n);
        }
    }

    long status_;
    std::string body_;
    fs::path dir_;
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Assigned in the constructor's body, when the mutex and list declared below it already exist,
    // and joined in the destructor's body, before they are destroyed.
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

class ReleaseOverHttps : public ::testing::Test {
protected:
    // A client that hangs up in the middle of a long body makes the server write to a closed
    // socket. By default the signal would kill the test process; ignored, the write fails and
    // answer() returns.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(ReleaseOverHttps, NewerReleaseFromATrustedServer) {
    LocalHttpsServer server(200, R"({"url": "x", "tag_name": "v1.3", "name": "AK 1.3"})");
    UpdateChecker checker(make_curl_release_transport(server.cert_file()), server.url());
    checker.start();
    checker.join();
    EXPECT_TRUE(checker.newer_available());
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // With 0 as its start, rfind can match only at the very beginning, so this tests the request
    // line as a prefix.
    EXPECT_EQ(requests[0].rfind("GET /releases/latest HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: TolvaneAK-update-check\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("\r\nAccept: application/vnd.github+json\r\n"), std::string::npos);
}

TEST_F(ReleaseOverHttps, StatusOtherThanOkIgnoresTheBody) {
    LocalHttpsServer server(404, R"({"tag_name": "v9"})");
    UpdateChecker checker(make_curl_release_transport(server.cert_file()), server.url());
    checker.start();
    checker.join();
    EXPECT_FALSE(checker.newer_available());
    // Shows that the request did arrive, so the silence comes from the 404 and not from a failed
    // connection.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ReleaseOverHttps, UntrustedCertificateSendsNoRequest) {
    LocalHttpsServer server(200, R"({"tag_name": "v9"})");
    // The system's trust store does not know the test's certificate.
    const ReleaseAnswer answer = make_curl_release_transport()->get(server.url());
    // Status 0 means that no HTTP answer was had at all.
    EXPECT_EQ(answer.status, 0);
    EXPECT_TRUE(server.requests().empty());
    // Plain HTTP is refused outright.
    EXPECT_EQ(make_curl_release_transport()->get("http://127.0.0.1:1/").status, 0);
}

// The tag stands behind 3 MiB of spaces, which JSON allows in front of a value. A full read would
// find v9, so the empty tag at the end proves the cut. The body may pass the limit by less than
// 256 KiB, and the status stays 200 although the transfer was broken off.
TEST_F(ReleaseOverHttps, BodyStopsNearOneMebibyte) {
    const std::string body = std::string(3 * 1048576, ' ') + R"({"tag_name": "v9"})";
    LocalHttpsServer server(200, body);
    const ReleaseAnswer answer = make_curl_release_transport(server.cert_file())->get(server.url());
    EXPECT_EQ(answer.status, 200);
    EXPECT_GT(answer.body.size(), kReleaseBodyLimit);
    EXPECT_LT(answer.body.size(), kReleaseBodyLimit + 262144);
    EXPECT_EQ(release_tag_from_json(answer.body), "");
}

bool libcurl_loaded() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it. A handle still adds a reference, which dlclose gives back.
    void* handle = ::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// The program does not link libcurl: making the transport loads nothing, the
// first request loads it, and later requests use the same library.
TEST_F(ReleaseOverHttps, LibcurlIsLoadedByTheFirstRequest) {
    // Loading is a state of the whole process, so the test says something only where no earlier
    // test made a request.
    if (libcurl_loaded()) GTEST_SKIP() << "an earlier request in this process loaded libcurl";
    LocalHttpsServer server(200, R"({"tag_name": "v1.3"})");
    std::unique_ptr<ReleaseTransport> transport = make_curl_release_transport(server.cert_file());
    EXPECT_FALSE(libcurl_loaded());
    EXPECT_EQ(transport->get(server.url()).status, 200);
    EXPECT_TRUE(libcurl_loaded());
    EXPECT_EQ(transport->get(server.url()).status, 200);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ReleaseOverHttps, StartsOnceTheTitleShowsAndOnlyWhenWanted) {
    LocalHttpsServer server(200, R"({"tag_name": "v1.3"})");
    // The checker is built only when the factory is called. It refers to the server, which is
    // declared first and so outlives both checks below.
    const auto factory = [&server] {
        return std::make_unique<UpdateChecker>(make_curl_release_transport(server.cert_file()), server.url());
    };
    TitleReleaseCheck unwanted(false, factory);
    unwanted.pass(true);
    EXPECT_FALSE(unwanted.started());

    TitleReleaseCheck check(true, factory);
    for (int i = 0; i < 3; ++i) check.pass(false);  // start-up screens, gameplay
    EXPECT_FALSE(check.started());
    check.pass(true);
    check.pass(true);
    check.join();
    // Both checks point at this one server, so the count covers the unwanted one and the repeated
    // pass as well.
    EXPECT_EQ(server.requests().size(), 1u) << "nothing but the one check reached the network";
    EXPECT_TRUE(check.update_available());
}

TEST(ReleaseCheckSettings, EndpointAndTitle) {
    struct Case {
        const char* value;  // nullptr: no line
        std::string endpoint;
    } cases[] = {
        {nullptr, kReleaseEndpoint},
        {"https://mirror.example/releases/latest", "https://mirror.example/releases/latest"},
        {"http://mirror.example/latest", kReleaseEndpoint},
        {"file:///etc/passwd", kReleaseEndpoint},
        {"https://", kReleaseEndpoint},
        {"https://a.example/x y", kReleaseEndpoint},
        {"https://a.example/x\r\nHost: b", kReleaseEndpoint},
    };
    for (const Case& c : cases) {
        PcSettings settings;
        if (c.value) settings.unknown_lines.push_back({kReleaseEndpointKey, c.value});
        EXPECT_EQ(release_endpoint_from(settings), c.endpoint) << (c.value ? c.value : "(none)");
    }
    namespace b = game_status_bits;
    // The title counts as shown when kValid and kTitleReady are both set and kInPlay is clear; the
    // three cases below each break one of these conditions.
    EXPECT_TRUE(title_shown_in_status(b::kValid | b::kTitleReady));
    EXPECT_FALSE(title_shown_in_status(b::kTitleReady));
    EXPECT_FALSE(title_shown_in_status(b::kValid | b::kTitleReady | b::kInPlay));
    EXPECT_FALSE(title_shown_in_status(b::kValid));
}

}  // namespace
}  // namespace qel
