/*
 * Loads each of the three plug-ins from the run folder and checks that it exports its factory and
 * a description function. It also checks that a freshly created video device and input server
 * behave harmlessly before init: queries give empty answers and drawing or input calls do nothing.
 * Each unique_ptr is declared after its Dynobject, so the object is destroyed before the library
 * holding its code is unloaded.
 */
#include <gtest/gtest.h>

#include <memory>

#include "plugin_testing.h"
#include "vok/audio/Audioserver.h"
#include "vok/input/Inputserver.h"
#include "vok/video/Videodevice.h"

using vok::base::Dynobject;

TEST(EntryPoints, EachPluginExportsItsFactoryAndDescription) {
    const struct {
        const char* plugin;
        const char* factory;
        const char* description;
    } cases[] = {
        {"opengldrv", "createVideodeviceInstance", "videodeviceDescription"},
        {"dinput8drv", "createInputserverInstance", "inputserverDescription"},
        {"fmoddrv", "createAudioserverInstance", "audioserverDescription"},
    };
    // Each plug-in is loaded and unloaded in turn, because lib is destroyed at the end of every
    // iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugin);
        Dynobject lib(pluginFile(c.plugin).c_str());
        ASSERT_TRUE(lib.isLoaded());
        // The factory is only looked up here; its object is made in the tests below.
        EXPECT_NE(lib.function(c.factory), nullptr);
        auto describe = pluginFunction<const char* (*)()>(lib, c.description);
        ASSERT_NE(describe, nullptr);
        ASSERT_NE(describe(), nullptr);
        // A description must be a real text of more than five characters, not just a non-null
        // pointer.
        EXPECT_GT(std::string(describe()).size(), 5u);
    }
}

// Before init a device has no window: it says so and ignores every call.
TEST(EntryPoints, VideodeviceBeforeInitIsInvalidAndInert) {
    Dynobject lib(pluginFile("opengldrv").c_str());
    auto create = pluginFunction<CreateVideodeviceInstanceFn>(lib, "createVideodeviceInstance");
    ASSERT_NE(create, nullptr);
    // Declared after lib, so the device is deleted while its code is still loaded.
    std::unique_ptr<vok::video::Videodevice> dev(create());
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(dev->isValid());
    EXPECT_EQ(dev->windowHandle(), nullptr);
    EXPECT_EQ(dev->displayWidth(), 0u);
    // -1 is also what handleWindowEvents returns after init when no focus change is pending, as
    // WindowEventsSetFocusSuspensionAndQuit shows.
    EXPECT_EQ(dev->handleWindowEvents(), -1);
    EXPECT_FALSE(dev->quitRequested());
    dev->showCursor(true);
    dev->clear(7, vok::base::Float4(1, 0, 0, 1), 1.0f, 0);
    dev->beginScene();
    dev->blending(true);
    dev->blendFunc(6, 7);
    dev->samplerStageParameter(0, 0, 2);
    vok::video::TextureDesc desc;
    desc.width = desc.height = 4;
    // Resource creation fails with id 0, the same value every test treats as no resource.
    EXPECT_EQ(dev->createTexture(desc, nullptr), 0u);
    vok::video::Vertex v[3] = {};
    EXPECT_EQ(dev->createVertexBuffer(v, 3, false), 0u);
    dev->drawUserPrimitives(vok::video::Primitive::Triangles, v, 3);
    dev->drawArrays(vok::video::Primitive::Triangles, 1, 0, 3);
    // None of the draws above reached the count, because the device has no window.
    EXPECT_EQ(dev->drawCallCount(), 0u);
    std::vector<unsigned char> pixels;
    EXPECT_FALSE(dev->readPixels(pixels));
    dev->endScene();
    dev->present();
}

TEST(EntryPoints, InputserverBeforeInitIsInvalidWithTwoDevices) {
    Dynobject lib(pluginFile("dinput8drv").c_str());
    auto create = pluginFunction<CreateInputserverInstanceFn>(lib, "createInputserverInstance");
    ASSERT_NE(create, nullptr);
    std::unique_ptr<vok::input::Inputserver> server(create());
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(server->isValid());
    // The two devices exist even before init: index 0 is used as the keyboard and 1 as the mouse.
    EXPECT_EQ(server->numInputdevices(), 2u);
    ASSERT_NE(server->inputdevice(0, 0), nullptr);
    ASSERT_NE(server->inputdevice(1, 0), nullptr);
    // The first index past the count gives nullptr.
    EXPECT_EQ(server->inputdevice(2, 0), nullptr);
    server->update();
    server->acquire();
    // Without init the keyboard has no events and no pressed keys.
    EXPECT_EQ(server->inputdevice(0, 0)->numEvents(), 0);
    EXPECT_FALSE(server->inputdevice(0, 0)->isButtonDown(1));
    EXPECT_EQ(server->inputdevice(1, 0)->axisDelta(0), 0);
}
