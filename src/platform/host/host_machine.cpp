// The real machine's side of the emulated one: the terminal or the window
// that shows the screen, and the sound cards with the audio output they
// play through.
#include "platform/host/host_machine.h"

#include "platform/frontend.h"
#include "platform/host/sound_cards.h"
#include "platform/host/window_front_end.h"
#include "platform/internal.h"

namespace {

constexpr MachineHost THIS_HOST = {make_terminal_front_end, make_window_front_end, sound_cards_start, sound_cards_stop};

}  // namespace

void install_host_machine() { machine_set_host(&THIS_HOST); }
