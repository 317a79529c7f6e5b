// A loaded shared library. A bare file name is looked up in the program's folder first.
#pragma once

#include "vok/base/String.h"

namespace vok::base {

class Dynobject {
public:
    // Never throws: a missing or broken library gives an object whose function() returns null.
    explicit Dynobject(const char* file);
    ~Dynobject();
    Dynobject(const Dynobject&) = delete;
    Dynobject& operator=(const Dynobject&) = delete;

    void* function(const char* symbol) const;
    bool isLoaded() const { return handle_ != nullptr; }
    // The path actually loaded (empty when nothing loaded).
    const String& path() const { return path_; }

private:
    void* handle_ = nullptr;
    String path_;
};

// Folder of the running program (no trailing slash), from /proc/self/exe.
String programFolder();

}  // namespace vok::base
