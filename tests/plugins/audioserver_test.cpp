/*
 * Tests the audio plug-in's server through its exported factory. Each fixture test creates a
 * server, initialises it, loads WAV or MP3 bytes from memory into Sounds and plays them as
 * positioned or unpositioned channels. The tests check that every channel stays callable after its
 * sound finishes, after the sound is deleted, and after the server is deleted. Output goes to
 * OpenAL's null driver, so no sound hardware is needed, and playingSources asks OpenAL directly
 * whether anything still plays. The plug-in library is loaded once and kept for the whole run;
 * unloading it during playback is only tried in a death-test child process.
 */
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "plugin_testing.h"
#include "vok/audio/Audioserver.h"
#include "wav_testing.h"

using vok::audio::Sound;
using vok::audio::Soundchannel;

namespace {

CreateAudioserverInstanceFn factory() {
    // The last argument 0 keeps an ALSOFT_DRIVERS value already in the environment, so a run can
    // choose a real driver. The variable must be set before create() opens the OpenAL device,
    // which is why it is set here rather than in the tests.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The plug-in stays loaded for the whole run, as it does in the game.
    static auto* lib = new vok::base::Dynobject(pluginFile("fmoddrv").c_str());
    return pluginFunction<CreateAudioserverInstanceFn>(*lib, "createAudioserverInstance");
}

// Sources of the current OpenAL context that are playing.
int playingSources() {
    int n = 0;
    // Only source names from 1 to 2047 are examined, so a source named outside that range would
    // not be counted.
    for (ALuint id = 1; id < 2048; ++id) {
        // alIsSource skips names that are not sources of the current context, so alGetSourcei is
        // only asked about real sources.
        if (!alIsSource(id)) continue;
        ALint state = 0;
        alGetSourcei(id, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) ++n;
    }
    return n;
}

}  // namespace

class AudioserverTest : public testing::Test {
protected:
    // Each test gets a fresh server, and a failed ASSERT here ends the test before its body runs.
    // The null-driver message explains the usual cause of a null server.
    void SetUp() override {
        auto create = factory();
        ASSERT_NE(create, nullptr);
        server = create();
        ASSERT_NE(server, nullptr) << "no OpenAL device, even with ALSOFT_DRIVERS=null";
        ASSERT_TRUE(server->init(1000));
    }
    // Tests that delete the server themselves set it to nullptr, and deleting nullptr does
    // nothing.
    void TearDown() override { delete server; }

    // createSound gives nullptr for bytes it cannot decode, as UndecodableBytesGiveNoSound shows.
    // The stream object lives only for this call.
    Sound* load(const std::vector<unsigned char>& bytes) {
        vok::base::MemStreamable file(bytes);
        return server->createSound(file, 0, 0, 0);
    }

    vok::audio::Audioserver* server = nullptr;
    // Used both as the listener's place and as the position of positioned channels, so those
    // channels sound at the listener.
    const float origin[3] = {100, 0, -50};
    const float velocity[3] = {10, 0, 0};
};

TEST_F(AudioserverTest, WavAndMp3PlayUnpositionedAndPositioned) {
    // The MP3 is encoded from a one-second stereo 44100 Hz tone. An empty result means no MP3
    // could be made, and the ASSERT stops the test there.
    const std::vector<unsigned char> mp3 = makeMp3(makeWav(sineSamples(1.0, 2, 44100), 2, 44100));
    ASSERT_FALSE(mp3.empty());
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"mono wav", makeWav(sineSamples(1.0, 1, 22050), 1, 22050)},
        {"stereo wav", makeWav(sineSamples(1.0, 2, 44100), 2, 44100)},
        {"mp3", mp3},
    };
    server->listener(origin, velocity);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sound* sound = load(c.bytes);
        ASSERT_NE(sound, nullptr);
        // Null position and velocity give an unpositioned channel.
        Soundchannel* flat = sound->play(0.2f, 0, nullptr, nullptr, 0, true);
        ASSERT_NE(flat, nullptr);
        EXPECT_TRUE(flat->isPlaying());
        // A second play of the same sound must give a separate channel, so one Sound can be heard
        // twice at once.
        Soundchannel* placed = sound->play(0.1f, 0, origin, velocity, 0, false);
        ASSERT_NE(placed, nullptr);
        EXPECT_NE(placed, flat);
        EXPECT_TRUE(placed->isPlaying());
        placed->position(0, 10, 0);
        placed->velocity(1, 2, 3);
        // An update after moving the channel must not stop it.
        server->update();
        EXPECT_TRUE(placed->isPlaying());
        // Deleting the sound before the next case also ends both of its channels.
        delete sound;
    }
}

TEST_F(AudioserverTest, UndecodableBytesGiveNoSound) {
    std::vector<unsigned char> noise(10000);
    // A fixed byte pattern rather than random bytes, so a failure repeats on every run.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(i * 7919 >> 3);
    std::vector<unsigned char> cut = makeWav(sineSamples(0.5, 1, 8000), 1, 8000);
    // Thirty bytes stop inside the header, before any sample data.
    cut.resize(30);
    // The empty vector is one of the three cases, so zero bytes must also give nullptr.
    for (const auto& bytes : {std::vector<unsigned char>{}, noise, cut})
        EXPECT_EQ(load(bytes), nullptr);
}

TEST_F(AudioserverTest, ChannelOfADeletedSoundStaysSafe) {
    Sound* sound = load(makeWav(sineSamples(2.0, 1, 22050), 1, 22050));
    ASSERT_NE(sound, nullptr);
    // The sound lasts 2 s, so the channel is still playing when the sound is deleted.
    Soundchannel* channel = sound->play(0.1f, 0, origin, velocity, 0, false);
    ASSERT_NE(channel, nullptr);
    // The channel pointer is kept and used after its sound is gone; every call below must be
    // harmless.
    delete sound;
    EXPECT_FALSE(channel->isPlaying());
    channel->position(1, 2, 3);
    channel->velocity(0, 0, 0);
    server->update();
    EXPECT_FALSE(channel->isPlaying());
    // No OpenAL source may keep playing for a channel whose sound was deleted.
    EXPECT_EQ(playingSources(), 0);
}

TEST_F(AudioserverTest, FinishedChannelStaysUsableAndTheSoundPlaysAgain) {
    // 0.05 s at 22050 Hz is about 1102 frames, so the sound has long finished after the 400 ms
    // sleep.
    Sound* sound = load(makeWav(sineSamples(0.05, 1, 22050), 1, 22050));
    ASSERT_NE(sound, nullptr);
    Soundchannel* first = sound->play(0.2f, 0, nullptr, nullptr, 0, true);
    ASSERT_NE(first, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The update lets the server notice that the source has stopped before isPlaying is asked.
    server->update();
    EXPECT_FALSE(first->isPlaying());
    first->position(5, 5, 5);
    Soundchannel* second = sound->play(0.2f, 0, nullptr, nullptr, 0, true);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isPlaying());
    // The new play must take a channel of its own and not restart the finished one.
    EXPECT_FALSE(first->isPlaying());
    delete sound;
}

// More sounds than sources: the oldest give their sources up, every channel stays usable.
TEST_F(AudioserverTest, ManyPlaysShareTheSourcePool) {
    // Three seconds of sound, so every channel would still be playing if it had kept its source.
    Sound* sound = load(makeWav(sineSamples(3.0, 1, 8000), 1, 8000));
    ASSERT_NE(sound, nullptr);
    std::vector<Soundchannel*> channels;
    for (int i = 0; i < 300; ++i) {
        channels.push_back(sound->play(0.1f, 0, origin, velocity, 0, false));
        // Streaming the index shows which play failed first.
        ASSERT_NE(channels.back(), nullptr) << i;
    }
    // The first channel lost its source to later plays while the newest one holds a source.
    EXPECT_FALSE(channels.front()->isPlaying());
    EXPECT_TRUE(channels.back()->isPlaying());
    // Channels without a source must still take position calls.
    for (Soundchannel* c : channels) c->position(0, 0, 0);
    delete sound;
    for (Soundchannel* c : channels) EXPECT_FALSE(c->isPlaying());
}

// Music is streamed and must go on while the game thread makes no calls at all (waiting for
// a click); it holds little more than a second of sound at a time.
TEST_F(AudioserverTest, LongSoundKeepsPlayingWithoutUpdateCalls) {
    // 12 s of stereo 44100 Hz is 529200 frames, far more than the roughly one second held at a
    // time, so it has to be refilled during the 3 s wait.
    Sound* music = load(makeWav(sineSamples(12.0, 2, 44100), 2, 44100));
    ASSERT_NE(music, nullptr);
    Soundchannel* channel = music->play(0.2f, 0, nullptr, nullptr, 0, true);
    ASSERT_NE(channel, nullptr);
    // No update call during the wait, so only the refill thread can keep the music going.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_TRUE(channel->isPlaying());
    // Exactly one source: the music, and nothing left over from earlier tests.
    EXPECT_EQ(playingSources(), 1);
    delete music;  // stopped while the refill thread runs
    EXPECT_FALSE(channel->isPlaying());
    EXPECT_EQ(playingSources(), 0);
}

TEST_F(AudioserverTest, SoundsOutliveTheirServerHarmlessly) {
    Sound* sound = load(makeWav(sineSamples(12.0, 1, 8000), 1, 8000));
    ASSERT_NE(sound, nullptr);
    Soundchannel* channel = sound->play(0.2f, 0, nullptr, nullptr, 0, true);
    ASSERT_NE(channel, nullptr);
    // Set to nullptr so TearDown does not delete the server a second time.
    delete server;
    server = nullptr;
    EXPECT_FALSE(channel->isPlaying());
    channel->position(1, 1, 1);
    // With its server gone, a sound refuses to play and gives nullptr.
    EXPECT_EQ(sound->play(0.2f, 0, nullptr, nullptr, 0, true), nullptr);
    // Deleting a sound after its server must also be harmless.
    delete sound;
}

// Not a fixture test, so this server is never initialised.
TEST(AudioserverInit, NoSoundsBeforeInit) {
    auto create = factory();
    ASSERT_NE(create, nullptr);
    vok::audio::Audioserver* server = create();
    ASSERT_NE(server, nullptr);
    vok::base::MemStreamable file(makeWav(sineSamples(0.1, 1, 8000), 1, 8000));
    // Without init no sound is created, even from valid WAV bytes.
    EXPECT_EQ(server->createSound(file, 0, 0, 0), nullptr);
    server->update();
    // Null listener arrays must be tolerated before init.
    server->listener(nullptr, nullptr);
    delete server;
}

// The game unloads the audio library without deleting its server, and exits with music still
// streaming: neither may pull the refill thread's code or OpenAL away under it.
TEST(AudioserverDeathTest, UnloadAndExitWhileMusicStreams) {
    // The threadsafe style runs the child as a fresh execution of the test binary instead of a
    // plain fork of a process whose threads may already run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child loads its own library and server. Exit codes 2 and 3 mark setup failures, told
    // apart from success. Deleting the Dynobject unloads the library while music streams. The 1.5
    // s sleep is longer than the buffered second, so refills must happen after the unload.
    // std::exit then runs static destructors while the stream is still going. Only exit code 0
    // passes, and the empty pattern accepts any stderr output.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "null", 0);
            auto* lib = new vok::base::Dynobject(pluginFile("fmoddrv").c_str());
            auto create = pluginFunction<CreateAudioserverInstanceFn>(*lib, "createAudioserverInstance");
            vok::audio::Audioserver* server = create ? create() : nullptr;
            if (!server || !server->init(1000)) std::exit(2);
            vok::base::MemStreamable file(makeWav(sineSamples(12.0, 2, 44100), 2, 44100));
            Sound* music = server->createSound(file, 0, 0, 0);
            if (!music || !music->play(0.2f, 0, nullptr, nullptr, 0, true)) std::exit(3);
            delete lib;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
