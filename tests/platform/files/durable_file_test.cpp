// Durable file replacement: every way a write can fail leaves the old target
// and its folder exactly as they were, with no temporary file behind; the
// options (naming, staging folder, no-replace, retries) behave as promised.
#include "runtime/platform/files/durable_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace qel {
namespace {

namespace fs = std::filesystem;

class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "qel_durable_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec))
            if (entry.is_directory() && !entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

void put(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry below `root` (links not followed) with its contents, so that a
// before/after comparison sees a changed target and any leftover file.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink()) entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) entries[name] = "folder";
        else entries[name] = get(entry.path());
    }
    return entries;
}

// Rename hooks: fail with `g_errno` for the first `g_failures` calls, then
// rename for real.
int g_failures = 0;
int g_errno = EBUSY;
int g_renames = 0;
int g_sleeps = 0;
int flaky_rename(const char* from, const char* to) {
    ++g_renames;
    if (g_failures < 0 || g_renames <= g_failures) {
        errno = g_errno;
        return -1;
    }
    return std::rename(from, to);
}
void counting_sleep(unsigned ms) {
    EXPECT_EQ(ms, kDurableRetryMs);
    ++g_sleeps;
}

struct Scene {
    fs::path target;
    DurableFileOptions options;
    std::function<void(DurableSink&)> contents;  // unset: writes "new"
    fs::path watched;                            // unset: the case's own folder
};

struct FailureCase {
    const char* what;
    std::function<std::optional<Scene>(const fs::path& root)> setup;  // nullopt: not possible here
    DurableStep step;
    int error;        // the expected errno, 0 for none, -1 for any
    int failures = 0;  // rename hook: transient failures before a real rename (-1: never clears)
    int fail_errno = EBUSY;
    int renames = 1;
    int sleeps = 0;
};

class DurableFile : public ::testing::Test {
protected:
    void TearDown() override { reset_durable_file_hooks(); }
    // Runs the case in the new folder `root`: the write must fail at the
    // case's step with its error, after the expected renames and sleeps,
    // and leave the watched folder as it was.
    void expect_failure_changes_nothing(const FailureCase& c, const fs::path& root);
    Scratch scratch;
};

// A scene that writes "new" to `target` with `options`.
std::optional<Scene> plain(fs::path target, DurableFileOptions options = {}) {
    return std::optional<Scene>(Scene{std::move(target), std::move(options), {}, {}});
}

// The target save.bin in `root`, holding "old".
fs::path with_old(const fs::path& root) {
    put(root / "save.bin", "old");
    return root / "save.bin";
}

// The folder cannot be reached or written: missing, a file, a refused link,
// read-only.
std::vector<FailureCase> folder_failures() {
    return {
        {"folder missing", [](const fs::path& root) { return plain(root / "absent" / "save.bin"); },
         DurableStep::folder, ENOENT},
        {"folder is a file",
         [](const fs::path& root) {
             put(root / "file", "x");
             return plain(root / "file" / "save.bin");
         },
         DurableStep::folder, ENOTDIR},
        {"folder chain cannot be created under a file",
         [](const fs::path& root) {
             put(root / "file", "x");
             DurableFileOptions options;
             options.missing_folder = DurableFileOptions::MissingFolder::create;
             return plain(root / "file" / "sub" / "save.bin", options);
         },
         DurableStep::folder, ENOTDIR},
        {"folder is a link, refused",
         [](const fs::path& root) {
             fs::create_directory(root / "real");
             put(root / "real" / "save.bin", "old");
             fs::create_directory_symlink(root / "real", root / "link");
             DurableFileOptions options;
             options.refuse_folder_link = true;
             return plain(root / "link" / "save.bin", options);
         },
         DurableStep::folder, -1},
        {"read-only folder",
         [](const fs::path& root) -> std::optional<Scene> {
             if (::geteuid() == 0) {  // root writes into read-only folders; /sys refuses even root
                 if (!fs::is_directory("/sys")) return std::nullopt;
                 return Scene{"/sys/qel-durable-test.bin", {}, {}, {}};
             }
             fs::create_directory(root / "locked");
             put(root / "locked" / "save.bin", "old");
             fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             return plain(root / "locked" / "save.bin");
         },
         DurableStep::create, EACCES},
    };
}

// The move over the target fails: a folder in the way, no replacing, rename
// failures transient and permanent.
std::vector<FailureCase> replace_failures() {
    return {
        {"target is a folder",
         [](const fs::path& root) {
             fs::create_directories(root / "save.bin" / "inside");
             return plain(root / "save.bin");
         },
         DurableStep::replace, -1},
        {"no-replace with an existing target",
         [](const fs::path& root) {
             DurableFileOptions options;
             options.replace = false;
             options.retry_transient = true;
             return plain(with_old(root), options);
         },
         DurableStep::replace, EEXIST},
        {"transient rename failure that does not clear",
         [](const fs::path& root) {
             DurableFileOptions options;
             options.retry_transient = true;
             return plain(with_old(root), options);
         },
         DurableStep::replace, EBUSY, -1, EBUSY, kDurableReplaceAttempts, kDurableReplaceAttempts - 1},
        {"transient rename failure without retries",
         [](const fs::path& root) { return plain(with_old(root)); }, DurableStep::replace, ETXTBSY, -1, ETXTBSY,
         1, 0},
        {"permanent rename failure is not retried",
         [](const fs::path& root) {
             DurableFileOptions options;
             options.retry_transient = true;
             return plain(with_old(root), options);
         },
         DurableStep::replace, EXDEV, -1, EXDEV, 1, 0},
        {"staged replace fails, staging folder removed too",
         [](const fs::path& root) {
             DurableFileOptions options;
             options.temporary_name = [](int i) { return ".stage-" + std::to_string(i); };
             options.staged_file = "new.bin";
             return plain(with_old(root), options);
         },
         DurableStep::replace, EXDEV, -1, EXDEV, 1, 0},
    };
}

// No temporary name is free, the contents give up, or the check before the
// replace refuses.
std::vector<FailureCase> reserve_and_content_failures() {
    return {
        {"stale temporary name not to be removed: names used up",
         [](const fs::path& root) {
             put(root / "save.bin.tmp", "someone else's");
             DurableFileOptions options;
             options.temporary_name = [](int) { return std::string("save.bin.tmp"); };
             options.name_attempts = 3;
             return plain(with_old(root), options);
         },
         DurableStep::reserve, 0, 0, EBUSY, 0},
        {"staging folder names used up",
         [](const fs::path& root) {
             fs::create_directory(root / ".stage-0");
             fs::create_directory(root / ".stage-1");
             DurableFileOptions options;
             options.temporary_name = [](int i) { return ".stage-" + std::to_string(i); };
             options.name_attempts = 2;
             options.staged_file = "new.bin";
             return plain(with_old(root), options);
         },
         DurableStep::reserve, 0, 0, EBUSY, 0},
        {"contents fail half way",
         [](const fs::path& root) {
             Scene s{with_old(root), {}, [](DurableSink& sink) {
                         sink.write("half", 4);
                         throw std::runtime_error("contents gave up");
                     }, {}};
             return std::optional<Scene>(s);
         },
         DurableStep::write, 0, 0, EBUSY, 0},
        {"check before the replace refuses",
         [](const fs::path& root) {
             DurableFileOptions options;
             options.before_replace = [] { throw std::runtime_error("refused before the replace"); };
             options.staged_file = "new.bin";
             options.temporary_name = [](int) { return std::string(".stage"); };
             return plain(with_old(root), options);
         },
         DurableStep::replace, 0, 0, EBUSY, 0},
    };
}

void DurableFile::expect_failure_changes_nothing(const FailureCase& c, const fs::path& root) {
    SCOPED_TRACE(c.what);
    fs::create_directory(root);
    const std::optional<Scene> setup = c.setup(root);
    if (!setup) return;
    const fs::path watched = setup->watched.empty() ? root : setup->watched;
    const auto before = tree(watched);
    g_failures = c.failures;
    g_errno = c.fail_errno;
    g_renames = g_sleeps = 0;
    durable_file_hooks() = {&flaky_rename, &counting_sleep};
    std::string other_error;
    try {
        if (setup->contents) write_file_durably(setup->target, setup->options, setup->contents);
        else write_file_durably(setup->target, "new", 3, setup->options);
        ADD_FAILURE() << "the write succeeded";
    } catch (const DurableFileError& e) {
        EXPECT_EQ(e.step(), c.step) << e.what();
        if (c.error > 0) {
            EXPECT_EQ(e.code().value(), c.error) << e.what();
        } else {
            EXPECT_EQ(bool(e.code()), c.error < 0) << e.what();
        }
        if (e.code()) {
            EXPECT_NE(std::string(e.what()).find(e.code().message()), std::string::npos) << e.what();
        }
    } catch (const std::runtime_error& e) {
        other_error = e.what();  // from the contents or the check: passes through unchanged
        EXPECT_EQ(c.error, 0);
        EXPECT_TRUE(other_error == "contents gave up" || other_error == "refused before the replace")
            << other_error;
    }
    reset_durable_file_hooks();
    const bool reached_the_move = c.step == DurableStep::replace && other_error.empty();
    EXPECT_EQ(g_renames, reached_the_move && c.error != EEXIST ? c.renames : 0);
    EXPECT_EQ(g_sleeps, c.sleeps);
    EXPECT_EQ(tree(watched), before) << "the folder changed";
}

TEST_F(DurableFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
    int n = 0;
    for (const auto& cases : {folder_failures(), replace_failures(), reserve_and_content_failures()})
        for (const FailureCase& c : cases) expect_failure_changes_nothing(c, scratch.root() / std::to_string(n++));
}

TEST_F(DurableFile, TransientRenameFailureThatClearsReplacesTheTarget) {
    const fs::path target = scratch.root() / "save.bin";
    put(target, "old");
    g_failures = 3;
    g_errno = EBUSY;
    g_renames = g_sleeps = 0;
    durable_file_hooks() = {&flaky_rename, &counting_sleep};
    DurableFileOptions options;
    options.retry_transient = true;
    write_file_durably(target, "new", 3, options);
    EXPECT_EQ(g_renames, 4);
    EXPECT_EQ(g_sleeps, 3);
    EXPECT_EQ(tree(scratch.root()), (std::map<std::string, std::string>{{"save.bin", "new"}}));
}

// A write that runs out of room (the file-size limit stands in for a full
// disk) fails at the write step without touching the old file.
TEST_F(DurableFile, FailingWriteKeepsTheOldFile) {
    const fs::path target = scratch.root() / "save.bin";
    put(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(1 << 16, 'x');
        try {
            write_file_durably(target, big.data(), big.size());
        } catch (const DurableFileError& e) {
            ::_exit(e.step() == DurableStep::write && e.code().value() == EFBIG ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tree(scratch.root()), (std::map<std::string, std::string>{{"save.bin", "old"}}));
}

// A copy holds the source's bytes in blocks of any count; a source that is
// missing, a folder or a FIFO (opened without waiting for a writer) is a
// source fault that leaves the target and the folder as they were.
TEST_F(DurableFile, CopiesARegularFileAndRefusesAnyOtherSource) {
    const fs::path in = scratch.root() / "in", out = scratch.root() / "out";
    fs::create_directories(in / "folder");
    fs::create_directories(out);
    const fs::path target = out / "save.bin";
    std::string big((3u << 20) + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 >> 3);
    for (const std::string& text : {std::string(), std::string("abc"), big}) {
        put(in / "from.bin", text);
        put(target, "old");
        copy_file_durably(in / "from.bin", target);
        EXPECT_EQ(tree(out), (std::map<std::string, std::string>{{"save.bin", text}}));
    }
    ASSERT_EQ(::mkfifo((in / "fifo").c_str(), 0600), 0);
    put(target, "old");
    for (const char* source : {"missing.bin", "folder", "fifo"}) {
        SCOPED_TRACE(source);
        try {
            copy_file_durably(in / source, target);
            ADD_FAILURE() << "copied";
        } catch (const CopySourceError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot read " + (in / source).string());
        }
        EXPECT_EQ(tree(out), (std::map<std::string, std::string>{{"save.bin", "old"}}));
    }
}

// A published stream: the target holds the first part once it is
// published, later parts land in the target itself, and a process that ends
// without committing (killed, or after a refused write) leaves the target
// with every part it wrote; before the first publish the old file stays.
TEST_F(DurableFile, APublishedStreamKeepsWhatItWroteWhenTheProcessEnds) {
    const fs::path target = scratch.root() / "stream.bin";
    put(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qel::DurableFile file(target, {});
        file.sink().write("head", 4);
        if (get(target) != "old") ::_exit(2);
        file.publish();
        file.publish();  // once is enough
        if (get(target) != "head") ::_exit(3);
        file.sink().write("+part", 5);
        ::_exit(get(target) == "head+part" ? 0 : 4);  // no commit, no destructor
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tree(scratch.root()), (std::map<std::string, std::string>{{"stream.bin", "head+part"}}));

    {
        qel::DurableFile file(target, {});
        file.sink().write("new", 3);
        file.publish();
        file.sink().write(" tail", 5);
        file.commit();
    }
    EXPECT_EQ(tree(scratch.root()), (std::map<std::string, std::string>{{"stream.bin", "new tail"}}));
    {
        qel::DurableFile file(target, {});
        file.sink().write("dropped", 7);
        file.publish();
        file.sink().write(" and kept", 9);
    }  // destroyed without commit: the published file stays whole
    EXPECT_EQ(tree(scratch.root()), (std::map<std::string, std::string>{{"stream.bin", "dropped and kept"}}));
}

// A write whose bytes are all written is moved into place by whatever ends
// the process before its own move: a crash, or an early end that calls
// complete_whole_saves. Its file is marked whole on disk meanwhile, and the
// target gets the mode it was made with. A write still under way stays out.
TEST_F(DurableFile, AnEarlyEndMovesTheWholeWritesIntoPlaceAndLeavesTheRest) {
    const fs::path whole = scratch.root() / "achievements.ini", partial = scratch.root() / "profile.txt";
    put(whole, "kills=0\n");
    put(partial, "old\n");
    const struct {
        const char* what;
        int signal;  // 0: an early end that calls complete_whole_saves
    } cases[] = {{"a crash", SIGSEGV}, {"an end signal before a window takes it", SIGTERM}, {"an early end", 0}};
    for (const auto& c : cases) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            qel::complete_whole_saves_at_crashes();
            qel::DurableFile done(whole, {});
            done.sink().write("kills=409\n", 10);
            done.finish();
            if (!qel::whole_save_mark(done.temporary())) ::_exit(5);
            qel::DurableFile under_way(partial, {});
            under_way.sink().write("new", 3);
            if (c.signal != 0) ::raise(c.signal);
            qel::complete_whole_saves();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
            EXPECT_EQ(WTERMSIG(status), c.signal) << "the signal ends the process as before";
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        }
        EXPECT_EQ(get(whole), "kills=409\n") << c.what;
        EXPECT_EQ(get(partial), "old\n") << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(whole.c_str(), &st), 0);
        EXPECT_NE(st.st_mode & 07777, qel::kWholeSaveMode) << "the target keeps the mode it was made with";
        // The write under way is left as a temporary file, not marked whole.
        int left = 0;
        for (const auto& e : fs::directory_iterator(scratch.root())) {
            const std::string name = e.path().filename().string();
            if (name == "achievements.ini" || name == "profile.txt") continue;
            ++left;
            EXPECT_EQ(name.rfind(".profile.txt.", 0), 0u) << name;
            EXPECT_FALSE(qel::whole_save_mark(e.path())) << name;
            fs::remove(e.path());
        }
        EXPECT_EQ(left, 1) << c.what;
        put(whole, "kills=0\n");
    }
    // Given back (to a window that takes the end signals as a quit), an end
    // signal finds its default action.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qel::complete_whole_saves_at_crashes();
        qel::give_end_signals_back();
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        ::_exit(now.sa_handler == SIG_DFL ? 0 : 1);
    }
    int given_back = 0;
    ASSERT_EQ(::waitpid(child, &given_back, 0), child);
    EXPECT_TRUE(WIFEXITED(given_back) && WEXITSTATUS(given_back) == 0);
    // A committed write carries no mark.
    qel::write_file_durably(whole, "kills=1\n", 8);
    struct stat st {};
    ASSERT_EQ(::stat(whole.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 07777, qel::kWholeSaveMode);
}

// Each early end keeps the promise of the write it finishes, and so does a
// write's own move: a write made not to replace its target replaces nothing
// (an early end once moved it over a file made meanwhile); a second write
// that takes a fixed temporary name over as stale owns that name, so neither
// an early end nor the first write's commit moves its half-written file over
// the target (they once did); and of two whole writes of one target the one
// finished last stands (an early end once moved them in slot order).
TEST_F(DurableFile, AnEarlyEndKeepsThePromiseOfEachWriteItFinishes) {
    const fs::path target = scratch.root() / "portrait.png", other = scratch.root() / "other.bin";
    const auto fixed = [] {
        DurableFileOptions o;
        o.temporary_name = [](int) { return std::string("portrait.png.partial"); };
        o.remove_stale = true;
        return o;
    };
    struct Case {
        const char* what;
        // Runs in a child over a target holding "old"; returns how the child
        // ends its writes: true for an early end, false for a commit of the
        // write it returns in `commit`.
        std::function<void(std::optional<qel::DurableFile>& commit)> writes;
        bool early_end;
        std::string expected;  // the target's bytes afterwards
    };
    const std::vector<Case> cases = {
        {"a write that may not replace, its target made meanwhile",
         [&](std::optional<qel::DurableFile>&) {
             DurableFileOptions o;
             o.replace = false;
             static std::optional<qel::DurableFile> kept;
             fs::remove(target);
             kept.emplace(target, o);
             kept->sink().write("new", 3);
             kept->finish();
             put(target, "made meanwhile");
         },
         true, "made meanwhile"},
        {"a fixed name taken over by a second write, then an early end",
         [&](std::optional<qel::DurableFile>&) {
             static std::optional<qel::DurableFile> first, second;
             first.emplace(target, fixed());
             first->sink().write("first whole", 11);
             first->finish();
             second.emplace(target, fixed());
             second->sink().write("second ha", 9);
         },
         true, "old"},
        {"a fixed name taken over by a second write, then the first commits",
         [&](std::optional<qel::DurableFile>& commit) {
             static std::optional<qel::DurableFile> second;
             commit.emplace(target, fixed());
             commit->sink().write("first whole", 11);
             commit->finish();
             second.emplace(target, fixed());
             second->sink().write("second ha", 9);
         },
         false, "old"},
        {"two whole writes of one target, the later in an earlier slot",
         [&](std::optional<qel::DurableFile>&) {
             static std::optional<qel::DurableFile> before, earlier, later;
             before.emplace(other, DurableFileOptions{});
             before->sink().write("x", 1);
             before->finish();
             earlier.emplace(target, DurableFileOptions{});
             earlier->sink().write("earlier", 7);
             earlier->finish();
             before->commit();  // its slot is free again
             later.emplace(target, DurableFileOptions{});
             later->sink().write("later", 5);
             later->finish();
         },
         true, "later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(target, "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::optional<qel::DurableFile> commit;
            c.writes(commit);
            if (c.early_end) {
                complete_whole_saves();
            } else {
                try {
                    commit->commit();
                    ::_exit(3);  // the first write moved the second's file
                } catch (const DurableFileError& e) {
                    if (e.step() != DurableStep::replace) ::_exit(4);
                }
            }
            ::_exit(0);  // no destructors: the process ends as a crash would
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(get(target), c.expected);
        for (const auto& e : fs::directory_iterator(scratch.root()))
            if (e.path() != target) fs::remove(e.path());
    }
}

TEST_F(DurableFile, WritesAndReplacesWithEachNaming) {
    const fs::path root = scratch.root();
    put(root / "victim", "victim");
    struct Case {
        const char* what;
        fs::path target;
        std::function<void(DurableFileOptions&)> options;
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"default name, new file", root / "a.bin", [](DurableFileOptions&) {}, {}},
        {"default name, replaces", root / "a.bin", [](DurableFileOptions&) {}, {}},
        {"stale fixed name is removed, and a link there is not written through", root / "b.bin",
         [](DurableFileOptions& o) {
             o.temporary_name = [](int) { return std::string("b.bin.tmp"); };
             o.remove_stale = true;
         },
         [&] { fs::create_symlink(root / "victim", root / "b.bin.tmp"); }},
        {"taken names are skipped", root / "c.bin",
         [](DurableFileOptions& o) {
             o.temporary_name = [](int i) { return "c.tmp" + std::to_string(i); };
             o.name_attempts = 3;
         },
         [&] {
             put(root / "c.tmp0", "taken");
             put(root / "c.tmp1", "taken");
         }},
        {"staging folder", root / "d.bin",
         [](DurableFileOptions& o) {
             o.temporary_name = [](int i) { return ".stage-" + std::to_string(i); };
             o.staged_file = "new.bin";
         },
         [&] { put(root / "d.bin", "old"); }},
        {"missing folder chain created", root / "x" / "y" / "e.bin",
         [](DurableFileOptions& o) { o.missing_folder = DurableFileOptions::MissingFolder::create; }, {}},
        {"no-replace with no target", root / "f.bin", [](DurableFileOptions& o) { o.replace = false; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before();
        auto expected = tree(root);
        DurableFileOptions options;
        c.options(options);
        std::vector<fs::path> seen;
        options.before_create = [&](const fs::path& temporary) { seen.push_back(temporary); };
        write_file_durably(c.target, c.what, std::string(c.what).size(), options);
        ASSERT_FALSE(seen.empty());  // once per name tried
        const fs::path& temporary = seen.back();
        EXPECT_TRUE(temporary.parent_path() == c.target.parent_path() ||
                    temporary.parent_path().parent_path() == c.target.parent_path())
            << temporary;
        expected.erase(fs::relative(temporary, root).string());  // a stale entry of that name is gone
        for (fs::path p = c.target.parent_path(); p != root; p = p.parent_path())
            expected[fs::relative(p, root).string()] = "folder";
        expected[fs::relative(c.target, root).string()] = c.what;
        EXPECT_EQ(tree(root), expected);
    }
    EXPECT_EQ(get(root / "victim"), "victim");
}

TEST_F(DurableFile, ModeBitsAndFailureText) {
    const fs::path target = scratch.root() / "private.txt";
    const mode_t old_mask = ::umask(022);
    DurableFileOptions options;
    options.mode = 0600;
    write_file_durably(target, "k", 1, options);
    options.mode = 0666;
    write_file_durably(scratch.root() / "shared.txt", "k", 1, options);
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((scratch.root() / "shared.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    const fs::path missing = scratch.root() / "absent" / "x.bin";
    try {
        write_file_durably(missing, "k", 1);
        FAIL();
    } catch (const DurableFileError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open folder " + missing.parent_path().string() + " (" +
                                             std::error_code(ENOENT, std::generic_category()).message() + ")");
        EXPECT_EQ(e.path(), missing.parent_path());
        EXPECT_EQ(e.temporary().parent_path(), missing.parent_path());
    }
}

TEST(FlushToDisk, FlushesFilesAndFoldersAndNamesWhatItCannotOpen) {
    Scratch s;
    const fs::path file = s.root() / "data.bin";
    put(file, "x");
    EXPECT_FALSE(flush_to_disk(file, false));
    EXPECT_FALSE(flush_to_disk(s.root(), true));
    EXPECT_EQ(flush_to_disk(s.root() / "missing", false), std::errc::no_such_file_or_directory);
    EXPECT_EQ(flush_to_disk(file, true), std::errc::not_a_directory) << "a file is no folder";
}

}  // namespace
}  // namespace qel
