#include "scan/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace tonarium {

namespace {

constexpr std::size_t bar_width = 20;

std::string time_left(std::size_t done, std::size_t total, double elapsed_seconds)
{
    if (done == 0 || done >= total)
        return "--:--";
    const double left =
        elapsed_seconds / static_cast<double>(done) * static_cast<double>(total - done);
    const long seconds = static_cast<long>(left + 0.5);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

// The end of `text` that fits in `columns`, cut at the start of a UTF-8
// character, with "..." in front when something was cut.
std::string tail_fitting(std::string_view text, std::size_t columns)
{
    if (text.size() <= columns)
        return std::string(text);
    if (columns <= 3)
        return std::string(columns, '.');
    std::size_t start = text.size() - (columns - 3);
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start;
    std::string tail = "...";
    tail.append(text.substr(start));
    return tail;
}

std::size_t terminal_width(int fd)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

}  // namespace

std::string progress_line(std::size_t done, std::size_t total, double elapsed_seconds,
                          std::string_view current, std::size_t width)
{
    const std::size_t filled = total == 0 ? bar_width : done * bar_width / total;
    std::string line = "\r[";
    line.append(filled, '#').append(bar_width - filled, '.').append("]");
    char counts[96];
    std::snprintf(counts, sizeof counts, " %zu/%zu  %s left  ", done, total,
                  time_left(done, total, elapsed_seconds).c_str());
    line += counts;
    // Leave the last column free: writing into it wraps some terminals. The
    // carriage return takes no column.
    const std::size_t columns = line.size() - 1;
    if (width > columns + 1)
        line += tail_fitting(current, width - columns - 1);
    else if (width > 0)
        line.resize(width);
    line.append("\033[K");
    return line;
}

ProgressBar progress_bar_on_stderr(bool quiet)
{
    ProgressBar bar;
    if (!quiet && isatty(STDERR_FILENO) != 0) {
        bar.terminal = stderr;
        bar.terminal_fd = STDERR_FILENO;
    }
    return bar;
}

void draw_progress(ProgressBar& bar, std::size_t done, std::size_t total,
                   const std::string& current, bool force)
{
    if (bar.terminal == nullptr)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - bar.last_drawn < std::chrono::milliseconds(100))
        return;
    bar.last_drawn = now;
    const double elapsed = std::chrono::duration<double>(now - bar.start).count();
    const std::string line =
        progress_line(done, total, elapsed, current, terminal_width(bar.terminal_fd));
    std::fputs(line.c_str(), bar.terminal);
    std::fflush(bar.terminal);
}

void erase_progress(const ProgressBar& bar)
{
    if (bar.terminal == nullptr)
        return;
    std::fputs(progress_erase, bar.terminal);
    std::fflush(bar.terminal);
}

}  // namespace tonarium
