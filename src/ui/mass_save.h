// Saving every tagged sample in one go.
#pragma once

// Saves each tagged entry in table order with the current format and
// signedness, untags every entry whatever became of its save, and asks for a
// full redraw of the list.
void mass_save();
