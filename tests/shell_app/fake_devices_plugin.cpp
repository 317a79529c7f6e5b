// Video and input entry points in one library, handing out the test fakes.
#include "FakeInputserver.h"
#include "RecordingVideodevice.h"

extern "C" {

__attribute__((visibility("default"))) vok::video::Videodevice* createVideodeviceInstance() {
    return new RecordingVideodevice;
}
__attribute__((visibility("default"))) const char* videodeviceDescription() { return "recording device"; }

__attribute__((visibility("default"))) vok::input::Inputserver* createInputserverInstance() {
    return new FakeInputserver;
}
__attribute__((visibility("default"))) const char* inputserverDescription() { return "fake input"; }

}
