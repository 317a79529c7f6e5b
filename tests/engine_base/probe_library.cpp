// Exports an unmangled C function returning 42, so a loader can look it up by the plain name
// engineBaseProbe.
extern "C" int engineBaseProbe() { return 42; }
