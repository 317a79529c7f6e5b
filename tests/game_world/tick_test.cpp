// The game tick: removals at the start of the next tick, think order, the touch pass, events,
// and a map load from inside the tick.
#include "tests/support/GameTesting.h"

using gametest::LogCapture;
using vok::base::String;
using vok::math::Vector3f;

namespace {

// Everything that happens to the probes, in order.
std::vector<std::string> journal;

// A configurable entity that writes each think, touch, event and deletion into the journal under
// its slot number; on think it can register for touch checks, post an event, remove an entity or
// post touch_model events.
class Probe : public Entity {
public:
    explicit Probe(const EntityServices& s) : Entity(s) { classname_ = "probe"; }
    // Logging from the destructor makes the actual deletion visible, apart from the removal
    // request.
    ~Probe() override { journal.push_back("delete " + name()); }
    std::string name() const { return std::to_string(number()); }
    void think() override {
        Entity::think();
        journal.push_back("think " + name());
        if (touchCheck) services.addTouchCheck(this);
        if (!postOnThink.empty()) services.postEvent(this, postOnThink, 0, nullptr);
        if (removeOnThink) services.removeEntity(removeOnThink);
        for (int model : touchModels) services.postEvent(this, "touch_model", model, nullptr);
    }
    void touch(Entity* other) override {
        journal.push_back("touch " + name() + " " + std::to_string(other->number()));
        if (!lineOnTouch.empty()) services.executeCommand(lineOnTouch);
    }
    void handleEvent(const String& event, Entity* other) override {
        journal.push_back("event " + name() + " " + event.STLstring());
        // Re-posting "again" repeats the event being handled; "chain" posts a different one, which
        // the events test expects to be delivered in the same tick.
        if (event == "again") services.postEvent(this, "again", 0, nullptr);
        if (event == "chain") services.postEvent(this, "chained", 0, nullptr);
        if (!lineOnEvent.empty()) services.executeCommand(lineOnEvent);
    }
    bool touchCheck = false;
    std::string postOnThink, lineOnTouch, lineOnEvent;
    Entity* removeOnThink = nullptr;
    std::vector<int> touchModels;
};

Entity* createProbe(EntityServices* s) { return new Probe(*s); }

class TickTest : public gametest::GameWorldTest {
protected:
    // The room map is loaded through the console so there is a player, and the journal is cleared
    // so only what a test does gets recorded.
    void SetUp() override {
        GameWorldTest::SetUp();
        G_RegisterEntityClass("probe", createProbe);
        writeMap("room", gametest::roomMap());
        C_ExecuteLine("map room");
        ASSERT_NE(playerEntity, nullptr);
        journal.clear();
    }
    void TearDown() override {
        GameWorldTest::TearDown();
        journal.clear();
    }
    Probe* probe(const Vector3f& origin = Vector3f(0, 0, 0)) {
        // Probes are spawned through the player's services and get a 16-unit box centred on their
        // origin.
        auto* p = static_cast<Probe*>(playerEntity->services.spawnEntity("probe"));
        p->setOrigin(origin);
        p->setBounds(Vector3f(-8, -8, -8), Vector3f(8, 8, 8));
        return p;
    }
    // Keeps the journal lines that start with prefix, in their order.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : journal)
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(TickTest, PlayerThinksFirstThenTheSlotsInOrder) {
    Probe* a = probe();
    Probe* b = probe();
    auto* player = static_cast<gametest::TestPlayer*>(playerEntity);
    G_RunFrame();
    EXPECT_EQ(player->thinks, 1);
    // The player thinks before any slot, and the probes then think in slot order.
    EXPECT_EQ(only("think"), (std::vector<std::string>{"think " + a->name(), "think " + b->name()}));
}

TEST_F(TickTest, ARemovedEntityLivesOutTheTickAndGoesAtTheStartOfTheNext) {
    Probe* a = probe();
    Probe* b = probe(Vector3f(4, 0, 0));
    a->touchCheck = true;
    b->removeOnThink = b;
    // Two removal requests for b in one tick give a single deletion.
    a->removeOnThink = b;  // asked twice in one tick
    const int slotOfB = b->number();
    LogCapture log;
    G_RunFrame();
    EXPECT_EQ(only("delete"), std::vector<std::string>{});
    EXPECT_EQ(only("touch").size(), 2u);  // b still touches in its last tick
    G_RunFrame();
    // The deletion happens at the start of the second tick and logs the slot index and class.
    EXPECT_EQ(only("delete"), std::vector<std::string>{"delete " + std::to_string(slotOfB)});
    EXPECT_EQ(worldEntities[slotOfB], nullptr);
    EXPECT_TRUE(log.has("INDEX: " + std::to_string(slotOfB) + "\nCLASS: probe\n"));
    // The slot is not reused.
    Probe* c = probe();
    // b held the newest slot, so the next probe taking slotOfB + 1 shows that the freed slot is
    // skipped.
    EXPECT_EQ(c->number(), slotOfB + 1);
}

TEST_F(TickTest, TouchPassPairsOverlappingBoxesFromBothSidesAndFacesCount) {
    // a spans x -8 to 8 and b spans 8 to 24, meeting only at x = 8; far spans y 32 to 48, clear of
    // both. Each registered entity's pass touches both sides of a pair, so two passes give four
    // lines.
    Probe* a = probe(Vector3f(0, 0, 0));
    Probe* b = probe(Vector3f(16, 0, 0));   // faces meet at x = 8
    Probe* far = probe(Vector3f(17, 40, 0));
    a->touchCheck = b->touchCheck = true;
    G_RunFrame();
    const std::string an = a->name(), bn = b->name();
    // b registered last, so its pass runs first.
    EXPECT_EQ(only("touch"), (std::vector<std::string>{"touch " + bn + " " + an, "touch " + an + " " + bn,
                                                        "touch " + an + " " + bn, "touch " + bn + " " + an}));
    (void)far;
}

TEST_F(TickTest, EntitiesWithABrushModelAreNotBoxTested) {
    Probe* a = probe();
    Probe* b = probe();
    a->touchCheck = true;
    // b's brush model takes it out of box testing even though its box overlaps a's.
    b->setKey("model", "*1");
    G_RunFrame();
    EXPECT_TRUE(only("touch").empty());
}

TEST_F(TickTest, EventsAreDeliveredInTheTickAndRepeatsPostedByAHandlerAreDropped) {
    Probe* a = probe();
    a->postOnThink = "again";
    G_RunFrame();
    // The handler's second "again" equals the last queued event and is dropped.
    EXPECT_EQ(only("event"), std::vector<std::string>{"event " + a->name() + " again"});
    journal.clear();
    a->postOnThink = "chain";
    G_RunFrame();
    EXPECT_EQ(only("event"),
              (std::vector<std::string>{"event " + a->name() + " chain", "event " + a->name() + " chained"}));
}

TEST_F(TickTest, TouchModelEventsReachTheBoundEntityOnly) {
    Probe* a = probe();
    Probe* b = probe();
    // Binds model 7 to b; model 8 has no binding and yields nothing.
    modelEntityTable[7] = b;
    // Posted between ticks: dropped at the start of the tick.
    G_PostEvent(a, "touch_model", 7, nullptr);
    G_RunFrame();
    EXPECT_TRUE(only("touch").empty());
    a->touchModels = {7, 8};
    G_RunFrame();
    // a's touch_model 7 makes a and b touch each other, a first.
    EXPECT_EQ(only("touch"), (std::vector<std::string>{"touch " + a->name() + " " + b->name(),
                                                        "touch " + b->name() + " " + a->name()}));
}

// The first touch runs "map other" and the tick stops there: no second touch and no event, the
// three probes go with the old map and the new map has a player; the last G_RunFrame checks that
// the next tick runs on the new map.
TEST_F(TickTest, AMapLoadInsideTheTickEndsIt) {
    writeMap("other", gametest::roomMap());
    Probe* a = probe();
    Probe* b = probe(Vector3f(4, 0, 0));
    probe();
    a->touchCheck = true;
    a->lineOnTouch = "map other";
    a->postOnThink = "never";
    LogCapture log;
    G_RunFrame();
    EXPECT_TRUE(log.has("other loaded\n"));
    EXPECT_EQ(currentMapName, "other");
    // One touch ran, the map changed under the tick, and nothing of the old map was used after.
    EXPECT_EQ(only("touch").size(), 1u);
    EXPECT_TRUE(only("event").empty());
    EXPECT_EQ(only("delete").size(), 3u);
    ASSERT_NE(playerEntity, nullptr);
    (void)b;
    G_RunFrame();
}

// a's event runs "mainmenu", which unloads the map: b's event "second" is never delivered, and the
// map and the player are gone.
TEST_F(TickTest, AnUnloadFromAnEventEndsTheTick) {
    Probe* a = probe();
    Probe* b = probe();
    a->postOnThink = "first";
    b->postOnThink = "second";
    a->lineOnEvent = "mainmenu";
    const std::string an = a->name();
    G_RunFrame();
    EXPECT_EQ(only("event"), std::vector<std::string>{"event " + an + " first"});
    EXPECT_EQ(worldBsp, nullptr);
    EXPECT_EQ(playerEntity, nullptr);
}

// With a restart pending the tick does not run: no probe thinks, the probe is deleted, and the
// player of the restarted map has thought once.
TEST_F(TickTest, RestartRequestTakesThePlaceOfTheTick) {
    Probe* a = probe();
    (void)a;
    C_ExecuteLine("maprestart");
    EXPECT_TRUE(restartPending);
    LogCapture log;
    G_RunFrame();
    EXPECT_FALSE(restartPending);
    EXPECT_TRUE(only("think").empty());
    EXPECT_EQ(only("delete").size(), 1u);
    ASSERT_NE(playerEntity, nullptr);
    EXPECT_EQ(static_cast<gametest::TestPlayer*>(playerEntity)->thinks, 1);
    EXPECT_FALSE(log.has("Click to continue"));
}

TEST_F(TickTest, PausedFramesDrawButDoNotTick) {
    auto* player = static_cast<gametest::TestPlayer*>(playerEntity);
    // While paused the frame clears the screen but runs no tick, keeps both frame times at zero
    // and leaves the angles alone; unpaused, the same input ticks once and sets angles().y to 20.
    C_SetCvarBool("paused", true);
    device.reset();
    G_Frame(10, 20, 0);
    EXPECT_EQ(player->thinks, 0);
    EXPECT_FLOAT_EQ(G_FrameTime(), 0);
    EXPECT_FLOAT_EQ(G_PrevFrameTime(), 0);
    EXPECT_GT(device.count("clear"), 0);
    EXPECT_FLOAT_EQ(player->angles().x, 0);
    C_SetCvarBool("paused", false);
    G_Frame(10, 20, 0);
    EXPECT_EQ(player->thinks, 1);
    EXPECT_FLOAT_EQ(player->angles().y, 20);
}

TEST_F(TickTest, TheFrameLooksFromTheEyeWithTheFieldOfView) {
    C_SetCvarInt("fov", 60);
    G_Frame(0, 0, 0);
    // 60 degrees times pi/180 is about 1.0472 radians; the camera sits 48 units above the player's
    // origin on y.
    EXPECT_NEAR(camera->fov(), 60 * 0.017453292f, 1e-6);
    const Vector3f eye = playerEntity->origin() + Vector3f(0, 48, 0);
    EXPECT_FLOAT_EQ(camera->position().y, eye.y);
    EXPECT_FLOAT_EQ(camera->position().x, eye.x);
    // A text that is no number leaves 90.
    C_ExecuteLine("fov wide");
    G_Frame(0, 0, 0);
    EXPECT_NEAR(camera->fov(), 90 * 0.017453292f, 1e-6);
}

}  // namespace
