/*
 * Tests Localfile, which opens files for reading from the working directory first and then from
 * the PhysicsFS search path, but writes only in the working directory. Non-regular files, folders
 * and files above kMaxReadBytes are refused with a log line, and reads stop at the size the file
 * had when it was opened. checkLocalFile applies the same checks for callers that open files
 * themselves. replaceFile writes a whole new file beside the old one, swaps it in and removes
 * leftovers of interrupted writes. Each test runs in a fresh working directory, and PhysicsFS is
 * shut down after it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <physfs.h>

#include "vok/base/Localfile.h"
#include "tests/support/OpenArena.h"
#include "vok/base/Log.h"

namespace fs = std::filesystem;
using vok::base::Localfile;
using vok::base::String;

namespace {

void writeFile(const fs::path& p, const std::string& text) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Reads from the current position to the end, as the calls below use it.
std::string readText(Localfile& f) {
    String s;
    f.readStr(s, 0);
    return s.STLstring();
}

// Runs each test in a fresh working directory.
class LocalfileTest : public ::testing::Test {
protected:
    // The folder name carries the process id and any leftover of that name is removed first;
    // working in its "work" subfolder puts sibling folders such as "base" outside the working
    // directory.
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("vok_localfile_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        fs::current_path(dir_ / "work");
    }
    // PhysicsFS is shut down only if the test started it, and the old directory is restored before
    // the temporary tree is deleted.
    void TearDown() override {
        if (PHYSFS_isInit()) PHYSFS_deinit();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // Starts PhysicsFS with folder (outside the working directory) on the search path.
    void mountSearchPath(const fs::path& folder) {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        // The final 1 appends the folder to the end of the PhysicsFS search path.
        ASSERT_NE(PHYSFS_mount(folder.c_str(), nullptr, 1), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    }

    fs::path old_, dir_;
};

}  // namespace

TEST_F(LocalfileTest, WritesThenReadsFromWorkingDirectory) {
    {
        Localfile out("user.cfg", "wt");
        ASSERT_TRUE(out.streamIsOk());
        // 22 bytes: "fov 90" (6), CRLF (2), "sensitivity 1" (13) and LF (1).
        out.writeStr("fov 90\r\nsensitivity 1\n");
        char c;
        // Reading from a file opened for writing yields nothing.
        EXPECT_EQ(out.read(&c, 1), 0u);
    }
    Localfile in;
    ASSERT_TRUE(in.open("user.cfg", "rt"));  // text mode keeps the bytes as they are
    EXPECT_EQ(in.name(), "user.cfg");
    EXPECT_EQ(in.size(), 22u);
    std::string line;
    ASSERT_TRUE(in.readLine(line));
    EXPECT_EQ(line, "fov 90");
    // readLine drops the CRLF, and the position is 6 + 2 = 8.
    EXPECT_EQ(in.tell(), 8u);
    EXPECT_FALSE(in.eof());
    // Writing to a file opened for reading yields nothing.
    EXPECT_EQ(in.write("x", 1), 0u);
    EXPECT_EQ(readText(in), "sensitivity 1\n");
    EXPECT_TRUE(in.eof());

    // Seeking clears end of file; the rest is the 18 bytes after "fov ".
    ASSERT_TRUE(in.seek(4));
    EXPECT_FALSE(in.eof());
    std::vector<unsigned char> rest = in.readAll();
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "90\r\nsensitivity 1\n");
    // Seeking past the 22-byte size fails.
    EXPECT_FALSE(in.seek(23));

    // "wt" replaces the old contents.
    { Localfile out("user.cfg", "wb"); out.writeStr("x"); }
    // The short mode "r" also opens for reading.
    Localfile again("user.cfg", "r");
    EXPECT_EQ(readText(again), "x");
}

TEST_F(LocalfileTest, MissingOrUnusableFilesAreNotOk) {
    fs::create_directories("maps");
    struct Case {
        const char* name;
        const char* mode;
    };
    // Each case must fail to open, after which reads, writes and size all give 0, eof is true and
    // closing twice does no harm.
    const Case cases[] = {
        {"nothere.cfg", "rb"},
        {"maps", "rb"},             // a folder is not a file
        {"", "rb"},
        {"nothere/x.cfg", "wt"},    // folder missing
        {"user.cfg", "a"},          // unknown mode
        {"user.cfg", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Localfile f;
        EXPECT_FALSE(f.open(c.name, c.mode));
        EXPECT_FALSE(f.streamIsOk());
        char buf[8];
        EXPECT_EQ(f.read(buf, sizeof buf), 0u);
        EXPECT_EQ(f.write("x", 1), 0u);
        EXPECT_EQ(f.size(), 0u);
        EXPECT_TRUE(f.eof());
        f.close();
        f.close();
    }
    // The refused modes never create the file.
    EXPECT_FALSE(fs::exists("user.cfg"));
}

TEST_F(LocalfileTest, FallsBackToSearchPath) {
    writeFile(dir_ / "base" / "maps" / "probe.txt", "from the search path\n");
    writeFile(dir_ / "base" / "both.txt", "search path");
    writeFile("both.txt", "working directory");
    // A folder in the working directory named like the search path's file does not hide it.
    writeFile(dir_ / "base" / "shadowed.txt", "archive's file");
    fs::create_directories("shadowed.txt");

    // Before PhysicsFS starts only the working directory counts.
    EXPECT_FALSE(Localfile("maps/probe.txt", "rb").streamIsOk());
    mountSearchPath(dir_ / "base");

    // A leading "./" and backslash separators resolve to the same search-path file.
    for (const char* name : {"maps/probe.txt", "./maps/probe.txt", "maps\\probe.txt"}) {
        SCOPED_TRACE(name);
        Localfile f(name, "rb");
        ASSERT_TRUE(f.streamIsOk());
        // 21 bytes: 20 characters and the newline; seek(9) skips "from the ", and seek(22) lies
        // past the end.
        EXPECT_EQ(f.size(), 21u);
        std::string line;
        ASSERT_TRUE(f.readLine(line));
        EXPECT_EQ(line, "from the search path");
        EXPECT_TRUE(f.eof());
        ASSERT_TRUE(f.seek(9));
        EXPECT_EQ(f.tell(), 9u);
        EXPECT_EQ(readText(f), "search path\n");
        EXPECT_FALSE(f.seek(22));
        f.close();
        EXPECT_FALSE(f.streamIsOk());
    }

    Localfile both("both.txt", "rt");
    // A file present in both places is read from the working directory.
    EXPECT_EQ(readText(both), "working directory");
    EXPECT_FALSE(Localfile("maps/other.txt", "rb").streamIsOk());
    Localfile shadowed("shadowed.txt", "rb");
    EXPECT_EQ(readText(shadowed), "archive's file");
    // The working directory holds a folder of that name, and the search-path file is never a
    // target for writing, so the open fails.
    EXPECT_FALSE(Localfile("shadowed.txt", "wt").streamIsOk());  // writing never leaves the working directory
}

TEST_F(LocalfileTest, ReadsFromPk3Archive) {
    // A pk3 is a zip archive, which PhysicsFS mounts like a folder.
    const fs::path pak = fs::path(openarena::kFolder) / "pak0.pk3";
    ASSERT_TRUE(fs::is_regular_file(pak)) << pak << " is missing: scripts/setup installs the OpenArena data";
    mountSearchPath(pak);
    Localfile f("scripts/shaderlist.txt", "rb");
    ASSERT_TRUE(f.streamIsOk());
    EXPECT_EQ(f.size(), 183u);
    std::vector<unsigned char> all = f.readAll();
    EXPECT_EQ(all.size(), 183u);
    // After a read to the end, seek(0) must allow a second full read equal to the first.
    ASSERT_TRUE(f.seek(0));
    EXPECT_EQ(f.readAll(), all);
}

namespace {

// Ends the test process if an open blocks, so that a hang fails the test instead of the run.
class HangGuard {
public:
    // alarm(30) raises SIGALRM after 30 seconds, whose default action ends the process; the
    // destructor cancels it.
    HangGuard() { alarm(30); }
    ~HangGuard() { alarm(0); }
};

// The log as text while alive.
class LogText {
public:
    // Routes the log into an in-memory stream; the destructor restores the normal log output.
    LogText() { vok::base::logstream(stream_); }
    ~LogText() { vok::base::resetLogstream(); }
    std::string text() const { return std::string(stream_.data().begin(), stream_.data().end()); }

private:
    vok::base::MemStreamable stream_;
};

}  // namespace

TEST_F(LocalfileTest, NonRegularFilesAreRefusedWithALogLine) {
    HangGuard guard;
    // A FIFO in the working directory and one on the search path, plus a folder there, cover each
    // kind of refusal.
    ASSERT_EQ(mkfifo("fifo.bsp", 0644), 0);
    fs::create_directories("maps");
    fs::create_directories(dir_ / "base" / "textures");
    ASSERT_EQ(mkfifo((dir_ / "base" / "pipe.jpg").c_str(), 0644), 0);
    mountSearchPath(dir_ / "base");
    struct Case {
        const char* name;
        const char* mode;
        const char* why;
    };
    const Case cases[] = {
        {"fifo.bsp", "rb", "not a regular file"},
        {"fifo.bsp", "wt", "not a regular file"},   // no reader: a blocking open would wait
        {"/dev/zero", "rb", "not a regular file"},  // endless
        {"/dev/null", "wb", "not a regular file"},
        {"pipe.jpg", "rb", "not a regular file"},  // from the search path
        {"textures", "rb", "a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        LogText log;
        Localfile f;
        EXPECT_FALSE(f.open(c.name, c.mode));
        EXPECT_FALSE(f.streamIsOk());
        // Each line names the function, the file and the reason, such as "Localfile::open:
        // WARNING: textures: a folder, not a file, refused".
        EXPECT_EQ(log.text(), std::string("Localfile::open: WARNING: ") + c.name + ": " + c.why + ", refused\n");
    }
    // The refused open for writing leaves the FIFO in place.
    EXPECT_TRUE(fs::is_fifo("fifo.bsp"));

    // The check for callers that open with streams.
    LogText log;
    // The second argument becomes the log line's prefix; with the third true a missing file
    // passes, with false it does not.
    EXPECT_FALSE(vok::base::checkLocalFile("fifo.bsp", "G_CmdPlay", true));
    EXPECT_EQ(log.text(), "G_CmdPlay: WARNING: fifo.bsp: not a regular file, refused\n");
    EXPECT_TRUE(vok::base::checkLocalFile("absent.vdm", "G_CmdRecord", true));
    EXPECT_FALSE(vok::base::checkLocalFile("absent.vdm", "G_CmdPlay", false));
    writeFile("demo.vdm", "veltodemo 5");
    EXPECT_TRUE(vok::base::checkLocalFile("demo.vdm", "G_CmdPlay", false));
}

TEST_F(LocalfileTest, ReadsAreBoundedBySizeCapAndSizeAtOpen) {
    // Sparse files: the size costs no disk.
    for (std::uint64_t size : {vok::base::kMaxReadBytes, vok::base::kMaxReadBytes + 1}) {
        SCOPED_TRACE(size);
        { std::ofstream("big.bin"); }
        fs::resize_file("big.bin", size);
        LogText log;
        const bool fits = size <= vok::base::kMaxReadBytes;
        Localfile f;
        EXPECT_EQ(f.open("big.bin", "rb"), fits);
        EXPECT_EQ(vok::base::checkLocalFile("big.bin", "tag", false), fits);
        if (!fits) {
            EXPECT_NE(log.text().find("Localfile::open: WARNING: big.bin: too large (268435457 bytes, at most 268435456), refused\n"),
                      std::string::npos);
        }
    }

    // A file that grows while it is read ends where it ended at the open.
    writeFile("growing.log", "first\n");
    Localfile in("growing.log", "rb");
    ASSERT_TRUE(in.streamIsOk());
    // Appended after the open, so reads stop at the 6 bytes seen then and size stays 6.
    std::ofstream(fs::path("growing.log"), std::ios::app) << "more lines\n";
    EXPECT_EQ(readText(in), "first\n");
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.size(), 6u);
}

TEST_F(LocalfileTest, ReplaceFileSwapsWholeFilesOnly) {
    writeFile("user.cfg", "fov 90\n");
    // The old file is owner read and write only.
    fs::permissions("user.cfg", fs::perms::owner_read | fs::perms::owner_write);
    {
        LogText log;
        EXPECT_TRUE(vok::base::replaceFile("user.cfg", "fov 100\n", 8, "writeCFGFile"));
        // A successful replace logs nothing.
        EXPECT_EQ(log.text(), "");
    }
    std::ifstream in("user.cfg");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "fov 100\n");
    // The replacement keeps the old file's permissions.
    EXPECT_EQ(fs::status("user.cfg").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_TRUE(vok::base::replaceFile("new.cfg", "a 1\n", 4, "tag"));
    // A file that did not exist before gets owner read and write plus read for group and others.
    EXPECT_EQ(fs::status("new.cfg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // Nothing but the two files: no new file left behind.
    int entries = 0;
    // Only user.cfg and new.cfg are regular files here, so no temporary file stayed behind.
    for (const auto& e : fs::directory_iterator(".")) entries += e.is_regular_file();
    EXPECT_EQ(entries, 2);

    LogText log;
    EXPECT_FALSE(vok::base::replaceFile("missing/user.cfg", "x", 1, "writeCFGFile"));
    // rfind from position 0 checks that the log text starts with this prefix; the reason after it
    // comes from the system.
    EXPECT_EQ(log.text().rfind("writeCFGFile: ERROR: missing/user.cfg: creating the new file failed (", 0), 0u) << log.text();
}

// A kill between the new file's creation and the rename leaves "name.new-XXXXXX" behind; the next
// replace removes exactly those files of this user beside that name, and nothing else.
TEST_F(LocalfileTest, ReplaceFileRemovesItsOwnLeftoversOnly) {
    fs::create_directories("cfg");
    writeFile("cfg/user.cfg", "old\n");
    // Names that count as leftovers: the target name, ".new-" and exactly six letters or digits.
    const char* const leftovers[] = {"cfg/user.cfg.new-Ab12Cd", "cfg/user.cfg.new-000000", "cfg/user.cfg.new-zzzzzz"};
    // Each of these differs by length, one character, the separator, the stem or the folder, and
    // must stay.
    const char* const others[] = {
        "cfg/user.cfg.new-Ab12C",     "cfg/user.cfg.new-Ab12Cde", "cfg/user.cfg.new-Ab-2Cd", "cfg/user.cfg.new-Ab 2Cd",
        "cfg/user.cfg.new-Ab12C\xe9", "cfg/user.cfgxnew-Ab12Cd",  "cfg/user.cfg.new-",       "cfg/other.cfg.new-Ab12Cd",
        "cfg/xuser.cfg.new-Ab12Cd",   "cfg/user.cfg.newxAb12Cd",  "cfg/user.cfg.backup",     "cfg/user.cfg.Ab12Cd",
        "user.cfg.new-Ab12Cd",  // another folder
    };
    for (const char* name : leftovers) writeFile(name, "fov 9");
    for (const char* name : others) writeFile(name, "keep");
    // A folder, a symlink to a file outside and a file owned by uid 65534 carry valid-looking
    // names but must stay too, and the symlink's target must survive.
    fs::create_directories("cfg/user.cfg.new-Dir123");
    writeFile("cfg/user.cfg.new-Dir123/x", "keep");
    writeFile("target", "keep");
    fs::create_symlink("../target", "cfg/user.cfg.new-Lnk123");
    writeFile("cfg/user.cfg.new-Oth123", "keep");
    // Changing a file's owner needs root.
    ASSERT_EQ(chown("cfg/user.cfg.new-Oth123", 65534, 65534), 0) << "the test runs as root";

    LogText log;
    EXPECT_TRUE(vok::base::replaceFile("cfg/user.cfg", "new\n", 4, "writeCFGFile"));
    for (const char* name : leftovers) {
        EXPECT_FALSE(fs::exists(name)) << name;
        // Each removal is logged under the caller's tag.
        EXPECT_NE(log.text().find(std::string("writeCFGFile: ") + name + ": left by an interrupted write, removed\n"),
                  std::string::npos)
            << log.text();
    }
    for (const char* name : others) EXPECT_TRUE(fs::exists(name)) << name;
    EXPECT_TRUE(fs::exists("cfg/user.cfg.new-Dir123/x"));
    EXPECT_TRUE(fs::is_symlink("cfg/user.cfg.new-Lnk123"));
    EXPECT_TRUE(fs::exists("target"));
    EXPECT_TRUE(fs::exists("cfg/user.cfg.new-Oth123"));
    std::ifstream in("cfg/user.cfg");
    // The target itself holds the new content.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "new\n");
}
