#include "vok/base/Localfile.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include <physfs.h>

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

// fopen succeeds on directories; only regular files count as found.
bool isRegularFile(std::FILE* fp) {
    struct stat st;
    return fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Localfile::~Localfile() { close(); }

bool Localfile::open(const String& name, const char* mode) {
    close();
    name_ = name;
    Mode m = parseMode(mode);
    if (m == Mode::Invalid || name.empty()) return false;

    if (m == Mode::Write) {
        fp_ = std::fopen(name.cstr(), "wb");
        writing_ = fp_ != nullptr;
        return streamIsOk();
    }

    fp_ = std::fopen(name.cstr(), "rb");
    if (fp_ && !isRegularFile(fp_)) {
        std::fclose(fp_);
        fp_ = nullptr;
    }
    if (!fp_ && PHYSFS_isInit()) {
        std::string n = physfsName(name.STLstring());
        if (!n.empty()) physfs_ = PHYSFS_openRead(n.c_str());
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
    eof_ = false;
    writing_ = false;
}

std::size_t Localfile::read(void* dest, std::size_t size) {
    if (!dest || size == 0) return 0;
    std::size_t n = 0;
    if (physfs_) {
        PHYSFS_sint64 r = PHYSFS_readBytes(pfile(physfs_), dest, size);
        n = r > 0 ? static_cast<std::size_t>(r) : 0;
    } else if (fp_ && !writing_) {
        n = std::fread(dest, 1, size, fp_);
    }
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
    return eof_ || tell() >= size();
}

std::uint64_t Localfile::size() const {
    if (physfs_) {
        PHYSFS_sint64 len = PHYSFS_fileLength(pfile(physfs_));
        return len > 0 ? static_cast<std::uint64_t>(len) : 0;
    }
    if (fp_) {
        std::fflush(fp_);
        struct stat st;
        if (fstat(fileno(fp_), &st) == 0 && st.st_size > 0) return static_cast<std::uint64_t>(st.st_size);
    }
    return 0;
}

std::uint64_t Localfile::tell() const {
    if (physfs_) {
        PHYSFS_sint64 pos = PHYSFS_tell(pfile(physfs_));
        return pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
    }
    if (fp_) {
        off_t pos = ftello(fp_);
        return pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
    }
    return 0;
}

bool Localfile::seek(std::uint64_t pos) {
    bool ok = false;
    if (physfs_) ok = pos <= size() && PHYSFS_seek(pfile(physfs_), pos) != 0;
    else if (fp_) ok = (writing_ || pos <= size()) && fseeko(fp_, static_cast<off_t>(pos), SEEK_SET) == 0;
    if (ok) eof_ = false;
    return ok;
}

void Localfile::flush() {
    if (fp_) std::fflush(fp_);
}

}  // namespace vok::base
