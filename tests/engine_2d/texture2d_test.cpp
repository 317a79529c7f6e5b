// The texture loader: JPEG, TGA (plain, RLE, alpha, both row orders) and PNG, and refusal of
// data that is not a usable image.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RecordingVideodevice.h"
#include "vok/base/Localfile.h"
#include "vok/video/Texture2D.h"

using namespace vok::video;
using vok::base::MemStreamable;

namespace {

using Bytes = std::vector<unsigned char>;

// Fixture images come from the build-time VELTO_2D_FIXTURES folder; a fixture that cannot be read
// comes back empty, which the decode test rejects.
Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(VELTO_2D_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Expected colour in the decoder's output order, red, green, blue, alpha.
struct Rgba {
    unsigned char r, g, b, a;
};

// A truecolour TGA of `rows` (top row first), each row one colour.
Bytes makeTga(unsigned width, const std::vector<Rgba>& rows, bool rle, bool topOrigin, bool alpha = true) {
    // Builds the 18-byte TGA header: image type 10 for run-length or 2 for plain data, width and
    // height little-endian, 32 or 24 bits per pixel, and a descriptor with 8 alpha bits and 0x20
    // for top-row-first order.
    const unsigned height = unsigned(rows.size());
    const unsigned bpp = alpha ? 32 : 24;
    Bytes out = {0, 0, static_cast<unsigned char>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
                 static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8),
                 static_cast<unsigned char>(bpp),
                 static_cast<unsigned char>((alpha ? 8 : 0) | (topOrigin ? 0x20 : 0))};
    // TGA stores each pixel as blue, green, red, then alpha when present.
    auto pixel = [&](const Rgba& c) {
        out.insert(out.end(), {c.b, c.g, c.r});
        if (alpha) out.push_back(c.a);
    };
    for (unsigned i = 0; i < height; ++i) {
        // Bottom-up files store the last row first, so rows {red, red, green, green} are written
        // green, green, red, red, and a decoder that does not flip them fails the top-row check.
        const Rgba& c = rows[topOrigin ? i : height - 1 - i];
        if (rle) {
            // The top bit marks a run and the low seven bits hold its length minus one, so one
            // packet per row works only up to width 128; a 4-wide row gives 0x83 and then one
            // pixel.
            out.push_back(static_cast<unsigned char>(0x80 | (width - 1)));  // one run per row
            pixel(c);
        } else {
            for (unsigned x = 0; x < width; ++x) pixel(c);
        }
    }
    return out;
}

// A plain 32-bit top-down header with no pixel data after it, for the size checks.
Bytes tgaHeaderOnly(unsigned width, unsigned height) {
    return {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(width),
            static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(height),
            static_cast<unsigned char>(height >> 8), 32, 0x28};
}

// A JPEG whose Huffman table claims 16 x 255 codes, optionally after fill bytes.
Bytes jpegOversizedHuffmanTable(unsigned fill = 0) {
    // When fill is nonzero, that many 0xff bytes come before the start-of-image marker.
    Bytes out(fill, 0xff);
    out.insert(out.end(), {0xff, 0xd8, 0xff, 0xc4});
    // The segment length counts its own two bytes, the class byte, 16 code counts and 16 times 255
    // = 4080 symbols: 2 + 17 + 4080 = 4099, written big-endian as 0x10 0x03.
    const std::size_t length = 2 + 17 + 16 * 255;
    out.insert(out.end(), {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length), 0x00});
    // Every one of the 16 code-length counts says 255, far beyond the 256 symbols a JPEG Huffman
    // table can hold.
    out.insert(out.end(), 16, 0xff);
    out.insert(out.end(), 16 * 255, 0x01);
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

// A PNG whose data chunk claims 2 GB of which the file holds a few bytes.
Bytes pngOversizedChunk(const Bytes& png) {
    // The first 33 bytes are the 8-byte PNG signature and the 25-byte IHDR chunk (length, type, 13
    // data bytes and CRC).
    Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
    // A big-endian chunk length of 0x7fff0000 followed by the IDAT type and only six data bytes,
    // so a reader that trusts the length would run far past the end.
    out.insert(out.end(), {0x7f, 0xff, 0x00, 0x00, 'I', 'D', 'A', 'T', 0x78, 0x9c, 1, 2, 3, 4});
    return out;
}

struct ImageCase {
    const char* label;
    Bytes data;
    unsigned width, height;
    Rgba top, bottom;
    // Allowed difference per channel.
    int tolerance;  // JPEG is lossy
};

std::vector<ImageCase> imageCases() {
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, halfBlue{0, 0, 255, 128};
    return {
        {"jpeg", readFixture("red_green.jpg"), 8, 16, red, green, 8},
        {"png", readFixture("red_green.png"), 8, 16, red, green, 0},
        {"png with alpha", readFixture("red_halfblue.png"), 8, 16, red, halfBlue, 1},
        {"tga plain, bottom-up", makeTga(4, {red, red, green, green}, false, false, false), 4, 4, red, green, 0},
        {"tga rle with alpha, bottom-up", makeTga(4, {red, halfBlue, halfBlue}, true, false), 4, 3, red, halfBlue, 0},
        {"tga rle with alpha, top-down", makeTga(5, {halfBlue, green}, true, true), 5, 2, halfBlue, green, 0},
    };
}

// Compares one RGBA pixel channel by channel within tol, tagging any failure with where.
void expectNear(const unsigned char* px, const Rgba& want, int tol, const std::string& where) {
    EXPECT_NEAR(px[0], want.r, tol) << where;
    EXPECT_NEAR(px[1], want.g, tol) << where;
    EXPECT_NEAR(px[2], want.b, tol) << where;
    EXPECT_NEAR(px[3], want.a, tol) << where;
}

}  // namespace

TEST(DecodeImage, DecodesEveryFormatTopRowFirst) {
    for (const ImageCase& c : imageCases()) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.data.empty());
        std::vector<unsigned char> rgba;
        unsigned w = 0, h = 0;
        ASSERT_TRUE(decodeImageRGBA(c.data.data(), c.data.size(), rgba, w, h));
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        ASSERT_EQ(rgba.size(), std::size_t(w) * h * 4);
        // Samples the middle pixel of the first and last rows; for the 8 by 16 JPEG these start at
        // bytes (0 * 8 + 4) * 4 = 16 and (15 * 8 + 4) * 4 = 496.
        expectNear(&rgba[(std::size_t(w) * 0 + w / 2) * 4], c.top, c.tolerance, "top row");
        expectNear(&rgba[(std::size_t(w) * (h - 1) + w / 2) * 4], c.bottom, c.tolerance, "bottom row");
    }
}

TEST(Load2DTex, MakesAnRgbaTextureOfTheImageSize) {
    // Either pixel format must give an RGBA8 texture with mipmaps and repeat.
    for (Pixelformat format : {PIXELFORMAT_DEFAULT, PIXELFORMAT_ALPHA}) {
        RecordingVideodevice dev;
        MemStreamable file(readFixture("red_green.png"));
        Texture2D* tex = load2DTex(dev, "pic", file, format, 0, 0, 1, false);
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->width(), 8u);
        EXPECT_EQ(tex->height(), 16u);
        ASSERT_EQ(dev.textures.count(tex->id()), 1u);
        const TextureDesc& desc = dev.textures[tex->id()];
        EXPECT_EQ(desc.format, TextureFormat::RGBA8);
        EXPECT_TRUE(desc.mipmaps);
        EXPECT_TRUE(desc.repeat);
        delete tex;
        // Deleting the Texture2D must also free its device texture.
        EXPECT_TRUE(dev.textures.empty()) << "the destructor frees the device texture";
    }
}

TEST(Load2DTex, ReadsFromTheCurrentPositionOfAFile) {
    RecordingVideodevice dev;
    Bytes data = {'j', 'u', 'n', 'k'};
    Bytes tga = makeTga(2, {{1, 2, 3, 4}}, true, true);
    data.insert(data.end(), tga.begin(), tga.end());
    MemStreamable file(data);
    // Four junk bytes precede the TGA; after seek(4) the loader must start where the file stands,
    // not at byte 0.
    file.seek(4);
    Texture2D* tex = load2DTex(dev, "offset", file);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 2u);
    delete tex;
}

TEST(Load2DTex, RefusesDataThatIsNoUsableImage) {
    Bytes png = readFixture("red_green.png"), jpg = readFixture("red_green.jpg");
    ASSERT_GT(png.size(), 40u);
    ASSERT_GT(jpg.size(), 40u);
    Bytes pngCut(png.begin(), png.begin() + png.size() / 2);
    Bytes jpgCut(jpg.begin(), jpg.begin() + 30);
    Bytes pngBroken = png;
    // Scrambling from byte 40 leaves the signature and IHDR, the first 33 bytes, intact, so only
    // later data is corrupt.
    for (std::size_t i = 40; i < pngBroken.size(); ++i) pngBroken[i] ^= 0x5a;  // scrambled image data
    Bytes tga = makeTga(4, {{9, 9, 9, 9}, {9, 9, 9, 9}}, false, true);
    // The plain 4 by 2 32-bit TGA is 18 + 32 = 50 bytes; keeping 20 leaves two pixel bytes.
    Bytes tgaCut(tga.begin(), tga.begin() + 20);
    Bytes rleCut = makeTga(4, {{9, 9, 9, 9}, {9, 9, 9, 9}}, true, true);
    // The RLE version is 18 + 2 * (1 + 4) = 28 bytes; dropping 3 cuts into the last packet's
    // pixel.
    rleCut.resize(rleCut.size() - 3);

    struct Case {
        const char* label;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"png cut in half", pngCut},
        {"png with scrambled data", pngBroken},
        {"jpeg cut after the header start", jpgCut},
        {"tga cut in the pixels", tgaCut},
        {"rle tga cut in the last packet", rleCut},
        {"jpeg with a Huffman table of 4080 codes", jpegOversizedHuffmanTable()},
        {"the same after fill bytes", jpegOversizedHuffmanTable(2)},
        {"png with a chunk longer than the file", pngOversizedChunk(png)},
        {"tga of zero width", tgaHeaderOnly(0, 4)},
        {"tga of zero height", tgaHeaderOnly(4, 0)},
        {"tga of 20000 x 20000", tgaHeaderOnly(20000, 20000)},
        {"tga of 8193 x 1", tgaHeaderOnly(8193, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingVideodevice dev;
        MemStreamable file(c.data);
        EXPECT_EQ(load2DTex(dev, c.label, file), nullptr);
        // Refusal must come before any device texture is created.
        EXPECT_EQ(dev.count("createTexture"), 0);
    }
}

TEST(Load2DTex, RefusesAFileThatIsNotOpen) {
    RecordingVideodevice dev;
    vok::base::Localfile missing("no/such/picture.jpg", "rb");
    // Confirms the missing file really failed to open before the loader sees it.
    ASSERT_FALSE(missing.streamIsOk());
    EXPECT_EQ(load2DTex(dev, "missing", missing), nullptr);
}

TEST(Load2DTex, AcceptsTheLargestAllowedSize) {
    RecordingVideodevice dev;
    Bytes wide = makeTga(kMaxTextureDimension, {{0, 0, 0, 255}}, true, true);
    // One RLE run holds 128 pixels: repeat the packet across the row.
    wide.resize(18);
    // Each packet 0xff is a run of 128 pixels (0x80 | 127) followed by one BGRA pixel; the loop
    // adds one packet per 128 pixels, rounding up.
    for (unsigned x = 0; x < kMaxTextureDimension; x += 128) wide.insert(wide.end(), {0xff, 1, 2, 3, 255});
    MemStreamable file(wide);
    Texture2D* tex = load2DTex(dev, "wide", file);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), kMaxTextureDimension);
    EXPECT_EQ(tex->height(), 1u);
    delete tex;
}
