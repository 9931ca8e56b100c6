// The emulated PC as the program sees it: the DOS and BIOS services, the
// port bus and interrupt vectors, the video services, the clock, the
// machine's start and stop, and the host files the program keeps (its own
// program file, the user's settings). Code above the platform includes this
// header only; the devices' classes and what the pieces tell each other
// stay inside.
#pragma once

#include "platform/devices/clock.h"
#include "platform/devices/interrupts.h"
#include "platform/devices/ports.h"
#include "platform/devices/vga.h"
#include "platform/dos/console.h"
#include "platform/dos/cp437.h"
#include "platform/dos/exit_actions.h"
#include "platform/dos/files.h"
#include "platform/dos/keyboard.h"
#include "platform/dos/memory.h"
#include "platform/dos/memory_file.h"
#include "platform/dos/random.h"
#include "platform/dos/riff_header.h"
#include "platform/devices/service.h"
#include "platform/dos/utf8_text.h"
#include "platform/host/program_file.h"
#include "platform/host/user_settings_file.h"
#include "platform/machine.h"
