/*
 * Helpers for the entity class tests that share global game state. TestPlayer keeps the name of
 * every event it handles. recordCommands swaps five shell commands for a recorder that fills
 * commandLines, and countLines counts matches there. boxRoom writes .map text that compileMap
 * turns into a loaded map, or null. queuedEvents and countClass read the global event queue and
 * entity table. LogCapture sends the log to memory until it is destroyed.
 */
#include "classes_testing.h"

#include <chrono>
#include <sstream>

#include "shell/cmd.h"
#include "tools/mapc/mapc.h"
#include "vok/base/Log.h"
#include "vok/scene/Q3BSP.h"
#include "tests/support/MapText.h"

namespace classtest {

TestPlayer::TestPlayer(EntityServices* services) : Entity(*services) {
    classname_ = "player";
    setBounds({-10, 0, -10}, {10, 54, 10});
}

void TestPlayer::handleEvent(const vok::base::String& name, Entity*) { events.push_back(name.STLstring()); }

Entity* createTestPlayer(EntityServices* services) { return new TestPlayer(services); }

std::vector<std::string> commandLines;

namespace {
void recordLine() {
    std::string line;
    // Joins the arguments with single spaces, so "map" and "map1" become "map map1"; countLines
    // matches only that exact text.
    for (int i = 0; i < C_Argc(); i++) line += (i ? " " : "") + C_Argv(i).STLstring();
    commandLines.push_back(line);
}
}  // namespace

void recordCommands() {
    // Drops lines from earlier calls, so each test starts with an empty record.
    commandLines.clear();
    for (const char* name : {"map", "maprestart", "starttimer", "stoptimer", "s_play"}) C_AddCommand(name, recordLine);
}

int countLines(const std::string& line) {
    int n = 0;
    for (const std::string& l : commandLines) n += l == line;
    return n;
}

void setFrameTime(float dt) {
    primeFrameTime(dt);
    G_UpdateFrameTime();
}

void registerClasses() {
    for (int i = 0; i < numEntityClassRows; i++)
        G_RegisterEntityClass(entityClassRows[i].classKey, entityClassRows[i].factory);
    G_RegisterEntityClass("test_player", createTestPlayer);
    G_RegisterEntityClass("ent_marker", createEntity);
}

std::string boxRoom(int x0, int y0, int z0, int x1, int y1, int z1, const std::string& extra) {
    const maptext::V lo{double(x0), double(y0), double(z0)}, hi{double(x1), double(y1), double(z1)};
    return "{\n\"classname\" \"worldspawn\"\n" + maptext::Room(lo, hi, "common/caulk") + "}\n" + extra;
}

std::unique_ptr<vok::scene::Q3BSP> compileMap(const std::string& text) {
    mapc::CompileResult r = mapc::MAPC_Compile(text);
    if (!r.ok) return nullptr;
    auto map = std::make_unique<vok::scene::Q3BSP>(r.bsp.data(), r.bsp.size(), "test", nullptr, nullptr, 1.0f);
    if (!map->isValid()) return nullptr;
    return map;
}

std::vector<float> eventNumbers(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    in >> word;
    std::vector<float> out;
    float f;
    while (in >> f) out.push_back(f);
    return out;
}

std::vector<std::string> queuedEvents(Entity* receiver, const std::string& word) {
    std::vector<std::string> out;
    for (const GameEvent& e : gameEventQueue) {
        const std::string& n = e.name.STLstring();
        // The prefix must end at a space or at the end, so "airpush" matches "airpush 1 2 3" but
        // not "airpushes".
        if (e.receiver == receiver && n.compare(0, word.size(), word) == 0 &&
            (n.size() == word.size() || n[word.size()] == ' '))
            out.push_back(n);
    }
    return out;
}

int countClass(const std::string& classname) {
    int n = 0;
    for (int i = 0; i < numWorldEntities; i++)
        if (worldEntities[i] && worldEntities[i]->classname() == classname.c_str()) n++;
    return n;
}

LogCapture::LogCapture() { vok::base::logstream(stream); }
LogCapture::~LogCapture() { vok::base::resetLogstream(); }
std::string LogCapture::text() const { return std::string(stream.data().begin(), stream.data().end()); }
int LogCapture::count(const std::string& needle) const {
    std::string t = text();
    int n = 0;
    // Each search restarts one character past the last match, so overlapping matches count: "aa"
    // in "aaa" counts 2.
    for (std::size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) n++;
    return n;
}

}  // namespace classtest
