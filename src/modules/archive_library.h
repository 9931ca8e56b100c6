// libarchive is loaded the first time an archive is looked at, not when the
// program starts: with the dozen libraries it needs in turn (XML, ICU, the
// compressors) it was most of the ripper's start, and of every fork of it,
// in runs that meet no archive at all. archive_library.cpp defines the
// libarchive functions the program calls, each passing the call on to the
// loaded library.
#pragma once

// Why libarchive could not be loaded; nullptr while it can (or has not been
// tried).
const char* archive_library_problem();
