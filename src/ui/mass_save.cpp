#include "ui/mass_save.h"

#include "modules/sample_table.h"
#include "modules/user_reports.h"
#include "ui/sample_saving.h"

void mass_save() {
    for (uint16_t i = 0; i < sample_count && i < sample_table_capacity; ++i) {
        // A refused or failed save has told the user on the status line;
        // it does not stop the others.
        if (SampleTable[i].tagged != 0) save_sample(i);
        SampleTable[i].tagged = 0;
    }
    mark_list_for_redraw();
}
