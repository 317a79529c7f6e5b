// Decoded screenshots and the measures the picture tests use.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "vok/video/Texture2D.h"

struct Picture {
    std::vector<unsigned char> rgba;
    unsigned width = 0, height = 0;

    std::size_t colours() const {
        std::set<unsigned> seen;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            seen.insert(rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16);
        return seen.size();
    }
    double brightness() const {
        double sum = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) sum += (rgba[i] + rgba[i + 1] + rgba[i + 2]) / 3.0;
        return rgba.empty() ? 0 : sum / double(rgba.size() / 4);
    }
};

// An image file (PNG, JPEG, TGA) decoded to RGBA; empty when it cannot be read.
inline Picture loadPicture(const std::string& file) {
    Picture p;
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!data.empty()) vok::video::decodeImageRGBA(data.data(), data.size(), p.rgba, p.width, p.height);
    return p;
}

// Mean absolute difference per colour channel of two pictures of the same size (255 otherwise).
inline double pictureDifference(const Picture& a, const Picture& b) {
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]));
    return sum / double(a.rgba.size() / 4 * 3);
}
