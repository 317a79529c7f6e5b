// A video or input plug-in with one fault, chosen at compile time:
// BROKEN_VIDEO or BROKEN_INPUT, and FAULT_NO_DESCRIPTION, FAULT_NULL or FAULT_INVALID.
#include "FakeInputserver.h"
#include "RecordingVideodevice.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

#if defined(BROKEN_VIDEO)

#if defined(FAULT_INVALID)
// A device whose window did not open: no window handle.
class InvalidVideodevice : public RecordingVideodevice {
public:
    InvalidVideodevice() { valid = false; }
    void* windowHandle() override { return nullptr; }
};
#endif

EXPORT vok::video::Videodevice* createVideodeviceInstance() {
#if defined(FAULT_NULL)
    return nullptr;
#else
#if defined(FAULT_INVALID)
    return new InvalidVideodevice;
#else
    return new RecordingVideodevice;
#endif
#endif
}

#if !defined(FAULT_NO_DESCRIPTION)
EXPORT const char* videodeviceDescription() { return "broken test device"; }
#endif

#elif defined(BROKEN_INPUT)

EXPORT vok::input::Inputserver* createInputserverInstance() {
#if defined(FAULT_NULL)
    return nullptr;
#else
    auto* server = new FakeInputserver;
#if defined(FAULT_INVALID)
    server->valid = false;
#endif
    return server;
#endif
}

#if !defined(FAULT_NO_DESCRIPTION)
EXPORT const char* inputserverDescription() { return "broken test input"; }
#endif

#endif
