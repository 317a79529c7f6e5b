// The program's entry: the whole run is velto_main with this build's default video plug-in.
#include "shell/app.h"

#ifndef VELTO_DEFAULT_VIDEODEVICE
#define VELTO_DEFAULT_VIDEODEVICE "opengldrv"
#endif

int main() { return velto_main(VELTO_DEFAULT_VIDEODEVICE); }
