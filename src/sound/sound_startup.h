// Bringing up the configured sound device at start-up, with its report on
// the console.
#pragma once

// Reports which device is used and starts it; ends the program with exit
// status 1 when the configured card does not answer. With the UltraSound
// its reset becomes an exit action.
void sound_startup();
