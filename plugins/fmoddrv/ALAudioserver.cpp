/*
 * Reads each sound file wholly into a shared byte vector and hands it to ALSound, which chooses
 * between one decoded buffer and streaming. Every OpenAL call goes through the shared ALAudioCore.
 * create opens the device, init must follow to create the context, and the destructor closes the
 * core while sounds may still hold it.
 */
#include "plugins/fmoddrv/ALAudioserver.h"

#include <new>
#include <vector>

#include "plugins/fmoddrv/ALSound.h"
#include "vok/base/Log.h"

namespace {

// Caps the bytes of one sound file held in memory at 512 MiB.
constexpr std::size_t kMaxFileBytes = 512u << 20;

}  // namespace

ALAudioserver* ALAudioserver::create() {
    auto core = std::make_shared<ALAudioCore>();
    if (!core->openDevice()) {
        vok::base::log("createAudioserverInstance", vok::base::LOG_WARNING)
            << "no audio device could be opened\n";
        return nullptr;
    }
    ALAudioserver* server = new (std::nothrow) ALAudioserver();
    if (server) server->core_ = std::move(core);
    return server;
}

ALAudioserver::~ALAudioserver() {
    core_->close();
}

bool ALAudioserver::init(int param) {
    if (core_->createContext()) return true;
    vok::base::log("ALAudioserver::init", vok::base::LOG_ERROR) << "no OpenAL context\n";
    return false;
}

void ALAudioserver::update() {
    core_->update();
}

vok::audio::Sound* ALAudioserver::createSound(vok::base::LocalStreamable& file, int reserved1,
                                              int reserved2, int flags) {
    auto bytes = std::make_shared<std::vector<unsigned char>>();
    unsigned char chunk[65536];
    for (;;) {
        const std::size_t n = file.read(chunk, sizeof(chunk));
        if (n == 0) break;
        // A read that reports more than it was asked for is refused as well. The limit applies to
        // the running total, so a file of exactly 512 MiB still passes.
        if (n > sizeof(chunk) || bytes->size() + n > kMaxFileBytes) {
            vok::base::log("ALAudioserver::createSound", vok::base::LOG_WARNING)
                << "sound file too large\n";
            return nullptr;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    return ALSound::create(core_, std::move(bytes));
}

void ALAudioserver::listener(const float* position, const float* velocity) {
    core_->listener(position, velocity);
}
