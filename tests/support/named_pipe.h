// A named pipe that a thread of its own fills with a WAV image, so the tool
// can open it by name and read it like a file that cannot seek.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/wav_writer.h"

namespace tonarium::test {

// Creates the pipe at `path`; the returned thread writes `image` once a
// reader opens it and joins when it goes out of scope. `image` must outlive it.
inline std::jthread feed_pipe(const std::string& path, const Bytes& image)
{
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    // A reader that stops early must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return std::jthread([path, &image] {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        std::size_t done = 0;
        while (done < image.size()) {
            const ssize_t n = write(fd, image.data() + done, image.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
}

}  // namespace tonarium::test
