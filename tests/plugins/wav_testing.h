// Sound files made by the tests: WAV bytes written here, MP3 through lame.
#pragma once

#include <string>
#include <vector>

// 16-bit PCM WAV with the given samples (interleaved frames).
std::vector<unsigned char> makeWav(const std::vector<short>& samples, int channels, int sampleRate);
// A sine tone of the given length.
std::vector<short> sineSamples(double seconds, int channels, int sampleRate, double frequency = 440);
// Encodes a WAV file into MP3 bytes with lame; empty when that fails.
std::vector<unsigned char> makeMp3(const std::vector<unsigned char>& wav);
