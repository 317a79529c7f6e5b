// Compiles arbitrary .map text; the compiler must report and never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/mapc/mapc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mapc::CompileOptions options;
    options.luxelSize = 64;  // keeps large fuzzed brushes cheap to light
    mapc::CompileResult r = mapc::MAPC_Compile(std::string(reinterpret_cast<const char*>(data), size), options);
    if (r.ok && r.bsp.size() < 144) __builtin_trap();
    return 0;
}
