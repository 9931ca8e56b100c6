// The main screen as the receiver of what reading and saving report. A
// program with the screen calls this in main, before anything is read.
#pragma once

void install_screen_reports();
