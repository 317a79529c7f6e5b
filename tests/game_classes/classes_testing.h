// Shared helpers of the entity class tests: a stand-in player, recorded command lines, a fixed
// frame time, small maps compiled in memory and the log captured as text.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/g_local.h"
#include "vok/base/Streamable.h"
#include "tests/support/GameClock.h"

namespace classtest {

// An entity with the player's classname that records the events it handles.
class TestPlayer : public Entity {
public:
    explicit TestPlayer(EntityServices* services);
    void handleEvent(const vok::base::String& name, Entity* other) override;
    std::vector<std::string> events;
};
Entity* createTestPlayer(EntityServices* services);

// Every line that reached "map", "maprestart", "starttimer", "stoptimer" or "s_play" since
// recordCommands, in order.
extern std::vector<std::string> commandLines;
// Puts recorders in place of those five commands.
void recordCommands();
int countLines(const std::string& line);

// primeFrameTime, then G_UpdateFrameTime.
void setFrameTime(float dt);

// Registers every class-key row, "test_player" and "ent_marker" (a plain entity).
void registerClasses();

// A sealed box room from lo to hi (map units, z up) as .map text, with extra entity blocks.
std::string boxRoom(int lox, int loy, int loz, int hix, int hiy, int hiz, const std::string& extra = "");
// Compiles .map text and loads it; null when either fails.
std::unique_ptr<vok::scene::Q3BSP> compileMap(const std::string& text);

// Numbers after the first word of an event text.
std::vector<float> eventNumbers(const std::string& text);
// The events of the queue posted to receiver whose first word is word.
std::vector<std::string> queuedEvents(Entity* receiver, const std::string& word);
// Entities of the table with this classname.
int countClass(const std::string& classname);

// Captures the log while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string text() const;
    int count(const std::string& needle) const;

private:
    vok::base::MemStreamable stream;
};

}  // namespace classtest
