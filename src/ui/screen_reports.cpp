// The main screen as the receiver of what reading and saving report: the
// status line on row 25, the notice box, the list's redraw mark.
#include "ui/screen_reports.h"

#include "modules/user_reports.h"
#include "ui/message_box.h"
#include "ui/screen.h"
#include "ui/status_line.h"

namespace {

void mark_list() { list_drawn_index = LIST_REDRAW_MARKER; }

constexpr ReportScreen MAIN_SCREEN = {draw_status_message, blank_status_line, message_box, mark_list};

}  // namespace

void install_screen_reports() { set_report_screen(&MAIN_SCREEN); }
