// Demos: "record", "play" and "stop", and the demo step that ends every game tick.
//
// A demo (".vdm") is text: "veltodemo 5", the map name, then one record per recorded tick: the
// demo time (1/10000 s since the start mark), the count of entries, and per entry the slot
// number and the entity's writeState lines (origin, angles). "-1" ends it. The reader splits at
// white space; end of file or a token that is no number ends playback as "-1" does.
//
// Cost: recording builds each record in one buffer kept between ticks and writes it at once;
// each entry is the entity's origin and angles as Entity::writeState writes them (the default
// float format, six significant digits), formatted without the stream: about 4 us a tick for
// 41 entities. Playback reads through the stream, about 25 us a record of 41 entries, and
// allocates nothing per record, whatever counts a file names.
// The pace-keeping wait holds the frame until the next record is due; it sleeps in 1 ms steps
// and polls through the shell's waitPoll, reading the input once the wait has run 0.1 s: keys
// pressed and released meanwhile reach the bindings after the wait, in order. It ends at once
// when the window is closed or Escape is pressed (Escape also sets quitRequested, so the frame
// in progress is the last).
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>

#include "game/EntityServices.h"
#include "vok/base/Timer.h"

enum : int { DEMO_IDLE = 0, DEMO_RECORDING = 1, DEMO_PLAYING = 2 };

constexpr int DEMO_VERSION = 5;

extern int demoState;
extern std::ofstream demoOutFile;
extern std::ifstream demoInFile;
extern vok::base::Timer demoTimer;

void G_CmdRecord();
void G_CmdPlay();
// Ends a recording (writes "-1", "stopped demo") or a playback (closes, unloads the map).
void G_CmdStop();

// The last step of the tick: one record while recording; while playing, every record that is
// due, then the wait for the next one.
void G_DemoStep();

// Demo time of demoTimer's last update, untruncated.
double G_DemoTime();

// The file's parts, on any stream.
void G_WriteDemoHeader(std::ostream& out, const std::string& mapName);
void G_WriteDemoRecord(std::ostream& out, std::int64_t time, const EntityList& entities);
// Reads one record and applies its entries to the entities in their slots (an entry naming
// an empty slot or one outside the table is read and dropped). False at "-1", at the end of
// the text and at a token that is no number; time is then meaningless.
bool G_ReadDemoRecord(std::istream& in, std::int64_t& time);

// Asked again and again during the pace-keeping wait: true ends the wait (the program is
// quitting). waitedSeconds is how long this wait has run. Tests replace it; the default is
// G_DemoWaitInterrupted, the shell's waitPoll.
using DemoWaitInterrupt = bool (*)(double waitedSeconds);
extern DemoWaitInterrupt demoWaitInterrupt;
bool G_DemoWaitInterrupted(double waitedSeconds);
