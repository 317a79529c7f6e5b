// The built "varuredir" holds every file that the game opens by name, each in a form its reader
// accepts.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "tests/data/DataPaths.h"

namespace {

using datatest::ReadBytes;
using datatest::Varuredir;

// Selects the check run on a file's bytes. Text files are only checked to exist and be non-empty.
enum class Kind { Image, Wav, Mp3, Obj, Text, Bsp };

struct Required {
    const char* path;  // relative to varuredir
    Kind kind;
};

// Each entry is read from varuredir and checked by its kind. A missing or empty file stops the
// whole test at that entry, so the files after it go unchecked in that run.
const Required kRequired[] = {
    // Sky box (the game appends the six suffixes to "varuredir/env/mars/mars").
    {"env/mars/mars_dn.tga", Kind::Image}, {"env/mars/mars_up.tga", Kind::Image},
    {"env/mars/mars_bk.tga", Kind::Image}, {"env/mars/mars_ft.tga", Kind::Image},
    {"env/mars/mars_lf.tga", Kind::Image}, {"env/mars/mars_rt.tga", Kind::Image},
    // Entity models and their skin; the names without a folder are found through the search path.
    {"models/barrel/barrel.obj", Kind::Obj}, {"models/items/silencer/silencer.obj", Kind::Obj},
    {"gun3.obj", Kind::Obj}, {"v_gun.obj", Kind::Obj}, {"grenade.obj", Kind::Obj},
    {"gun3.tga", Kind::Image},
    // Effects.
    {"gfx/smoke01_na.tga", Kind::Image},
    {"models/weaphits/rlboom/rlboom_1.jpg", Kind::Image}, {"models/weaphits/rlboom/rlboom_2.jpg", Kind::Image},
    {"models/weaphits/rlboom/rlboom_3.jpg", Kind::Image}, {"models/weaphits/rlboom/rlboom_4.jpg", Kind::Image},
    {"models/weaphits/rlboom/rlboom_5.jpg", Kind::Image}, {"models/weaphits/rlboom/rlboom_6.jpg", Kind::Image},
    {"models/weaphits/rlboom/rlboom_7.jpg", Kind::Image}, {"models/weaphits/rlboom/rlboom_8.jpg", Kind::Image},
    // Sounds.
    {"sound/world/jumppad.wav", Kind::Wav}, {"sound/items/velto.wav", Kind::Wav},
    {"sound/misc/am_pkup.wav", Kind::Wav}, {"sound/weapons/grenade/grenlf1a.wav", Kind::Wav},
    {"sound/weapons/noammo.wav", Kind::Wav}, {"sound/weapons/grenade/hgrenb1a.wav", Kind::Wav},
    {"sound/weapons/grenade/hgrenb2a.wav", Kind::Wav}, {"sound/weapons/rocket/rocklx1a.wav", Kind::Wav},
    {"sound/player/footsteps/step1.wav", Kind::Wav}, {"sound/player/doom/jump1.wav", Kind::Wav},
    // Music.
    {"music/menu.mp3", Kind::Mp3}, {"music/map1.mp3", Kind::Mp3},
    {"music/velto0104s.mp3", Kind::Mp3}, {"music/zero152.mp3", Kind::Mp3},
    // Maps and their level shots.
    {"maps/map1.bsp", Kind::Bsp}, {"maps/velto0104s.bsp", Kind::Bsp}, {"maps/zero152.bsp", Kind::Bsp},
    {"levelshots/map1.jpg", Kind::Image}, {"levelshots/velto0104s.jpg", Kind::Image},
    {"levelshots/zero152.jpg", Kind::Image},
    // Menus.
    {"ui/test.gui", Kind::Text}, {"ui/cursor.jpg", Kind::Image},
};

// Reads four little-endian bytes, so the caller must have at least four bytes from at onward. The
// top byte is widened before its 24-bit shift so that it does not shift into the sign of an int.
// For example, bytes 2E 00 00 00 give 46.
std::uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<unsigned char>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Walks the RIFF chunks; empty text when the file is a PCM WAV that libsndfile reads, else why not.
std::string checkWav(const std::vector<unsigned char>& b, double& seconds) {
    // Needs the 12-byte RIFF header: the "RIFF" id, a size field that is not checked here, and
    // "WAVE".
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return "not a RIFF WAVE file";
    unsigned channels = 0, rate = 0, bits = 0;
    std::uint32_t dataBytes = 0;
    bool fmt = false, data = false;
    // Each chunk is an 8-byte header (id, then size) followed by its body. The walk ends when
    // fewer than 8 bytes remain, so a short tail is ignored.
    for (size_t at = 12; at + 8 <= b.size();) {
        std::uint32_t size = le32(b, at + 4);
        // Comparing with the bytes left after the header, rather than adding size to at, cannot
        // overflow. The loop condition keeps at + 8 within the file, so the subtraction cannot
        // wrap either.
        if (size > b.size() - at - 8) return "a chunk runs past the end of the file";
        // The fmt body holds the format tag at +8 (1 means PCM), the channel count at +10, the
        // sample rate at +12 and the bits per sample at +22. The 16-byte minimum covers all of
        // them.
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            if (le16(b, at + 8) != 1) return "not PCM";
            channels = le16(b, at + 10);
            rate = le32(b, at + 12);
            bits = le16(b, at + 22);
            fmt = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            // If a file has several data chunks, the last one decides the length.
            dataBytes = size;
            data = true;
        }
        // Chunk bodies are padded to an even length. A 9-byte body moves the walk on by 8 + 9 + 1
        // = 18.
        at += 8 + size + (size & 1);
    }
    if (!fmt || !data) return "fmt or data chunk missing";
    // Only 16-bit samples pass, which is why one frame below is channels × 2 bytes.
    if (channels == 0 || rate == 0 || bits != 16) return "unexpected sample format";
    // For example, 88200 data bytes of 16-bit mono at 44100 Hz give 88200 / (1 × 44100 × 2) = 1.0
    // s.
    seconds = double(dataBytes) / (channels * rate * 2);
    return "";
}

// Vertices, uvs and normals are counted as they appear, so a face may only use 1-based indices of
// ones defined above it. Zero and negative indices fail. The result is empty text on success, else
// the first fault with its line number.
std::string checkObj(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    size_t v = 0, vt = 0, vn = 0, faces = 0;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "v") ++v;
        else if (tag == "vt") {
            // Starting at -1 makes a missing or unreadable coordinate fail the range check.
            double s = -1, t = -1;
            ls >> s >> t;
            if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1)) return "line " + std::to_string(lineNo) + ": uv outside 0..1";
            ++vt;
        } else if (tag == "vn") ++vn;
        else if (tag == "f") {
            std::string corner;
            int corners = 0;
            while (ls >> corner) {
                long iv = 0, it = 0, in_ = 0;
                // Every corner must be v/vt/vn. Forms such as "1//3" or "1/2" are rejected.
                if (std::sscanf(corner.c_str(), "%ld/%ld/%ld", &iv, &it, &in_) != 3)
                    return "line " + std::to_string(lineNo) + ": face corner without v/vt/vn";
                if (iv < 1 || size_t(iv) > v || it < 1 || size_t(it) > vt || in_ < 1 || size_t(in_) > vn)
                    return "line " + std::to_string(lineNo) + ": index out of range";
                ++corners;
            }
            // A bare "f" line, or one with two corners, fails.
            if (corners < 3) return "line " + std::to_string(lineNo) + ": face with fewer than three corners";
            ++faces;
        }
    }
    return faces > 0 ? "" : "no faces";
}

TEST(GameData, EveryFileTheGameOpensIsBuiltAndReadable) {
    for (const Required& r : kRequired) {
        SCOPED_TRACE(r.path);
        const std::string path = Varuredir() + "/" + r.path;
        std::vector<unsigned char> b = ReadBytes(path);
        ASSERT_FALSE(b.empty()) << path << " is missing or empty";
        switch (r.kind) {
            case Kind::Image: {
                int w = 0, h = 0, comp = 0;
                // Decoding is forced to three channels, so grey, RGB and RGBA files all load. The
                // size must be at least 16 pixels each way.
                unsigned char* px = stbi_load_from_memory(b.data(), int(b.size()), &w, &h, &comp, 3);
                EXPECT_NE(px, nullptr) << stbi_failure_reason();
                EXPECT_GE(w, 16);
                EXPECT_GE(h, 16);
                stbi_image_free(px);
                break;
            }
            case Kind::Wav: {
                double seconds = 0;
                EXPECT_EQ(checkWav(b, seconds), "");
                // Each sound must last between 0.02 and 3 seconds.
                EXPECT_GT(seconds, 0.02);
                EXPECT_LT(seconds, 3.0);
                break;
            }
            case Kind::Mp3: {
                // An ID3 tag or an MPEG audio frame header first; 128 kbit/s for 60 to 120 s.
                bool id3 = std::memcmp(b.data(), "ID3", 3) == 0;
                // An MPEG frame starts with eleven set bits: 0xFF, then the top three bits of the
                // next byte.
                bool frame = b.size() > 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
                EXPECT_TRUE(id3 || frame);
                // 128 kbit/s is 16000 bytes a second, so 60 s is 960000 bytes and 120 s is 1920000
                // bytes.
                EXPECT_GE(b.size(), 60u * 16000u);
                EXPECT_LE(b.size(), 120u * 16000u);
                break;
            }
            case Kind::Obj:
                EXPECT_EQ(checkObj(std::string(b.begin(), b.end())), "");
                break;
            case Kind::Bsp:
                // Eight bytes cover the "IBSP" magic and the little-endian version, which must be
                // 46.
                ASSERT_GE(b.size(), 8u);
                EXPECT_EQ(std::memcmp(b.data(), "IBSP", 4), 0);
                EXPECT_EQ(le32(b, 4), 46u);
                break;
            case Kind::Text:
                break;
        }
    }
}

// The sky's faces in map axes (z up), column u and row v from -1 to 1: the direction of a pixel.
struct Face {
    const char* suffix;
    // Maps a face coordinate to a direction that is not normalised. The centre (0, 0) gives the
    // face's axis.
    void (*dir)(double u, double v, double d[3]);
};
// The order is the face index used by lookup and the test: rt +x, bk -x, lf +y, ft -y, up +z, dn
// -z. On the side faces d[2] = -v, so row 0 is the top.
const Face kFaces[6] = {
    {"rt", [](double u, double v, double d[3]) { d[0] = 1, d[1] = -u, d[2] = -v; }},
    {"bk", [](double u, double v, double d[3]) { d[0] = -1, d[1] = u, d[2] = -v; }},
    {"lf", [](double u, double v, double d[3]) { d[0] = u, d[1] = 1, d[2] = -v; }},
    {"ft", [](double u, double v, double d[3]) { d[0] = -u, d[1] = -1, d[2] = -v; }},
    {"up", [](double u, double v, double d[3]) { d[0] = v, d[1] = -u, d[2] = 1; }},
    {"dn", [](double u, double v, double d[3]) { d[0] = -v, d[1] = -u, d[2] = -1; }},
};

// The face and pixel that a direction falls on.
void lookup(const double d[3], int size, int& face, int& col, int& row) {
    // Picks the face whose axis has the largest dot product with d, with the first face winning
    // ties. Any nonzero d has some axis with a positive dot, so face is always set.
    double best = -1;
    for (int f = 0; f < 6; ++f) {
        double c[3];
        kFaces[f].dir(0, 0, c);
        double dot = c[0] * d[0] + c[1] * d[1] + c[2] * d[2];
        if (dot > best) best = dot, face = f;
    }
    // Solve dir(u, v) * s = d for the chosen face: the face axis has |component| 1.
    double c[3], cu[3], cv[3];
    // dir is linear in u and v, and its axes are unit and orthogonal. So projecting d / s onto the
    // change per unit u (cu − c) and per unit v (cv − c) gives u and v. For example, on rt with d
    // = (2, -1, 0): s = 2, cu − c = (0, -1, 0) and u = 0.5.
    kFaces[face].dir(0, 0, c);
    kFaces[face].dir(1, 0, cu);
    kFaces[face].dir(0, 1, cv);
    double s = c[0] * d[0] + c[1] * d[1] + c[2] * d[2];
    double u = 0, v = 0;
    for (int a = 0; a < 3; ++a) {
        u += (cu[a] - c[a]) * d[a] / s;
        v += (cv[a] - c[a]) * d[a] / s;
    }
    // Clamping keeps u = 1 exactly, which gives size, on the last column.
    col = std::min(size - 1, std::max(0, int((u + 1) / 2 * size)));
    row = std::min(size - 1, std::max(0, int((v + 1) / 2 * size)));
}

TEST(GameData, SkyFacesMeetWithoutSeams) {
    std::vector<unsigned char*> img(6, nullptr);
    int size = 0;
    for (int f = 0; f < 6; ++f) {
        std::string path = Varuredir() + "/env/mars/mars_" + kFaces[f].suffix + ".tga";
        int w = 0, h = 0, comp = 0;
        img[f] = stbi_load(path.c_str(), &w, &h, &comp, 3);
        ASSERT_NE(img[f], nullptr) << path;
        // The lookup assumes square faces of one size.
        ASSERT_EQ(w, h) << path << " is not square";
        if (f == 0) size = w;
        ASSERT_EQ(w, size) << path << " differs in size from the other faces";
    }
    // For every border pixel, step one pixel past the edge: the colour on the neighbouring face
    // must continue the picture. A mirrored or turned face makes large steps all along its edges;
    // only where the ridge of the hills crosses an edge may a single step be large.
    long jumps = 0, total = 0, count = 0;
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < size; ++i) {
            // Border pixels are (col, row) on the top row, the bottom row, the left column and the
            // right column. outward holds the matching one-pixel step off the face.
            const int border[4][2] = {{i, 0}, {i, size - 1}, {0, i}, {size - 1, i}};
            const int outward[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
            for (int e = 0; e < 4; ++e) {
                int col = border[e][0], row = border[e][1];
                // This is the pixel centre plus the outward step, mapped to -1..1. With size 512,
                // col 0 and a step of -1, u = -0.5 / 512 × 2 − 1 ≈ -1.002, just past the edge.
                double u = (col + 0.5 + outward[e][0]) / size * 2 - 1;
                double v = (row + 0.5 + outward[e][1]) / size * 2 - 1;
                double d[3];
                kFaces[f].dir(u, v, d);
                int nf = 0, nc = 0, nr = 0;
                lookup(d, size, nf, nc, nr);
                // A step past an edge must land on another face.
                EXPECT_NE(nf, f);
                const unsigned char* a = img[f] + 3 * (row * size + col);
                const unsigned char* b = img[nf] + 3 * (nr * size + nc);
                // The sum of absolute RGB differences ranges from 0 to 765. Above 60 counts as a
                // large step.
                long diff = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
                jumps += diff > 60;
                total += diff;
                ++count;
            }
        }
    }
    // The same steps one pixel inside the faces, as the measure of how fast the picture changes.
    long inner = 0, innerCount = 0;
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < size; ++i)
            for (int e = 0; e < 4; ++e) {
                // a is the pixel one step inside the border pixel b, on the same edge as in the
                // loop above.
                const int a[4][2] = {{i, 1}, {i, size - 2}, {1, i}, {size - 2, i}};
                const int b[4][2] = {{i, 0}, {i, size - 1}, {0, i}, {size - 1, i}};
                const unsigned char* p = img[f] + 3 * (a[e][1] * size + a[e][0]);
                const unsigned char* q = img[f] + 3 * (b[e][1] * size + b[e][0]);
                inner += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
                ++innerCount;
            }
    // The mean step across edges must stay below 1.5 times the step inside the faces, plus 0.5.
    // The 0.5 keeps the bound above zero for flat faces.
    const double across = double(total) / count, within = double(inner) / innerCount;
    EXPECT_LT(across, within * 1.5 + 0.5) << "mean colour step across the face edges " << across
                                          << ", next to them " << within;
    // At most 1% of the edge steps may be large.
    EXPECT_LT(double(jumps) / count, 0.01) << "share of large colour steps across the face edges";
    for (unsigned char* p : img) stbi_image_free(p);
}

}  // namespace
