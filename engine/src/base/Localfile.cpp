#include "vok/base/Localfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include <physfs.h>

#include "vok/base/Log.h"

namespace vok::base {

namespace {

PHYSFS_File* pfile(void* p) { return static_cast<PHYSFS_File*>(p); }

enum class Mode { Invalid, Read, Write };

Mode parseMode(const char* mode) {
    if (!mode) return Mode::Invalid;
    if (!std::strcmp(mode, "r") || !std::strcmp(mode, "rb") || !std::strcmp(mode, "rt")) return Mode::Read;
    if (!std::strcmp(mode, "w") || !std::strcmp(mode, "wb") || !std::strcmp(mode, "wt")) return Mode::Write;
    return Mode::Invalid;
}

// PhysicsFS takes "dir/file" names only: no backslashes, no "./" or leading "/".
std::string physfsName(const std::string& name) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    for (;;) {
        if (n.compare(0, 2, "./") == 0) n.erase(0, 2);
        else if (!n.empty() && n[0] == '/') n.erase(0, 1);
        else break;
    }
    return n;
}

const char* const kFolder = "a folder, not a file";
const char* const kNotRegular = "not a regular file";
const char* const kTooLarge = "too large";

// Why a file of this kind may not be opened, or null when it may.
const char* refusal(bool regular, bool folder, std::uint64_t size, bool reading) {
    if (folder) return kFolder;
    if (!regular) return kNotRegular;
    if (reading && size > kMaxReadBytes) return kTooLarge;
    return nullptr;
}

void logRefusal(const char* tag, const String& name, const char* why, std::uint64_t size) {
    Streamable& out = log(tag, LOG_WARNING) << name << ": " << why;
    if (why == kTooLarge)
        out << " (" << static_cast<unsigned long long>(size) << " bytes, at most "
            << static_cast<unsigned long long>(kMaxReadBytes) << ")";
    out << ", refused\n";
}

// Opens without blocking (a fifo would wait for its other end), checks that the file is
// regular (and small enough to read), then switches the descriptor to blocking reads and
// writes. -1 when nothing could be opened (or a folder is there to read); -2 when something was
// there and was refused.
int openChecked(const String& name, bool reading, std::uint64_t& size) {
    const int flags = (reading ? O_RDONLY : O_WRONLY | O_CREAT) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = ::open(name.cstr(), flags, 0666);
    if (fd < 0) {
        // A fifo without a reader refuses a non-blocking writer.
        if (!reading && errno == ENXIO) {
            logRefusal("Localfile::open", name, kNotRegular, 0);
            return -2;
        }
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    // A folder is not the file: the search path may still hold one of that name.
    if (reading && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (const char* why = refusal(S_ISREG(st.st_mode), S_ISDIR(st.st_mode), size, reading)) {
        logRefusal("Localfile::open", name, why, size);
        ::close(fd);
        return -2;
    }
    if (!reading && ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

Localfile::~Localfile() { close(); }

bool Localfile::open(const String& name, const char* mode) {
    close();
    name_ = name;
    Mode m = parseMode(mode);
    if (m == Mode::Invalid || name.empty()) return false;
    const bool reading = m == Mode::Read;

    std::uint64_t size = 0;
    const int fd = openChecked(name, reading, size);
    if (fd == -2) return false;
    if (fd >= 0) {
        fp_ = fdopen(fd, reading ? "rb" : "wb");
        if (!fp_) {
            ::close(fd);
            return false;
        }
        writing_ = !reading;
        limit_ = size;
        return streamIsOk();
    }
    if (!reading || !PHYSFS_isInit()) return false;

    const std::string n = physfsName(name.STLstring());
    PHYSFS_Stat st;
    if (n.empty() || !PHYSFS_stat(n.c_str(), &st)) return false;
    size = st.filesize > 0 ? static_cast<std::uint64_t>(st.filesize) : 0;
    if (const char* why = refusal(st.filetype == PHYSFS_FILETYPE_REGULAR,
                                  st.filetype == PHYSFS_FILETYPE_DIRECTORY, size, true)) {
        logRefusal("Localfile::open", name, why, size);
        return false;
    }
    physfs_ = PHYSFS_openRead(n.c_str());
    if (physfs_) {
        const PHYSFS_sint64 length = PHYSFS_fileLength(pfile(physfs_));
        limit_ = length > 0 ? std::min(static_cast<std::uint64_t>(length), kMaxReadBytes) : 0;
    }
    return streamIsOk();
}

void Localfile::close() {
    if (fp_) {
        std::fclose(fp_);
        fp_ = nullptr;
    }
    if (physfs_) {
        PHYSFS_close(pfile(physfs_));
        physfs_ = nullptr;
    }
    limit_ = 0;
    pos_ = 0;
    eof_ = false;
    writing_ = false;
}

std::size_t Localfile::read(void* dest, std::size_t size) {
    if (!dest || size == 0) return 0;
    const std::uint64_t left = pos_ < limit_ ? limit_ - pos_ : 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    std::size_t n = 0;
    if (want > 0 && physfs_) {
        PHYSFS_sint64 r = PHYSFS_readBytes(pfile(physfs_), dest, want);
        n = r > 0 ? static_cast<std::size_t>(r) : 0;
    } else if (want > 0 && fp_ && !writing_) {
        n = std::fread(dest, 1, want, fp_);
    }
    pos_ += n;
    if (n < size) eof_ = true;
    return n;
}

std::size_t Localfile::write(const void* src, std::size_t size) {
    if (!fp_ || !writing_ || !src || size == 0) return 0;
    return std::fwrite(src, 1, size, fp_);
}

bool Localfile::streamIsOk() const {
    if (physfs_) return true;
    return fp_ && !std::ferror(fp_);
}

bool Localfile::eof() const {
    if (!fp_ && !physfs_) return true;
    if (writing_) return false;
    return eof_ || pos_ >= limit_;
}

std::uint64_t Localfile::size() const {
    if (physfs_ || (fp_ && !writing_)) return limit_;
    if (fp_) {
        std::fflush(fp_);
        struct stat st;
        if (fstat(fileno(fp_), &st) == 0 && st.st_size > 0) return static_cast<std::uint64_t>(st.st_size);
    }
    return 0;
}

std::uint64_t Localfile::tell() const {
    if (physfs_ || (fp_ && !writing_)) return pos_;
    if (fp_) {
        off_t pos = ftello(fp_);
        return pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
    }
    return 0;
}

bool Localfile::seek(std::uint64_t pos) {
    bool ok = false;
    if (physfs_) ok = pos <= limit_ && PHYSFS_seek(pfile(physfs_), pos) != 0;
    else if (fp_) ok = (writing_ || pos <= limit_) && fseeko(fp_, static_cast<off_t>(pos), SEEK_SET) == 0;
    if (ok) {
        eof_ = false;
        if (!writing_) pos_ = pos;
    }
    return ok;
}

void Localfile::flush() {
    if (fp_) std::fflush(fp_);
}

bool checkLocalFile(const String& name, const char* tag, bool absentOk) {
    struct stat st;
    if (name.empty()) return false;
    if (stat(name.cstr(), &st) != 0) return absentOk && errno == ENOENT;
    const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (const char* why = refusal(S_ISREG(st.st_mode), S_ISDIR(st.st_mode), size, true)) {
        logRefusal(tag, name, why, size);
        return false;
    }
    return true;
}

namespace {

SyncCall syncCall = ::fsync;

// SIGXFSZ ignored while alive, so that a write past the file-size limit fails with EFBIG
// instead of ending the process.
class IgnoreFileSizeSignal {
public:
    IgnoreFileSizeSignal() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        saved_ = sigaction(SIGXFSZ, &ignore, &old_) == 0;
    }
    ~IgnoreFileSizeSignal() {
        if (saved_) sigaction(SIGXFSZ, &old_, nullptr);
    }
    IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
    IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

private:
    struct sigaction old_ {};
    bool saved_ = false;
};

// Writes all size bytes at the descriptor's position; false with errno set when that fails.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes all size bytes and flushes them to disk; the step that failed (errno set), or null.
const char* writeAndSync(int fd, const void* data, std::size_t size) {
    if (!writeAll(fd, data, size)) return "writing";
    if (syncCall(fd) != 0) return "flushing to disk";
    return nullptr;
}

// The new file's name is the target's and kTempSuffix, whose X's mkstemp replaces with six letters
// or digits. The "new-" keeps it apart from a name a player gives a copy ("user.cfg.backup").
constexpr char kTempSuffix[] = ".new-XXXXXX";
constexpr std::size_t kTempPrefixLength = sizeof(kTempSuffix) - 1 - 6;

// True for base + kTempSuffix with its X's replaced by letters or digits.
bool isTempNameOf(const std::string& entry, const std::string& base) {
    if (entry.size() != base.size() + sizeof(kTempSuffix) - 1 || entry.compare(0, base.size(), base) != 0 ||
        entry.compare(base.size(), kTempPrefixLength, kTempSuffix, kTempPrefixLength) != 0)
        return false;
    for (std::size_t i = base.size() + kTempPrefixLength; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Removes the new files that replaceFile left beside target when it was killed before the rename:
// regular files of this user whose name is the target's and a mkstemp suffix.
void removeLeftovers(const std::string& folder, const std::string& base, const char* tag) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        if (!isTempNameOf(entry, base)) continue;
        const std::string path = folder == "." ? entry : folder + (folder == "/" ? "" : "/") + entry;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (unlink(path.c_str()) == 0) log(tag, LOG_NOTICE) << path << ": left by an interrupted write, removed\n";
    }
    closedir(dir);
}

// The folder part of name ("." when there is none) and the file part.
void splitName(const std::string& name, std::string& folder, std::string& base) {
    const std::size_t slash = name.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    base = slash == std::string::npos ? name : name.substr(slash + 1);
}

// Rewrites the open file fd with data where no new file can be made beside it, and closes it.
// When a step fails, the old bytes (when they could be read) are put back.
bool rewriteInPlace(int fd, const String& name, const std::string* old, const void* data, std::size_t size,
                    const char* tag) {
    const char* step = nullptr;
    if (ftruncate(fd, 0) != 0)
        step = "truncating";
    else
        step = writeAndSync(fd, data, size);
    int err = errno;
    bool restored = false;
    if (step && old) {
        restored = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 &&
                   !writeAndSync(fd, old->data(), old->size());
    }
    if (::close(fd) != 0 && !step) {
        step = "closing";
        err = errno;
    }
    if (!step) return true;
    log(tag, LOG_ERROR) << name << ": " << step << " failed (" << std::strerror(err) << "), "
                        << (restored ? "the old contents are put back\n" : "the file may be cut\n");
    return false;
}

// The whole file, or null when it cannot be read or is larger than kMaxReadBytes.
std::unique_ptr<std::string> readWhole(const std::string& name) {
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (!in) return nullptr;
    auto bytes = std::make_unique<std::string>();
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0 && bytes->size() <= kMaxReadBytes) bytes->append(block, n);
    const bool ok = !std::ferror(in) && bytes->size() <= kMaxReadBytes;
    std::fclose(in);
    return ok ? std::move(bytes) : nullptr;
}

}  // namespace

SyncCall setReplaceFileSync(SyncCall sync) {
    const SyncCall old = syncCall;
    syncCall = sync ? sync : ::fsync;
    return old;
}

bool replaceFile(const String& name, const void* data, std::size_t size, const char* tag) {
    const std::string target = name.STLstring();
    if (target.empty()) return false;
    IgnoreFileSizeSignal quietLimit;

    // The file itself must take a write, as an open for writing would; it stays open for the
    // rewrite in place. Non-blocking: a fifo would wait for a reader.
    int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat old {};
    const int openErr = errno;
    const bool existed = fd >= 0 || openErr != ENOENT;
    if (fd < 0 && existed) {
        if (openErr == ENXIO || openErr == EISDIR) {
            logRefusal(tag, name, openErr == EISDIR ? kFolder : kNotRegular, 0);
        } else {
            log(tag, LOG_WARNING) << name << ": cannot be opened for writing (" << std::strerror(openErr)
                                  << "), left as it is\n";
        }
        return false;
    }
    if (fd >= 0 && (fstat(fd, &old) != 0 || !S_ISREG(old.st_mode))) {
        logRefusal(tag, name, S_ISDIR(old.st_mode) ? kFolder : kNotRegular, 0);
        ::close(fd);
        return false;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    std::string folder, base;
    splitName(target, folder, base);
    removeLeftovers(folder, base, tag);

    std::string temp = target + kTempSuffix;
    const int tfd = mkostemp(temp.data(), O_CLOEXEC);
    const int createErr = errno;
    if (tfd < 0 && fd >= 0 && (createErr == EACCES || createErr == EPERM)) {
        log(tag, LOG_WARNING) << name << ": no new file can be made in its folder (" << std::strerror(createErr)
                              << "), written in place: the write is not atomic\n";
        const std::unique_ptr<std::string> oldBytes = readWhole(target);
        return rewriteInPlace(fd, name, oldBytes.get(), data, size, tag);
    }
    if (fd >= 0) ::close(fd);
    errno = createErr;
    auto fail = [&](const char* step, bool made) {
        const int err = errno;
        if (made) unlink(temp.c_str());
        log(tag, LOG_ERROR) << name << ": " << step << " failed (" << std::strerror(err)
                            << "), the old file is kept\n";
        return false;
    };
    if (tfd < 0) return fail("creating the new file", false);

    const char* step = nullptr;
    if (fchmod(tfd, existed ? (old.st_mode & 07777) : 0644) != 0)
        step = "setting its permissions";
    else
        step = writeAndSync(tfd, data, size);
    int err = errno;
    if (::close(tfd) != 0 && !step) {
        step = "closing";
        err = errno;
    }
    errno = err;
    if (step) return fail(step, true);
    if (rename(temp.c_str(), target.c_str()) != 0) return fail("renaming", true);

    // The rename lasts a crash only once the folder is on disk too.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace vok::base
