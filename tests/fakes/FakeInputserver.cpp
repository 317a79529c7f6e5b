/*
 * Each device's update() moves the queued events and mouse delta into the delivered slots and
 * clears the queue, so each queued event is delivered by exactly one update. The server gives out
 * the keyboard at index 0 and the mouse at index 1.
 */
#include "FakeInputserver.h"

vok::input::Inputevent FakeInputdevice::event(int index) const {
    if (index < 0 || index >= static_cast<int>(events.size())) return {};
    return events[static_cast<std::size_t>(index)];
}

void FakeInputdevice::update() {
    // swap then clear leaves the pending vector empty, so the old delivered events are not queued
    // again.
    events.swap(pendingEvents);
    pendingEvents.clear();
    delta[0] = pendingDelta[0];
    delta[1] = pendingDelta[1];
    pendingDelta[0] = pendingDelta[1] = 0;
}

void FakeInputserver::update() {
    ++updates;
    keyboard.update();
    mouse.update();
    if (onUpdate) onUpdate(*this);
}

vok::input::Inputdevice* FakeInputserver::inputdevice(unsigned index, unsigned) {
    if (index == 0) return &keyboard;
    if (index == 1) return &mouse;
    return nullptr;
}
