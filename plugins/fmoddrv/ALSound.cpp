/*
 * Probes the file bytes with a decoder to pick a path: short sounds are decoded whole into a
 * 16-bit buffer, plus a mono mix for stereo, while long ones or ones of unknown length keep the
 * bytes for ALStream to decode during playing. Each sound holds the core, so its destructor still
 * reaches it to detach its channels.
 */
#include "plugins/fmoddrv/ALSound.h"

#include <vector>

ALSound* ALSound::create(std::shared_ptr<ALAudioCore> core, SoundBytes bytes) {
    if (!core || !core->ready()) return nullptr;
    SndDecoder probe;
    if (!probe.open(bytes)) return nullptr;
    const long long rate = probe.sampleRate();
    const long long shortFrames = rate * kShortSeconds;
    // Example: at 44100 Hz the limit is 441000 frames, and a file claiming that many or more, or
    // no count at all, is streamed.
    bool stream = probe.frames() <= 0 || probe.frames() >= shortFrames;

    std::vector<short> pcm;
    int channels = 0, sampleRate = 0;
    if (!stream) {
        // The frame count is only the file's claim: decode no more than twice the limit.
        bool truncated = false;
        if (!SND_DecodeAll(bytes, static_cast<std::size_t>(shortFrames * 2), pcm, channels,
                           sampleRate, truncated))
            return nullptr;
        // A file with more than the 882000 frames decoded here is streamed after all, and the
        // decoded samples are dropped.
        stream = truncated;
    } else {
        short first[2];
        // Only the bytes are kept for streaming, so one frame is decoded now to refuse data that
        // does not decode.
        if (probe.read(first, 1) == 0) return nullptr;
    }

    ALSound* sound = new ALSound(core);
    if (stream) {
        sound->streamed_ = true;
        sound->bytes_ = std::move(bytes);
        return sound;
    }
    const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
    sound->buffer_ = core->makeBuffer(pcm.data(), frames, channels, sampleRate);
    if (channels == 2) {
        // Positioned playing needs a mono buffer.
        std::vector<short> mono(frames);
        for (std::size_t f = 0; f < frames; ++f)
            mono[f] = static_cast<short>((pcm[2 * f] + pcm[2 * f + 1]) / 2);
        sound->monoBuffer_ = core->makeBuffer(mono.data(), frames, 1, sampleRate);
    }
    // A missing mono buffer alone is tolerated, because buffer() then falls back to the full
    // buffer.
    if (!sound->buffer_) {
        delete sound;
        return nullptr;
    }
    return sound;
}

ALSound::~ALSound() {
    core_->releaseSound(this, buffer_, monoBuffer_);
}

vok::audio::Soundchannel* ALSound::play(float volume, int reserved1, const float* position,
                                        const float* velocity, int reserved2,
                                        bool listenerRelative) {
    return core_->play(*this, volume, position, velocity, listenerRelative);
}
