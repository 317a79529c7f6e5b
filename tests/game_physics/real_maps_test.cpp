// The installed maps build every body they built before the physics checked what the maps give:
// the three maps of the cycle and OpenArena's maps, with a body asked for each brush model.
#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/g_local.h"
#include "game/physics.h"
#include "tests/support/BspTesting.h"
#include "tests/support/GameTesting.h"
#include "tests/support/OpenArena.h"
#include "vok/scene/Q3BSP.h"

using vok::math::Vector3f;

namespace {

// Bodies per map, recorded before the checks. OpenArena's maps are the copies the game loads
// (a later archive's file replaces an earlier one's).
const std::map<std::string, int> kBodies = {
    {"map1", 9},          {"velto0104s", 8},       {"zero152", 10},       {"aggressor", 4},
    {"am_galmevish", 7},  {"am_galmevish2", 7},    {"am_lavaarena", 1},   {"am_lavactf", 0},
    {"am_lavactfxl", 0},  {"am_mckinleyish2", 48}, {"am_spacecont", 8},   {"am_thornish", 8},
    {"am_underworks", 4}, {"am_underworks2", 13},  {"blitzkrieg3", 6},    {"cbctf1", 20},
    {"ce1m7", 13},        {"ctf_compromise", 12},  {"ctf_gate1", 6},      {"ctf_inyard", 18},
    {"czest1dm", 3},      {"czest1tourney", 12},   {"czest2ctf", 9},      {"czest3ctf", 5},
    {"delta", 54},        {"dm4ish", 0},           {"dm6ish", 5},         {"fan", 14},
    {"hydronex", 0},      {"hydronex2", 14},       {"islandctf", 12},     {"islanddm", 0},
    {"kaos", 23},         {"kaos2", 23},           {"mlca1", 18},         {"mlctf1beta", 12},
    {"oa_bases3", 0},     {"oa_bases3cl", 0},      {"oa_bases3p3ta", 29}, {"oa_bases3plus3", 29},
    {"oa_bases5", 16},    {"oa_bases7", 6},        {"oa_ctf2", 13},       {"oa_ctf2old", 13},
    {"oa_ctf4ish", 26},   {"oa_dm1", 8},           {"oa_dm2", 29},        {"oa_dm3", 9},
    {"oa_dm4", 5},        {"oa_dm5", 13},          {"oa_dm6", 6},         {"oa_dm7", 5},
    {"oa_koth1", 20},     {"oa_koth2", 13},        {"oa_minia", 7},       {"oa_pvomit", 11},
    {"oa_reptctf11", 2},  {"oa_rpg3dm2", 1},       {"oa_shine", 10},      {"oa_shouse", 5},
    {"oa_spirit3", 10},   {"oa_thor", 16},         {"oacmpctf1", 8},      {"oacmpctf2", 0},
    {"oacmpctf3", 66},    {"oacmpdm1", 3},         {"oacmpdm10", 81},     {"oacmpdm2", 11},
    {"oacmpdm3", 57},     {"oacmpdm4", 6},         {"oacmpdm5", 14},      {"oacmpdm6", 8},
    {"oacmpdm7", 16},     {"oacmpdm8", 3},         {"oacmpdm9", 24},      {"oasago1", 0},
    {"oasago2", 2},       {"ps37ctf", 1},          {"ps37ctf2", 0},       {"ps9ctf", 2},
    {"pul1ctf", 14},      {"pul1duel-oa", 14},     {"pxlfan", 11},        {"q3dm6ish", 9},
    {"sleekgrinder", 12}, {"slimefac", 9},         {"suspended", 11},     {"wrackdm17", 18},
};

// The loader's model offset: the mean of the model's face vertices.
Vector3f modelOffset(const vok::scene::Q3BSP& map, int index) {
    // The model's faces are entries face to face + n_faces - 1 of the face list, and each face's
    // vertices are entries vertex to vertex + n_vertexes - 1 of the vertex list. Sums are kept in
    // doubles so that many coordinates add without float rounding; two faces of 4 vertices each
    // give count 8.
    const vok::scene::BSPModel& model = map.BSPModels()[index];
    double sum[3] = {0, 0, 0};
    long count = 0;
    for (int f = model.face; f < model.face + model.n_faces; ++f)
        for (int v = 0; v < map.faces()[f].n_vertexes; ++v) {
            const Vector3f& p = map.BSPVertices()[map.faces()[f].vertex + v].position;
            sum[0] += p.x;
            sum[1] += p.y;
            sum[2] += p.z;
            ++count;
        }
    // A model with no faces, or whose faces have no vertices, gets the zero offset instead of a
    // division by zero.
    if (count == 0) return Vector3f(0, 0, 0);
    return Vector3f(float(sum[0] / count), float(sum[1] / count), float(sum[2] / count));
}

// The bodies PH_AddBspModel makes for the map's brush models 1, 2, ...; -1 when the map does
// not load.
int bodiesOf(const std::string& name, const std::vector<unsigned char>& file, std::string& log) {
    vok::scene::Q3BSP map(file.data(), file.size(), name.c_str(), nullptr, nullptr, 1.0f);
    // A map that fails to load returns -1, which no recorded count equals, so such a map fails the
    // test.
    if (!map.isValid()) return -1;
    // The capture starts before PH_Init, so warnings from the whole physics run (world loading and
    // body building) end up in log.
    gametest::LogCapture capture;
    PH_Init();
    PH_LoadWorld(&map);
    EntityServices services;
    // props is destroyed only when the function returns, so the entities outlive PH_Shutdown.
    std::vector<std::unique_ptr<Entity>> props;
    // Model 0 is the world, which PH_LoadWorld takes. Each further brush model gets a phys_model
    // entity naming it as "*i" (for example "*3" for model 3) with the offset modelOffset
    // computes.
    for (int i = 1; i < map.numBSPModels(); ++i) {
        props.push_back(std::make_unique<Entity>(services));
        props.back()->classname() = "phys_model";
        props.back()->setKey("model", ("*" + std::to_string(i)).c_str());
        props.back()->setModelOffset(modelOffset(map, i));
        PH_AddBspModel(props.back().get());
    }
    // The count is read before PH_Shutdown. physicsBsp is then nulled because map is a local that
    // goes out of scope on return.
    const int bodies = entityBodyCount;
    PH_Shutdown();
    physicsBsp = nullptr;
    log = capture.text();
    return bodies;
}

std::vector<unsigned char> readBuilt(const std::string& name) {
    // The three maps of the cycle come from the build output directory rather than through PhysFS.
    // A missing file reads as an empty vector, which the test's ASSERT_FALSE stops on.
    std::ifstream in(std::string(VELTO_VARUREDIR) + "/maps/" + name + ".bsp", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RealMaps, EveryBrushModelKeepsItsBody) {
    ASSERT_TRUE(openarena::mount()) << "OpenArena maps are not installed";
    std::vector<std::pair<std::string, std::vector<unsigned char>>> maps;
    for (const char* m : {"map1", "velto0104s", "zero152"}) maps.emplace_back(m, readBuilt(m));
    std::vector<std::string> names;
    // PhysFS lists maps across every mounted archive. Only names longer than their .bsp suffix are
    // kept, stripped of it, so oa_dm1.bsp gives oa_dm1. A null list leaves names empty.
    char** list = PHYSFS_enumerateFiles("maps");
    for (char** f = list; list && *f; ++f) {
        const std::string n = *f;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bsp") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    PHYSFS_freeList(list);
    // Sorting fixes the order in which maps are checked and their failures reported.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) maps.emplace_back(n, bsptest::readFile("maps/" + n + ".bsp"));
    // 88 maps: the cycle plus the installed OpenArena maps, one for each entry of kBodies.
    EXPECT_EQ(maps.size(), 3u + 85u) << "the cycle and the installed OpenArena maps";

    for (const auto& [name, file] : maps) {
        // Each failure is tagged with the map name. An empty file aborts the whole test at that
        // map.
        SCOPED_TRACE(name);
        ASSERT_FALSE(file.empty());
        std::string log;
        const int bodies = bodiesOf("maps/" + name + ".bsp", file, log);
        auto it = kBodies.find(name);
        // An unrecorded map fails, but the message prints a ready kBodies entry holding the count
        // it produced.
        if (it == kBodies.end()) {
            ADD_FAILURE() << "no recorded count: {\"" << name << "\", " << bodies << "},";
            continue;
        }
        EXPECT_EQ(bodies, it->second);
        // Any WARNING in the captured log fails the map, and the full log is shown.
        EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    }
}

}  // namespace
