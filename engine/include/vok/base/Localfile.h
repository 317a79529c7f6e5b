// Files by relative name. Reading tries the working directory first, then the PhysicsFS
// search path (archives and the base folder); writing goes to the working directory only.
// Cost: an open tries the working directory, then asks PhysicsFS once; reads are not buffered
// beyond what stdio and PhysicsFS do.
#pragma once

#include <cstdio>

#include "vok/base/Streamable.h"

namespace vok::base {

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
    bool eof_ = false;
    bool writing_ = false;
};

}  // namespace vok::base
