// The progress line drawn on standard error while a scan runs on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tonarium {

// "\r[#####.....]  12/340  1:02 left  Album/04 - Song.flac" cut to `width`
// columns and ended with an erase to the end of the line. The time left is
// the time per track so far times the tracks still to do.
std::string progress_line(std::size_t done, std::size_t total, double elapsed_seconds,
                          std::string_view current, std::size_t width);

// Erases the progress line, before a record is printed or at the end.
inline constexpr const char* progress_erase = "\r\033[K";

// The bar on a terminal: drawn at most ten times a second, erased before
// each record so the records stay clean. A bar that is not shown draws
// nothing.
struct ProgressBar {
    std::FILE* terminal = nullptr;  // null: not shown
    int terminal_fd = -1;           // for its width
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_drawn{};
};

// A bar on standard error when it is a terminal and `quiet` is not set.
ProgressBar progress_bar_on_stderr(bool quiet);

// Draws `done` of `total` with `current` as the file in hand; unless `force`,
// only when the last drawing is a tenth of a second old.
void draw_progress(ProgressBar& bar, std::size_t done, std::size_t total,
                   const std::string& current, bool force);

void erase_progress(const ProgressBar& bar);

}  // namespace tonarium
