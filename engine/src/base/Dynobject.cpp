/*
 * Loads shared libraries with dlopen and finds symbols in them with dlsym. The constructor first
 * vets each candidate path with checkLocalFile, which refuses folders, fifos and other non-regular
 * files. It then tries a bare name beside the executable, then as given. On failure handle_ stays
 * null and function returns null.
 */
#include "vok/base/Dynobject.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "vok/base/Localfile.h"

namespace vok::base {

namespace {

void* openLibrary(const std::string& path) {
    // dlopen would block on a fifo; a bare name that is not in the folder is searched for.
    if (!checkLocalFile(path, "Dynobject", true)) return nullptr;
    dlerror();
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

Dynobject::Dynobject(const char* file) {
    if (!file || !*file) return;
    std::string name = file;
    std::string tried = name;
    // A name without a slash, such as "libx.so", is tried as programFolder() + "/libx.so" first;
    // if that fails, dlopen gets the bare name and searches the loader's paths.
    if (name.find('/') == std::string::npos) {
        tried = programFolder().STLstring() + "/" + name;
        handle_ = openLibrary(tried);
    }
    if (!handle_) {
        tried = name;
        handle_ = openLibrary(tried);
    }
    if (!handle_) return;
    path_ = tried;
    link_map* map = nullptr;
    // The link map's name is the path the loader actually opened; it replaces the tried path only
    // when non-empty.
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        path_ = map->l_name;
}

Dynobject::~Dynobject() {
    if (handle_) dlclose(handle_);
}

void* Dynobject::function(const char* symbol) const {
    if (!handle_ || !symbol) return nullptr;
    dlerror();
    return dlsym(handle_, symbol);
}

String programFolder() {
    std::string buf(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // An error, or a result that fills all 4096 bytes and may be cut, falls back to ".".
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return String(".");
    buf.resize(static_cast<std::size_t>(n));
    std::size_t slash = buf.rfind('/');
    if (slash == std::string::npos) return String(".");
    return String(buf.substr(0, slash));
}

}  // namespace vok::base
