// An App on the recording video device and the fake input server, installed as the shell's
// globals as after a real start-up. The App's destructor deletes both devices.
#pragma once

#include "FakeInputserver.h"
#include "RecordingVideodevice.h"
#include "shell/app.h"

struct AppOnFakes {
    App a{"."};
    RecordingVideodevice* device = new RecordingVideodevice;
    FakeInputserver* input = new FakeInputserver;

    void installApp() {
        videodevice = device;
        a.inputServer = input;
        a.keyboard = &input->keyboard;
        a.mouse = &input->mouse;
        app = &a;
        quitRequested = false;
    }
    void uninstallApp() {
        app = nullptr;
        quitRequested = false;
    }
};
