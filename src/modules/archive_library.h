// libarchive is loaded the first time an archive is looked at, not when the
// program starts: with the dozen libraries it needs in turn (XML, ICU, the
// compressors) it was most of the ripper's start, and of every fork of it,
// in runs that meet no archive at all. The program calls the loaded
// library's functions through the table archive_library() hands out.
#pragma once
#include <archive.h>
#include <archive_entry.h>

// The libarchive functions the program calls, each under its libarchive
// name without the "archive_" in front.
struct ArchiveLibrary {
    decltype(&::archive_read_new) read_new;
    decltype(&::archive_read_free) read_free;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip;
    decltype(&::archive_read_support_filter_bzip2) read_support_filter_bzip2;
    decltype(&::archive_read_support_filter_xz) read_support_filter_xz;
    decltype(&::archive_read_support_format_zip) read_support_format_zip;
    decltype(&::archive_read_support_format_7zip) read_support_format_7zip;
    decltype(&::archive_read_support_format_tar) read_support_format_tar;
    decltype(&::archive_read_support_format_lha) read_support_format_lha;
    decltype(&::archive_read_support_format_raw) read_support_format_raw;
    decltype(&::archive_read_open_filename) read_open_filename;
    decltype(&::archive_read_open_memory) read_open_memory;
    decltype(&::archive_read_next_header) read_next_header;
    decltype(&::archive_read_data) read_data;
    decltype(&::archive_error_string) error_string;
    decltype(&::archive_filter_code) filter_code;
    decltype(&::archive_format) format;
    decltype(&::archive_entry_size) entry_size;
    decltype(&::archive_entry_size_is_set) entry_size_is_set;
    decltype(&::archive_entry_pathname) entry_pathname;
    decltype(&::archive_entry_pathname_utf8) entry_pathname_utf8;
    decltype(&::archive_entry_hardlink) entry_hardlink;
    decltype(&::archive_entry_filetype) entry_filetype;
};

// The table, filled when first asked for. Every entry can be called: one the
// library lacks, or all of them when it cannot be loaded, fails cleanly
// (no reader, ARCHIVE_FATAL, no name, size or type). A reader is only ever
// made by a loaded library.
const ArchiveLibrary& archive_library();

// Why libarchive could not be loaded; nullptr while it can (or has not been
// tried).
const char* archive_library_problem();
