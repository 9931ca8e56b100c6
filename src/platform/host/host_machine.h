// The real machine's side of the emulated one. A program with a terminal,
// a window or sound cards calls this in main, before it starts the machine.
#pragma once

void install_host_machine();
