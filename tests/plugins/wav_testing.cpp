/*
 * Builds the sound inputs for the plugin tests in memory. sineSamples makes interleaved 16-bit
 * frames, and makeWav wraps any such samples in a 44-byte RIFF/WAVE header. makeMp3 writes those
 * WAV bytes to a fresh temporary folder, runs the lame command on them and reads back the encoded
 * file. The put32 and put16 helpers write header fields little-endian, as RIFF requires.
 */
#include "wav_testing.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Writes the low byte first, so 16 becomes 10 00 00 00.
void put32(std::vector<unsigned char>& out, unsigned v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

}  // namespace

std::vector<unsigned char> makeWav(const std::vector<short>& samples, int channels, int sampleRate) {
    std::vector<unsigned char> out;
    // Each sample takes two bytes; one second of 44100 Hz stereo is 88200 samples, or 176400
    // bytes.
    const unsigned dataBytes = static_cast<unsigned>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // Counts every byte after this field: the remaining 36 header bytes plus the data.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, static_cast<unsigned>(channels));
    put32(out, static_cast<unsigned>(sampleRate));
    // Byte rate; 44100 Hz stereo gives 176400.
    put32(out, static_cast<unsigned>(sampleRate * channels * 2));
    // Block align, the bytes in one frame of all channels.
    put16(out, static_cast<unsigned>(channels * 2));
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    // The unsigned cast keeps the two's-complement bits, so -1 is written as FF FF.
    for (short s : samples) put16(out, static_cast<unsigned short>(s));
    return out;
}

std::vector<short> sineSamples(double seconds, int channels, int sampleRate, double frequency) {
    // Truncates toward zero, so 0.5 s at 44100 Hz gives 22050 frames.
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<short> out;
    out.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        const double v = std::sin(2 * M_PI * frequency * static_cast<double>(f) / sampleRate);
        // Every channel gets the same value; the 12000 peak stays inside the short range.
        for (int c = 0; c < channels; ++c) out.push_back(static_cast<short>(v * 12000));
    }
    return out;
}

std::vector<unsigned char> makeMp3(const std::vector<unsigned char>& wav) {
    char dir[] = "/tmp/velto_mp3_XXXXXX";
    // mkdtemp fills in the XXXXXX part; if it fails, no files are made and the result is empty.
    if (!mkdtemp(dir)) return {};
    const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.mp3";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                              static_cast<std::streamsize>(wav.size()));
    const std::string cmd = "lame --quiet '" + in + "' '" + out + "'";
    std::vector<unsigned char> bytes;
    // A zero exit status is the only test of success; on any other status, bytes stays empty.
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Both files go before rmdir, which removes only an empty directory.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return bytes;
}
