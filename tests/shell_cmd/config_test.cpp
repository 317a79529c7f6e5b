// Reading and writing the configuration file.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell_test_util.h"
#include "vok/base/Localfile.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// How a forked child ended and what it wrote to the log.
struct ChildRun {
    int status = -1;
    std::string log;
};

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Runs writeCFGFile(file) in a forked child: as the user "nobody" when asNobody is set (root
// ignores file modes; a failed drop is exit 10), under a file-size limit when one is given, after
// before(). The child exits 0 after the write, or 12 when SIGXFSZ is no longer at its default.
ChildRun writeInChild(const std::string& file, bool asNobody, rlim_t sizeLimit = RLIM_INFINITY,
                      const std::function<void()>& before = {}) {
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
                         geteuid() != kNobody || getegid() != kNobody))
            _exit(10);
        const rlimit limit{sizeLimit, sizeLimit};
        if (sizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
        if (before) before();
        vok::base::MemStreamable log;
        vok::base::logstream(log);
        writeCFGFile(file);
        vok::base::resetLogstream();
        struct sigaction now;
        if (sigaction(SIGXFSZ, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) _exit(12);
        const auto& bytes = log.data();
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) _exit(13);
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    ::close(fds[1]);
    char block[4096];
    for (ssize_t n; (n = ::read(fds[0], block, sizeof block)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.log.append(block, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (pid > 0) waitpid(pid, &run.status, 0);
    return run;
}

// The names in folder, sorted.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearCvars();
        resetConsoleText();
        dir_ = fs::temp_directory_path() /
               ("velto_cfg_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    void writeFile(const std::string& file, const std::string& bytes) const {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    std::string readFile(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The log text written while f runs.
    template <class F>
    std::string logOf(F f) const {
        vok::base::MemStreamable log;
        vok::base::logstream(log);
        f();
        vok::base::resetLogstream();
        return std::string(log.data().begin(), log.data().end());
    }

    fs::path dir_;
};

TEST_F(ConfigTest, ReadsLinesAndWritesThemBackInByteOrder) {
    const std::string file = path("user.cfg");
    writeFile(file,
              "fov 90\n"
              "  sensitivity\t3  extra tokens\r\n"
              "\n"
              "   \t \r\n"
              "nameonly\n"
              "dup 1\n"
              "dup 2\n"
              "_under x\n"
              "Upper y\n"
              "last 5");  // no final line feed
    ASSERT_TRUE(readCFGFile(file));
    EXPECT_EQ(cvar("fov"), "90");
    EXPECT_EQ(cvar("sensitivity"), "3");  // the carriage return is whitespace
    EXPECT_EQ(cvar("nameonly"), "");
    EXPECT_EQ(cvar("dup"), "2");
    EXPECT_EQ(cvar("last"), "5");

    C_ExecuteLine("nameonly");
    EXPECT_EQ(line(98), "nameonly is ");

    const std::string out = path("out.cfg");
    writeCFGFile(out);
    EXPECT_EQ(readFile(out),
              "Upper y\n"
              "_under x\n"
              "dup 2\n"
              "fov 90\n"
              "last 5\n"
              "nameonly \n"
              "sensitivity 3\n");

    // What was written reads back to the same table.
    ASSERT_TRUE(readCFGFile(out));
    writeCFGFile(file);
    EXPECT_EQ(readFile(file), readFile(out));
}

TEST_F(ConfigTest, MissingFileLogsEmptiesTableAndReturnsFalse) {
    C_ExecuteLine("stale 1");
    vok::base::MemStreamable log;
    vok::base::logstream(log);
    const std::string file = path("missing.cfg");
    const bool found = readCFGFile(file);
    vok::base::resetLogstream();

    EXPECT_FALSE(found);
    EXPECT_EQ(cvar("stale"), "<absent>");
    const auto& bytes = log.data();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "readCFGFile: could not find " + file + "\n");

    // A directory is not a readable file either.
    EXPECT_FALSE(readCFGFile(dir_.string()));
}

TEST_F(ConfigTest, UnwritableFolderWritesNothingAndLogsWhy) {
    C_ExecuteLine("a 1");
    const std::string file = path("no/such/dir/user.cfg");
    const std::string log = logOf([&] { writeCFGFile(file); });
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(log, "writeCFGFile: ERROR: " + file + ": creating the new file failed (No such file or directory), the old file is kept\n");
}

// A write that fails half-way (a full disk; here the file-size limit, as "ulimit -f 4" sets it)
// must neither end the game with SIGXFSZ nor cost the old file.
TEST_F(ConfigTest, FileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
    const std::string file = path("user.cfg");
    std::string old;
    for (int i = 0; old.size() < 4090; ++i) old += "old" + std::to_string(i) + " " + std::string(20, 'o') + "\n";
    old.resize(4089);
    old += "\n";
    writeFile(file, old);
    for (int i = 0; i < 500; ++i) C_ExecuteLine("cvar" + std::to_string(i) + " " + std::string(40, 'v'));

    const ChildRun run = writeInChild(file, false, 4096);
    EXPECT_TRUE(exitedCleanly(run.status)) << describe(run.status);
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(run.log, "writeCFGFile: ERROR: " + file + ": writing failed (File too large), the old file is kept\n");
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"user.cfg"});  // the new file is gone

    // Rewritten in place (the folder takes no new file), the old bytes are put back.
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    const ChildRun inPlace = writeInChild(file, true, 4096);
    EXPECT_TRUE(exitedCleanly(inPlace.status)) << describe(inPlace.status);
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(inPlace.log, "writeCFGFile: WARNING: " + file +
                               ": no new file can be made in its folder (Permission denied), written in place: the "
                               "write is not atomic\n"
                               "writeCFGFile: ERROR: " +
                               file + ": writing failed (File too large), the old contents are put back\n");

    // Without the limit the same write goes through whole.
    writeCFGFile(file);
    ASSERT_TRUE(readCFGFile(file));
    EXPECT_EQ(cvar("cvar499"), std::string(40, 'v'));
    EXPECT_EQ(cvar("old0"), "<absent>");
}

// The player's file and folder decide how the write goes; root ignores modes, so the write runs
// as the user "nobody".
TEST_F(ConfigTest, WriteAsPlayerFollowsFileAndFolderPermissions) {
    C_ExecuteLine("fov 100");
    const std::string old = "fov 90\n";
    struct Case {
        const char* what;
        int mode;  // of the old file; 0 for none
        bool playersFolder;
        bool written;
        const char* log;  // after "writeCFGFile: " and the file name
    };
    const Case cases[] = {
        {"own file and folder", 0640, true, true, ""},
        {"read-only file", 0444, true, false,
         "WARNING: %: cannot be opened for writing (Permission denied), left as it is\n"},
        {"folder of another user", 0640, false, true,
         "WARNING: %: no new file can be made in its folder (Permission denied), written in place: the write is "
         "not atomic\n"},
        {"read-only file in a folder of another user", 0444, false, false,
         "WARNING: %: cannot be opened for writing (Permission denied), left as it is\n"},
        {"no file in a folder of another user", 0, false, false,
         "ERROR: %: creating the new file failed (Permission denied), the old file is kept\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        if (c.playersFolder) {
            ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
        }
        const std::string file = (folder / "user.cfg").string();
        if (c.mode) {
            writeFile(file, old);
            ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        }

        const ChildRun run = writeInChild(file, true);
        ASSERT_TRUE(exitedCleanly(run.status)) << describe(run.status);
        std::string log = c.log;
        if (!log.empty()) log = "writeCFGFile: " + log.replace(log.find('%'), 1, file);
        EXPECT_EQ(run.log, log);
        if (!c.mode) {
            EXPECT_TRUE(entries(folder).empty());
            continue;
        }
        EXPECT_EQ(readFile(file), c.written ? "fov 100\n" : old);
        EXPECT_EQ(entries(folder), std::vector<std::string>{"user.cfg"});
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.mode));
        EXPECT_EQ(st.st_uid, kNobody);
    }
}

int failingSync(int) {
    errno = EIO;
    return -1;
}

// A disk that fails the flush: the old file stays and the log names the step.
TEST_F(ConfigTest, FailedFlushKeepsTheOldFileAndNamesTheStep) {
    const std::string file = path("user.cfg");
    writeFile(file, "fov 90\n");
    C_ExecuteLine("fov 100");
    const vok::base::SyncCall saved = vok::base::setReplaceFileSync(failingSync);
    const std::string log = logOf([&] { writeCFGFile(file); });
    vok::base::setReplaceFileSync(saved);
    EXPECT_EQ(readFile(file), "fov 90\n");
    EXPECT_EQ(
        log, "writeCFGFile: ERROR: " + file + ": flushing to disk failed (Input/output error), the old file is kept\n");
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"user.cfg"});
}

int killingSync(int) { return raise(SIGKILL); }

// A kill between the new file's creation and the rename leaves "user.cfg.new-XXXXXX" beside the
// whole old file; the next write removes it.
TEST_F(ConfigTest, KilledWriteLeavesALeftoverThatTheNextWriteRemoves) {
    const std::string file = path("user.cfg");
    writeFile(file, "fov 90\n");
    C_ExecuteLine("fov 100");
    const ChildRun killed =
        writeInChild(file, false, RLIM_INFINITY, [] { vok::base::setReplaceFileSync(killingSync); });
    ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << describe(killed.status);
    EXPECT_EQ(readFile(file), "fov 90\n");
    const std::vector<std::string> left = entries(dir_);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].rfind("user.cfg.new-", 0), 0u) << left[1];

    const std::string log = logOf([&] { writeCFGFile(file); });
    EXPECT_EQ(log, "writeCFGFile: " + (dir_ / left[1]).string() + ": left by an interrupted write, removed\n");
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"user.cfg"});
    EXPECT_EQ(readFile(file), "fov 100\n");
}

// A pipe in place of the file: a blocking open would hang the start and the exit.
TEST_F(ConfigTest, PipeAsConfigurationIsRefusedWithoutHanging) {
    alarm(30);  // a hang ends the test process
    const std::string file = path("user.cfg");
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    bool found = true;
    std::string log = logOf([&] { found = readCFGFile(file); });
    EXPECT_FALSE(found);
    EXPECT_EQ(log, "Localfile::open: WARNING: " + file + ": not a regular file, refused\n"
                   "readCFGFile: could not find " + file + "\n");

    C_ExecuteLine("fov 90");
    log = logOf([&] { writeCFGFile(file); });
    EXPECT_EQ(log, "writeCFGFile: WARNING: " + file + ": not a regular file, refused\n");
    EXPECT_TRUE(fs::is_fifo(file));
    alarm(0);
}

TEST_F(ConfigTest, EmptyTableWritesEmptyFile) {
    const std::string file = path("empty.cfg");
    writeFile(file, "old contents\n");
    writeCFGFile(file);
    EXPECT_EQ(readFile(file), "");
}

TEST_F(ConfigTest, BinaryBytesLongLinesAndManyNamesLoad) {
    std::mt19937 rng(1234);
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(rng() & 0xff));
    bytes += "\nzero";
    bytes.push_back('\0');
    bytes += "name v";
    bytes.push_back('\0');
    bytes += "\n";
    bytes += "long " + std::string(3 << 20, 'x') + " " + std::string(1 << 20, 'y') + "\n";
    bytes += std::string(2 << 20, 'k') + "\n";
    for (int i = 0; i < 5000; ++i) bytes += "name" + std::to_string(i) + " " + std::to_string(i) + "\n";
    const std::string file = path("junk.cfg");
    writeFile(file, bytes);

    ASSERT_TRUE(readCFGFile(file));
    EXPECT_EQ(cvar("long"), std::string(3 << 20, 'x'));
    EXPECT_EQ(cvar(std::string(2 << 20, 'k').c_str()), "");
    EXPECT_EQ(cvar("name0"), "0");
    EXPECT_EQ(cvar("name4999"), "4999");
    // A zero byte is token content.
    vok::base::String value;
    ASSERT_TRUE(C_GetCvarString(std::string("zero\0name", 9), value));
    EXPECT_EQ(value.STLstring(), std::string("v\0", 2));

    // And it all survives a write and a second read.
    const std::string out = path("out.cfg");
    writeCFGFile(out);
    ASSERT_TRUE(readCFGFile(out));
    EXPECT_EQ(cvar("name2500"), "2500");
    EXPECT_EQ(cvar("long"), std::string(3 << 20, 'x'));
}

}  // namespace
