// Where the data tests find the built run folder's "varuredir" and the committed data sources.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace datatest {

inline std::string Varuredir() { return VELTO_VARUREDIR; }
inline std::string GameSource() { return VELTO_GAME_SOURCE; }

// The whole file, or an empty vector when it cannot be read.
inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& path) {
    std::vector<unsigned char> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

// The three maps of the "nextmap" cycle, in cycle order.
inline const std::vector<std::string>& MapCycle() {
    static const std::vector<std::string> cycle{"map1", "velto0104s", "zero152"};
    return cycle;
}

}  // namespace datatest
