// The last word of a scan that dies: when a fatal signal arrives (an abort
// in a library, a bad memory access), standard error says which file was
// being read, before the signal takes its course. The text is formatted
// when the file is taken in hand, so the handler only writes it.
#pragma once

#include <string>

namespace tonarium {

// Installs the handler for SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL; the
// handlers found before it (a sanitizer's) still run after it.
void catch_fatal_signals();

// While alive, the calling thread is reading `path` (as given, escaped as
// the records write it).
struct FileInHand {
    explicit FileInHand(const std::string& path);
    ~FileInHand();
    FileInHand(const FileInHand&) = delete;
    FileInHand& operator=(const FileInHand&) = delete;
};

}  // namespace tonarium
