/*
 * Tests SndDecoder of the audio plug-in directly. SND_DecodeAll decodes a shared byte buffer in
 * one call into interleaved 16-bit PCM, a channel count, a rate and a truncation flag.
 * SndDecoder::open and read are the step-by-step path. WAV input comes from makeWav and MP3 input
 * from makeMp3. Valid files must decode to their samples, and bad, cut or random bytes must be
 * refused or yield only what is really there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "plugins/fmoddrv/SndDecoder.h"
#include "wav_testing.h"

namespace {

// Moves the bytes into a shared const vector, the SoundBytes form the decoder takes.
SoundBytes share(std::vector<unsigned char> bytes) {
    return std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
}

struct Decoded {
    bool ok = false;
    std::vector<short> pcm;
    int channels = 0, rate = 0;
    bool truncated = false;
};

// The default limit of 1 << 24 = 16777216 frames is far above any sound here, so only
// StopsAtTheFrameLimitAndSaysSo reaches a limit.
Decoded decode(const std::vector<unsigned char>& bytes, std::size_t maxFrames = 1 << 24) {
    Decoded d;
    d.ok = SND_DecodeAll(share(bytes), maxFrames, d.pcm, d.channels, d.rate, d.truncated);
    return d;
}

}  // namespace

TEST(SoundDecoder, WavDecodesToItsSamples) {
    const std::vector<short> samples = sineSamples(0.1, 1, 22050);
    const Decoded d = decode(makeWav(samples, 1, 22050));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, 22050);
    // WAV decoding must reproduce the written samples exactly.
    EXPECT_EQ(d.pcm, samples);
    EXPECT_FALSE(d.truncated);
}

TEST(SoundDecoder, StereoStaysStereoAndMoreChannelsMixDownToMono) {
    const std::vector<short> stereo = {100, -100, 200, -200};
    Decoded d = decode(makeWav(stereo, 2, 8000));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.pcm, stereo);

    // Four channels, two frames.
    const std::vector<short> quad = {400, 800, 0, 0, -400, -400, -400, -400};
    d = decode(makeWav(quad, 4, 8000));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.channels, 1);
    // More than two channels are averaged: (400 + 800 + 0 + 0) / 4 = 300 and (-400 * 4) / 4 =
    // -400.
    EXPECT_EQ(d.pcm, (std::vector<short>{300, -400}));
}

TEST(SoundDecoder, StopsAtTheFrameLimitAndSaysSo) {
    // 0.5 s at 8000 Hz is 4000 frames, cut to 1000; for mono, frames and samples are equal.
    const Decoded d = decode(makeWav(sineSamples(0.5, 1, 8000), 1, 8000), 1000);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pcm.size(), 1000u);
    EXPECT_TRUE(d.truncated);
}

TEST(SoundDecoder, Mp3MadeByLameDecodes) {
    const std::vector<unsigned char> mp3 = makeMp3(makeWav(sineSamples(1.0, 1, 44100), 1, 44100));
    ASSERT_FALSE(mp3.empty()) << "lame could not encode (is it installed?)";
    const Decoded d = decode(mp3);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, 44100);
    // The frame count may differ from 44100 by 10%, so anything from 39690 to 48510 passes,
    // because the MP3 encoding does not keep the exact length.
    EXPECT_NEAR(static_cast<double>(d.pcm.size()), 44100.0, 44100 * 0.1);
    short peak = 0;
    for (short s : d.pcm) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
    EXPECT_GT(peak, 8000);  // the tone survived, not silence
}

TEST(SoundDecoder, BadBytesAreRefused) {
    // A fixed seed makes the noise the same on every run.
    std::mt19937 rng(7);
    std::vector<unsigned char> noise(4096);
    for (auto& b : noise) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> badChannels = makeWav({1, 2, 3, 4}, 1, 8000);
    badChannels[22] = 0xE8;  // 1000 channels
    badChannels[23] = 0x03;
    std::vector<unsigned char> zeroRate = makeWav({1, 2, 3, 4}, 1, 8000);
    // Bytes 24 to 27 of the canonical WAV header hold the sample rate, so it becomes 0.
    std::fill(zeroRate.begin() + 24, zeroRate.begin() + 28, 0);
    // The first page of a Vorbis file (mono, 8000 Hz): its comment and setup headers are missing.
    const std::vector<unsigned char> oggIdOnly = {
        0x4f, 0x67, 0x67, 0x53, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0a,
        0xc2, 0x19, 0x3a, 0x00, 0x00, 0x00, 0x00, 0x39, 0x23, 0x52, 0x30, 0x01, 0x1e, 0x01, 0x76,
        0x6f, 0x72, 0x62, 0x69, 0x73, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x1f, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x80, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x99, 0x01};

    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"RIFF only", {'R', 'I', 'F', 'F'}},
        {"noise", noise},
        {"header without data", std::vector<unsigned char>(makeWav({}, 1, 8000))},
        {"1000 channels", badChannels},
        {"sample rate 0", zeroRate},
        {"Ogg Vorbis cut after its first page", oggIdOnly},
    };
    // Each bad input must fail SND_DecodeAll.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(c.bytes).ok);
        SndDecoder dec;
        // open may accept some of these inputs, but read must then give no frames.
        if (dec.open(share(c.bytes))) {
            short buf[64];
            EXPECT_EQ(dec.read(buf, 16), 0u);
        }
    }
}

// Every cut of a file decodes at most what is there and never reads past the bytes.
TEST(SoundDecoder, TruncatedFilesDecodeWhatIsThere) {
    // 0.05 s at 8000 Hz is 400 samples, the most any cut may yield.
    const std::vector<short> samples = sineSamples(0.05, 1, 8000);
    const std::vector<unsigned char> wav = makeWav(samples, 1, 8000);
    // Steps of 7 bytes put the cuts at many offsets, inside the header as well as the data; an
    // empty prefix is included.
    for (std::size_t len = 0; len <= wav.size(); len += 7) {
        const Decoded d = decode(std::vector<unsigned char>(wav.begin(), wav.begin() + len));
        if (d.ok) {
            EXPECT_LE(d.pcm.size(), samples.size()) << len;
        }
    }
    const std::vector<unsigned char> mp3 = makeMp3(makeWav(sineSamples(0.3, 1, 22050), 1, 22050));
    ASSERT_FALSE(mp3.empty());
    // The results are ignored: each cut MP3 need only be decoded without harm.
    for (std::size_t len = 0; len <= mp3.size(); len += 97)
        decode(std::vector<unsigned char>(mp3.begin(), mp3.begin() + len));
}
