// Loading a plug-in of the run folder in tests.
#pragma once

#include <string>

#include "vok/base/Dynobject.h"

inline std::string pluginFile(const char* name) {
    return std::string(VELTO_RUN_FOLDER) + "/" + name + ".so";
}

template <typename Fn>
Fn pluginFunction(const vok::base::Dynobject& lib, const char* symbol) {
    return reinterpret_cast<Fn>(lib.function(symbol));
}
