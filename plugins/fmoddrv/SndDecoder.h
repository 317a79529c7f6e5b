// Decodes WAV, MP3 and the other formats of libsndfile from bytes in memory into 16-bit PCM,
// mono or stereo (more channels are mixed down to mono).
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <memory>
#include <vector>

using SoundBytes = std::shared_ptr<const std::vector<unsigned char>>;

class SndDecoder {
public:
    SndDecoder() = default;
    ~SndDecoder();
    SndDecoder(const SndDecoder&) = delete;
    SndDecoder& operator=(const SndDecoder&) = delete;

    // False when the bytes are not a sound libsndfile can read.
    bool open(SoundBytes bytes);
    // Channels of the output (1 or 2), sample rate, and the frame count the file claims
    // (0 when unknown).
    int channels() const { return outChannels_; }
    int sampleRate() const { return sampleRate_; }
    sf_count_t frames() const { return frames_; }
    // Reads up to maxFrames interleaved frames; returns the number read (0 at the end).
    std::size_t read(short* out, std::size_t maxFrames);

    // The virtual I/O cursor; public for the C callbacks.
    struct Cursor {
        SoundBytes bytes;
        sf_count_t pos = 0;
    };

private:
    Cursor cursor_;
    SNDFILE* file_ = nullptr;
    int fileChannels_ = 0;
    int outChannels_ = 0;
    int sampleRate_ = 0;
    sf_count_t frames_ = 0;
    std::vector<short> scratch_;
};

// Decodes at most maxFrames frames of bytes; false when undecodable or empty. truncated tells
// whether more frames were left.
bool SND_DecodeAll(const SoundBytes& bytes, std::size_t maxFrames, std::vector<short>& pcm,
                   int& channels, int& sampleRate, bool& truncated);
