// The engine's log stream.
#pragma once

#include "vok/base/Streamable.h"

namespace vok::base {

enum Logtype { LOG_INFO = 0, LOG_DEBUG = 1, LOG_NOTICE = 2, LOG_WARNING = 3, LOG_ERROR = 4 };

// The stream that all log text goes to (a sink that drops text until a target is set).
Streamable& logstream();
// Makes target the log stream; the caller keeps it alive until logging ends.
Streamable& logstream(Streamable& target);
// Detaches the current target (text is dropped again).
void resetLogstream();

// Writes the tag (and "WARNING: "/"ERROR: " for those types) and returns the log stream
// for the rest of the line: "tag: ERROR: text".
Streamable& log(const char* tag, Logtype type);

// Counting of live engine objects made with the class allocators.
void startInstanceLogging();
void endInstanceLogging();
void dumpInstanceLoggingStats();
// Objects alive now among those counted since startInstanceLogging.
long liveInstances();

}  // namespace vok::base
