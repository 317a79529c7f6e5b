// A small compiled room loaded as the game's map by a stand-in "map" command, with plain
// entities in the first slots, a fresh working folder for the demo files, and the console's
// text to read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/Entity.h"
#include "game/g_demo.h"
#include "game/g_local.h"

namespace demotest {

// Slots the stand-in map fills; slot kEmptySlot is left empty, kPlayerSlot is playerEntity.
constexpr int kMapEntities = 4;
constexpr int kEmptySlot = 1;
constexpr int kPlayerSlot = 3;

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every console line printed since SetUp (or the last clearConsole), each ended by "\n".
    static std::string console();
    static void clearConsole();
    static void writeFile(const std::string& name, const std::string& text);
    static std::string readFile(const std::string& name);
    static void setState(Entity* e, float x, float y, float z, float pitch, float yaw, float roll);

    std::filesystem::path previousDir;
    std::filesystem::path dir;
};

}  // namespace demotest
