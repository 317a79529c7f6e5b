/*
 * Feeds libsndfile from a shared in-memory byte vector through virtual I/O callbacks that move a
 * Cursor, and turns what it decodes into 16-bit mono or stereo. read returns nothing until open
 * succeeds. SND_DecodeAll runs a decoder of its own over a file, up to a frame limit.
 */
#include "plugins/fmoddrv/SndDecoder.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 768000;

using Cursor = SndDecoder::Cursor;

sf_count_t vioLength(void* user) {
    return static_cast<sf_count_t>(static_cast<Cursor*>(user)->bytes->size());
}

// A seek may land exactly at the end, but never past it or before the start. The test subtracts
// from size rather than adding to base, so a large offset cannot overflow. Example: with size 100,
// SEEK_END with offset -10 gives 90, and SEEK_CUR from 95 with offset 10 gives -1.
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
    Cursor& c = *static_cast<Cursor*>(user);
    const sf_count_t size = static_cast<sf_count_t>(c.bytes->size());
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = c.pos; break;
    case SEEK_END: base = size; break;
    default: return -1;
    }
    if ((offset > 0 && base > size - offset) || base + offset < 0) return -1;
    c.pos = base + offset;
    return c.pos;
}

// Copies at most what lies after the cursor, and returns 0 at the end or for a non-positive count.
sf_count_t vioRead(void* dest, sf_count_t count, void* user) {
    Cursor& c = *static_cast<Cursor*>(user);
    const sf_count_t size = static_cast<sf_count_t>(c.bytes->size());
    if (count <= 0 || c.pos >= size) return 0;
    const sf_count_t n = std::min(count, size - c.pos);
    std::copy_n(c.bytes->data() + c.pos, static_cast<std::size_t>(n), static_cast<unsigned char*>(dest));
    c.pos += n;
    return n;
}

sf_count_t vioWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t vioTell(void* user) {
    return static_cast<Cursor*>(user)->pos;
}

}  // namespace

SndDecoder::~SndDecoder() {
    if (file_) sf_close(file_);
}

bool SndDecoder::open(SoundBytes bytes) {
    // A decoder opens only once, and never on null or empty bytes.
    if (file_ || !bytes || bytes->empty()) return false;
    cursor_.bytes = std::move(bytes);
    cursor_.pos = 0;
    SF_VIRTUAL_IO io{vioLength, vioSeek, vioRead, vioWrite, vioTell};
    SF_INFO info{};
    file_ = sf_open_virtual(&io, SFM_READ, &info, &cursor_);
    if (!file_) return false;
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 ||
        info.samplerate > kMaxSampleRate) {
        sf_close(file_);
        file_ = nullptr;
        return false;
    }
    fileChannels_ = info.channels;
    // Stereo stays stereo, and every other count, such as 6, comes out as mono.
    outChannels_ = info.channels == 2 ? 2 : 1;
    sampleRate_ = info.samplerate;
    frames_ = info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : 0;
    // Floating-point data is scaled into the 16-bit range instead of wrapping.
    sf_command(file_, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    return true;
}

std::size_t SndDecoder::read(short* out, std::size_t maxFrames) {
    if (!file_ || maxFrames == 0) return 0;
    if (fileChannels_ == outChannels_)
        return static_cast<std::size_t>(
            std::max<sf_count_t>(0, sf_readf_short(file_, out, static_cast<sf_count_t>(maxFrames))));
    // A mixdown first reads whole file frames into scratch. Each output sample is then the integer
    // mean of its frame's channels, so 100, 200, 300 and 400 give 250.
    scratch_.resize(maxFrames * static_cast<std::size_t>(fileChannels_));
    const sf_count_t got = sf_readf_short(file_, scratch_.data(), static_cast<sf_count_t>(maxFrames));
    if (got <= 0) return 0;
    for (sf_count_t f = 0; f < got; ++f) {
        long sum = 0;
        for (int ch = 0; ch < fileChannels_; ++ch) sum += scratch_[static_cast<std::size_t>(f * fileChannels_ + ch)];
        out[f] = static_cast<short>(sum / fileChannels_);
    }
    return static_cast<std::size_t>(got);
}

bool SND_DecodeAll(const SoundBytes& bytes, std::size_t maxFrames, std::vector<short>& pcm,
                   int& channels, int& sampleRate, bool& truncated) {
    SndDecoder dec;
    pcm.clear();
    truncated = false;
    if (!dec.open(bytes)) return false;
    channels = dec.channels();
    sampleRate = dec.sampleRate();
    const std::size_t chunk = 16384;
    std::size_t frames = 0;
    // pcm grows by at most 16384 frames per pass, and the loop stops at the first empty read. With
    // maxFrames 20000 it reads 16384 frames, then 3616.
    while (frames < maxFrames) {
        const std::size_t want = std::min(chunk, maxFrames - frames);
        pcm.resize((frames + want) * static_cast<std::size_t>(channels));
        const std::size_t got = dec.read(pcm.data() + frames * static_cast<std::size_t>(channels), want);
        frames += got;
        if (got == 0) break;
    }
    pcm.resize(frames * static_cast<std::size_t>(channels));
    // Only when the limit is reached exactly is one more frame read, to learn whether data
    // remains.
    if (frames == maxFrames) {
        short probe[2];
        truncated = dec.read(probe, 1) > 0;
    }
    return frames > 0;
}
