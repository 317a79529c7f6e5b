// The level timer and its commands, and the opening of the HUD menu.
#include <cstdio>
#include <string>

#include "shell/cmd.h"
#include "ui/ui_local.h"

vok::base::Timer levelTimer(true);
int levelTimerState = LEVELTIMER_HIDDEN;

void HUD_CmdStartTimer() {
    levelTimer.update();
    // The mark is taken right after the update, so the shown time starts at 0.
    levelTimer.startMark = levelTimer.tickCount2;
    levelTimerState = LEVELTIMER_RUNNING;
}

void HUD_CmdStopTimer() {
    // stoptimer works in two steps. The first freezes the time (HUD_Draw only updates a running
    // timer) while it stays shown; the second hides it.
    if (levelTimerState == LEVELTIMER_RUNNING) levelTimerState = LEVELTIMER_STOPPED;
    else if (levelTimerState == LEVELTIMER_STOPPED) levelTimerState = LEVELTIMER_HIDDEN;
}

void HUD_Init() {
    C_AddCommand("starttimer", HUD_CmdStartTimer);
    C_AddCommand("stoptimer", HUD_CmdStopTimer);
    levelTimerState = LEVELTIMER_HIDDEN;
}

void HUD_Open() { UI_OpenMenu("hud_menu", false); }

std::string HUD_FormatTime(std::int64_t ticks, std::int64_t ticksPerSecond) {
    // A zero or negative tick rate counts as 1 per second.
    if (ticksPerSecond <= 0) ticksPerSecond = 1;
    const std::int64_t seconds = ticks / ticksPerSecond;
    // Example: 12345 ticks at 1000 per second gives 12 seconds and a remainder of 345, which is 34
    // hundredths, so "Time: 12:34".
    const int hundredths = static_cast<int>(static_cast<double>(ticks - seconds * ticksPerSecond) * 100.0 /
                                            static_cast<double>(ticksPerSecond));
    char text[48];
    std::snprintf(text, sizeof text, "Time: %lld:%02d", static_cast<long long>(seconds), hundredths);
    return text;
}

std::string HUD_TimeText() {
    if (levelTimerState == LEVELTIMER_HIDDEN) return std::string();
    return HUD_FormatTime(levelTimer.tickCount2 - levelTimer.startMark, levelTimer.ticksPerSecond);
}
