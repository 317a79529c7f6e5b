/*
 * Forwards position and velocity to the channel's OpenAL source under the core's lock. They are
 * ignored for listener-relative channels, for channels without a source and for non-finite values.
 * isPlaying counts an unfinished stream as playing whatever its source state is.
 */
#include "plugins/fmoddrv/ALSoundchannel.h"

#include <cmath>

namespace {

bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

}  // namespace

void ALSoundchannel::position(float x, float y, float z) {
    auto l = core_.lock();
    if (source && !relative && finite3(x, y, z)) alSource3f(source, AL_POSITION, x, y, z);
}

void ALSoundchannel::velocity(float x, float y, float z) {
    auto l = core_.lock();
    if (source && !relative && finite3(x, y, z)) alSource3f(source, AL_VELOCITY, x, y, z);
}

bool ALSoundchannel::isPlaying() const {
    auto l = core_.lock();
    if (!source) return false;
    if (stream && !stream->eof) return true;
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}
