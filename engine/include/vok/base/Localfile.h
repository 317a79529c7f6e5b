// Files by relative name. Reading tries the working directory first, then the PhysicsFS
// search path (archives and the base folder); a folder in the working directory is no file, so
// its name is looked up on the search path. Writing goes to the working directory only.
// Only regular files open, for reading and writing alike: a fifo, a device, a socket or a folder
// on the search path is refused with a log line (a fifo would block the open, a device never
// ends), and so is a file to read that is larger than kMaxReadBytes. Reads stop at the size the
// file had when it was opened, so a file that grows meanwhile still ends.
// Cost: an open tries the working directory, then asks PhysicsFS once (a stat, then the open);
// reads are not buffered beyond what stdio and PhysicsFS do.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vok/base/Streamable.h"

namespace vok::base {

// The most bytes that a file opened for reading may hold: 256 MiB.
constexpr std::uint64_t kMaxReadBytes = std::uint64_t(256) << 20;

// For callers that open a working-directory file with another API (streams): true when name is a
// regular file of at most kMaxReadBytes, or when nothing is there and absentOk is set. Anything
// else is refused with a log line under tag; a missing file is left to the caller to report.
bool checkLocalFile(const String& name, const char* tag, bool absentOk);

// Replaces the working-directory file name with size bytes as one step: they go to a new file in
// the same folder, which is flushed to disk and renamed over name. When any step fails, the old
// file stays as it was, the new one is removed and a log line under tag says why. A name that
// is there but is no regular file, or that cannot be opened for writing (a read-only file), is
// left as it is with a log line. The new file takes the old one's permissions (0644 when there
// was none). Where the folder takes no new file but the file takes a write, the file is
// rewritten in place (not atomic, logged); a step that fails there puts the old bytes back.
// A kill before the rename leaves the new file ("name.new-XXXXXX") beside the whole old one; the
// next call removes such files of this user. SIGXFSZ is ignored during the call, so a write
// past the file-size limit fails with EFBIG. Cost: a listing of the folder and two fsync
// calls, one for the file and one for its folder.
bool replaceFile(const String& name, const void* data, std::size_t size, const char* tag);

// Swaps the call that replaceFile flushes a file with (fsync; null restores it) and returns
// the one before: a test seam for a failing disk.
using SyncCall = int (*)(int fd);
SyncCall setReplaceFileSync(SyncCall sync);

class Localfile : public LocalStreamable {
public:
    Localfile() = default;
    Localfile(const String& name, const char* mode) { open(name, mode); }
    ~Localfile() override;
    Localfile(const Localfile&) = delete;
    Localfile& operator=(const Localfile&) = delete;

    // Modes: "rb", "rt", "r" read; "wt" (and "wb") write, replacing the file. Returns streamIsOk().
    bool open(const String& name, const char* mode);
    void close();

    std::size_t read(void* dest, std::size_t size) override;
    std::size_t write(const void* src, std::size_t size) override;
    bool streamIsOk() const override;
    bool eof() const override;
    std::uint64_t size() const override;
    std::uint64_t tell() const override;
    bool seek(std::uint64_t pos) override;
    // Pushes buffered written bytes to the file.
    void flush();

    // The name the file was opened with.
    const String& name() const { return name_; }

private:
    String name_;
    std::FILE* fp_ = nullptr;
    void* physfs_ = nullptr;  // PHYSFS_File* when the file came from the search path
    std::uint64_t limit_ = 0;  // bytes that reading may reach: the size at the open
    std::uint64_t pos_ = 0;    // read position
    bool eof_ = false;
    bool writing_ = false;
};

}  // namespace vok::base
