// libFuzzer target: any bytes as a shader script.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vok/scene/Q3Shaderlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vok::scene::Q3Shaderlist list;
    list.parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.shader");
    if (list.size() > 0) list.find("textures/base_wall/x");
    return 0;
}
