// Sound cache, sound commands and music on the fake audio server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "ConsoleDouble.h"
#include "FakeAudioserver.h"
#include "shell/cmd.h"
#include "shell/sound_internal.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"

namespace fs = std::filesystem;

namespace {

class SoundTest : public ::testing::Test {
protected:
    // S_Shutdown runs before S_Init so that no cache or references from an earlier test remain.
    // Each test gets its own directory, named after the process id and the test name.
    void SetUp() override {
        S_Shutdown();
        S_Init(&server);
        consoleDouble.reset();
        dir = fs::temp_directory_path() /
              ("velto_sound_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // The server is shut down before the directory is removed, and the log stream is restored for
    // tests that redirected it.
    void TearDown() override {
        S_Shutdown();
        vok::base::resetLogstream();
        fs::remove_all(dir);
    }

    // Writes a sound file and returns its name.
    std::string file(const std::string& leaf, const std::string& content = "RIFF") {
        const std::string name = (dir / leaf).string();
        // The temporary stream is written and closed within this statement, so the file is
        // complete when its name is returned.
        std::ofstream(name, std::ios::binary) << content;
        return name;
    }
    std::string missing(const std::string& leaf) { return (dir / leaf).string(); }

    // It expects exactly one live sound, and gives nullptr when there is none.
    FakeSound* only() {
        EXPECT_EQ(server.live.size(), 1u);
        return server.live.empty() ? nullptr : server.live[0];
    }

    FakeAudioserver server;
    fs::path dir;
};

// The second s_play finds the cached object, so the server creates only once. s_play plays at
// volume 0.2, relative to the listener, and records the object in playingSounds under the file
// name.
TEST_F(SoundTest, TwoPlaysLoadOnceAndPlayTheSameObjectTwice) {
    const std::string name = file("jump.wav", "jump bytes");
    C_ExecuteLine("s_play " + name);
    C_ExecuteLine("s_play " + name);
    EXPECT_EQ(server.creates, 1);
    FakeSound* sound = only();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->content, "jump bytes");
    EXPECT_EQ(sound->plays, 2);
    EXPECT_FLOAT_EQ(sound->lastVolume, 0.2f);
    EXPECT_TRUE(sound->lastRelative);
    EXPECT_EQ(playingSounds.at(name), sound);
    EXPECT_EQ(S_LoadSound(name, &server, 0), sound);
}

// A missing file leaves a cache entry all the same, so the file appearing later changes nothing.
// No load is tried again, nothing is played, and nothing is printed.
TEST_F(SoundTest, MissingFileIsCachedAsMissingAndNotOpenedAgain) {
    const std::string name = missing("later.wav");
    C_ExecuteLine("s_play " + name);
    EXPECT_EQ(server.creates, 0);
    ASSERT_EQ(soundCache.count(name), 1u);
    file("later.wav");  // appears afterwards: stays silent
    C_ExecuteLine("s_play " + name);
    EXPECT_EQ(S_LoadSound(name, &server, 0), nullptr);
    EXPECT_EQ(server.creates, 0);
    EXPECT_TRUE(playingSounds.empty());
    EXPECT_TRUE(consoleDouble.events.empty());
}

// The server is asked once, but the broken file leaves no live object. The cache entry keeps the
// second play from asking again.
TEST_F(SoundTest, UnusableFileIsCachedAsMissing) {
    const std::string name = file("broken.wav", "BAD data");
    C_ExecuteLine("s_play " + name);
    C_ExecuteLine("s_play " + name);
    EXPECT_EQ(server.creates, 1);
    EXPECT_TRUE(server.live.empty());
    EXPECT_TRUE(playingSounds.empty());
}

// s_stop on a sound that never played deletes nothing. After a play, it deletes the object and
// removes it from both the cache and playingSounds, so the next play creates a second object.
TEST_F(SoundTest, StopDeletesAndTheNextPlayLoadsAgain) {
    const std::string name = file("music.mp3");
    C_ExecuteLine("s_stop " + name);  // never played: nothing
    EXPECT_EQ(server.deleted, 0);
    C_ExecuteLine("s_play " + name);
    C_ExecuteLine("s_stop " + name);
    EXPECT_EQ(server.deleted, 1);
    EXPECT_TRUE(server.live.empty());
    EXPECT_EQ(soundCache.count(name), 0u);
    EXPECT_TRUE(playingSounds.empty());
    C_ExecuteLine("s_play " + name);
    EXPECT_EQ(server.creates, 2);
    EXPECT_EQ(only()->plays, 1);
}

// Stopping acts only on playing sounds: a sound that is only loaded keeps its object and its cache
// entry.
TEST_F(SoundTest, StopOfALoadedButUnplayedSoundDoesNothing) {
    const std::string name = file("shot.wav");
    ASSERT_NE(S_LoadSound(name, &server, 0), nullptr);
    S_StopSound(name);
    EXPECT_EQ(server.deleted, 0);
    EXPECT_EQ(soundCache.count(name), 1u);
}

// plays is 2 because the reference and s_play share one object. After s_stop, the reference tests
// false, get() gives nullptr, and play through it returns nullptr instead of using the deleted
// object.
TEST_F(SoundTest, EntityHeldSoundIsSafeAfterStop) {
    const std::string name = file("rocket.wav");
    const SoundRef held = S_LoadSoundRef(name, &server, 0);
    ASSERT_TRUE(held);
    const float pos[3] = {1, 2, 3};
    ASSERT_NE(held.play(0.1f, pos, pos, false), nullptr);
    C_ExecuteLine("s_play " + name);
    EXPECT_EQ(only()->plays, 2);
    C_ExecuteLine("s_stop " + name);
    EXPECT_FALSE(held);
    EXPECT_EQ(held.get(), nullptr);
    EXPECT_EQ(held.play(0.1f, pos, pos, false), nullptr);
    EXPECT_EQ(server.deleted, 1);

    // A fresh load gives a new object; the old reference stays dead.
    const SoundRef again = S_LoadSoundRef(name, &server, 0);
    EXPECT_TRUE(again);
    EXPECT_FALSE(held);
}

// S_Shutdown deletes every object and makes every reference test false.
TEST_F(SoundTest, ShutdownInvalidatesReferences) {
    const SoundRef held = S_LoadSoundRef(file("a.wav"), &server, 0);
    ASSERT_TRUE(held);
    S_Shutdown();
    EXPECT_FALSE(held);
    EXPECT_TRUE(server.live.empty());
}

// Setting the current track again stops it and then loads and starts it, so a new object is
// created (creates goes to 2) with one play. An empty name stops the music and clears the track
// without creating anything.
TEST_F(SoundTest, SetMusicRestartsTheSameTrackAndEmptyNameStops) {
    const std::string track = file("map1.mp3");
    S_SetMusic(track);
    EXPECT_EQ(currentMusicTrack, track);
    EXPECT_EQ(only()->plays, 1);
    S_SetMusic(track);  // stopped, then loaded and started again
    EXPECT_EQ(server.deleted, 1);
    EXPECT_EQ(server.creates, 2);
    EXPECT_EQ(only()->plays, 1);
    S_SetMusic("");
    EXPECT_EQ(currentMusicTrack, "");
    EXPECT_TRUE(server.live.empty());
    EXPECT_EQ(server.creates, 2);
}

// Switching deletes track a, leaving only b live.
TEST_F(SoundTest, SetMusicSwitchesTracks) {
    const std::string a = file("a.mp3"), b = file("b.mp3", "b");
    S_SetMusic(a);
    S_SetMusic(b);
    EXPECT_EQ(only()->content, "b");
    EXPECT_EQ(currentMusicTrack, b);
}

// "track" gives 1, "none" 0 and "all" 2. After "none" has set 0, "Track" gives 2, so any word
// other than these exact lower-case ones sets 2. A bare "s_loopmode" only prints usage and leaves
// the value unchanged.
TEST_F(SoundTest, LoopModeWords) {
    const struct { const char* line; int mode; } cases[] = {
        {"s_loopmode track", 1}, {"s_loopmode none", 0}, {"s_loopmode all", 2},
        {"s_loopmode none", 0},  {"s_loopmode Track", 2}, {"s_loopmode shuffle", 2},
        {"s_loopmode", 2},  // usage only: unchanged
    };
    for (const auto& c : cases) {
        C_ExecuteLine(c.line);
        EXPECT_EQ(soundLoopMode, c.mode) << c.line;
    }
}

// s_enqueue appends the name to musicQueue as it is, without checking that the file exists.
TEST_F(SoundTest, EnqueueAppends) {
    C_ExecuteLine("s_enqueue one.mp3");
    C_ExecuteLine("s_enqueue two.mp3");
    EXPECT_EQ(musicQueue, (std::list<std::string>{"one.mp3", "two.mp3"}));
}

// Each command with no argument writes its own usage line to the log. It prints nothing to the
// console and queues nothing.
TEST_F(SoundTest, UsageLinesGoToTheLog) {
    vok::base::MemStreamable log;
    vok::base::logstream(log);
    for (const char* line : {"s_play", "s_stop", "s_enqueue", "s_loopmode"}) C_ExecuteLine(line);
    const auto& bytes = log.data();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "Usage: s_play track/sound\nUsage: s_stop track/sound\nUsage: s_enqueue track\n"
              "Usage: s_loopmode none|track|all\n");
    EXPECT_TRUE(musicQueue.empty());
    EXPECT_TRUE(consoleDouble.events.empty());
}

// Each call forwards the position and velocity to the server once.
TEST_F(SoundTest, ListenerUpdate) {
    S_UpdateListenerAt({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(server.updates, 1);
    EXPECT_FLOAT_EQ(server.listenerPos[2], 3);
    EXPECT_FLOAT_EQ(server.listenerVel[0], 4);
}

// With no server, play, load and listener calls do nothing and nothing is cached, but S_SetMusic
// still records and clears currentMusicTrack.
TEST_F(SoundTest, WithoutAServerNothingPlaysButTheTrackIsFollowed) {
    S_Shutdown();
    S_Init(nullptr);
    const std::string name = file("x.wav");
    C_ExecuteLine("s_play " + name);
    S_SetMusic(name);
    EXPECT_EQ(currentMusicTrack, name);
    S_UpdateListenerAt({1, 2, 3}, {0, 0, 0});
    EXPECT_EQ(S_LoadSound(name, nullptr, 0), nullptr);
    EXPECT_FALSE(S_LoadSoundRef(name, nullptr, 0));
    EXPECT_TRUE(soundCache.empty());
    EXPECT_EQ(server.creates, 0);
    EXPECT_EQ(server.updates, 0);
    S_SetMusic("");
    EXPECT_EQ(currentMusicTrack, "");
}

}  // namespace
