// The name of a loaded module's format, for the listing.
#pragma once
#include "platform/files.h"

// Which of the fourteen formats the signature bytes of `file` name, by the
// rules load_module recognises them with ("MOD", "S3M", "S3M variant",
// "STM", "669", ...), or "unknown". The file's position is left anywhere.
const char* module_format_name(FileHandle file);
