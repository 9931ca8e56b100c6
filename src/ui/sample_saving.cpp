#include "ui/sample_saving.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "export/sample_headers.h"
#include "export/save_settings.h"
#include "modules/module_loader.h"
#include "modules/sample_data.h"
#include "modules/user_reports.h"
#include "platform/platform.h"

namespace {

constexpr int STATUS_TEXT_COLUMNS = STATUS_MESSAGE_SIZE - 1;
// "Done." follows the save message on the same line.
constexpr int DONE_COLUMNS = 5;
// A reason from the file services is cut to this, so the path keeps room.
constexpr size_t REASON_CHARS = 26;

// A status text around a path, the path shortened from the front ("...")
// so that the whole fits the status line: the end of a path, with the file
// name, says the most. The host's path is UTF-8 and the status line shows
// code page 437, so each character becomes its glyph ("?" when code page
// 437 has none) and the path is shortened by characters, never inside one.
void show_path_message(const std::string& lead, const std::string& path, const std::string& tail) {
    char glyphs[SAMPLE_PATH_SIZE];
    glyphs[host_text_glyphs(path.c_str(), glyphs, sizeof glyphs - 1)] = '\0';
    int room = STATUS_TEXT_COLUMNS - int(lead.size()) - int(tail.size());
    int path_length = int(std::strlen(glyphs));
    if (path_length <= room) {
        format_status("%s%s%s", lead.c_str(), glyphs, tail.c_str());
    } else {
        int kept = room > 3 ? room - 3 : 0;
        format_status("%s...%s%s", lead.c_str(), glyphs + path_length - kept, tail.c_str());
    }
    show_status(1);
}

int decimal_digits(uint32_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Shown once the header is written, while the data is copied.
void show_save_message(const SampleEntry& entry, uint8_t format) {
    // For ST3 the number is the size of the file, for the others the number
    // of sample bytes.
    uint32_t shown_size = format == SAVE_ST3 ? entry.length + ST3_HEADER_BYTES : entry.length;
    const char* tag = save_format_tags[format];
    int file_name_length = int(strnlen(entry.file_name, sizeof entry.file_name - 1));
    int name_length = int(strnlen(entry.name, sizeof entry.name - 1));
    // A long sample name gives way so that "Done." still fits behind.
    int others = int(std::strlen("`' ->  [] ()..")) + file_name_length + int(std::strlen(tag)) +
                 decimal_digits(shown_size);
    int name_room = STATUS_TEXT_COLUMNS - DONE_COLUMNS - others;
    if (name_room < 0) name_room = 0;
    if (name_length > name_room) name_length = name_room;
    format_status("`%.*s' -> %.*s [%s] (%" PRIu32 ")..", name_length, entry.name,
                  file_name_length, entry.file_name, tag, shown_size);
    show_status(1);
}

// Whether a file name holds nothing but blanks, or nothing at all: the file
// would then have no name once DOS drops the blanks at its end.
bool is_blank_file_name(const char (&file_name)[sizeof(SampleEntry::file_name)]) {
    for (size_t i = 0; i < sizeof file_name && file_name[i] != '\0'; ++i) {
        if (file_name[i] != ' ') return false;
    }
    return true;
}

// The status line's account of a save that did not complete.
void show_failure(const SaveResult& result, const SampleEntry& entry, uint16_t index) {
    const SavePathMessage message = save_path_message(result, REASON_CHARS);
    if (!message.lead.empty()) {
        show_path_message(message.lead, result.path, message.tail);
        return;
    }
    format_status("%s", save_refusal_text(result, entry, index).c_str());
    show_status(1);
}

}  // namespace

void saved_file_name(uint16_t index, char (&file_name)[sizeof(SampleEntry::file_name)]) {
    std::memcpy(file_name, SampleTable[index].file_name, sizeof file_name);
    // A module may store a file name of blanks for a sample (and the user
    // may type one): the sample is then saved under the default name the
    // table gives a sample without a file name, as the ripper saves it.
    if (is_blank_file_name(file_name)) loaded_default_file_name(index, file_name);
}

uint16_t save_sample(uint16_t index) {
    if (SampleTable == nullptr || index >= sample_table_capacity) return 1;
    // The entry itself keeps its name.
    SampleEntry entry = SampleTable[index];
    saved_file_name(index, entry.file_name);
    SaveOptions options;
    options.format = save_format;
    options.signed_output = signed_output;
    options.unsigned_16_output = unsigned_16_output;
    options.folder = output_dir;
    options.writing = show_save_message;
    const SaveResult result = save_entry(entry, {sample_source(entry), loaded_length_of(entry)}, options);
    if (result.kind != SaveKind::saved) {
        show_failure(result, entry, index);
        return 1;
    }
    format_status("Done.");
    show_status(0);
    return 0;
}
