// Folders nested until their path is longer than the system takes, for the
// tests of a folder that cannot be listed: unlike a folder without
// permissions, this stops root too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tonarium::test {

// 20 levels of 250-byte names below `root` (over 5000 bytes; Linux takes
// 4096), with an audio file at the bottom. Made and removed one level at a
// time through descriptors, as no path can name the deepest ones.
class TooDeepFolders {
public:
    explicit TooDeepFolders(const std::string& root) : name_(250, 'd')
    {
        int fd = open(root.c_str(), O_DIRECTORY | O_RDONLY);
        fds_.push_back(fd);
        for (std::size_t level = 0; level < levels && fd >= 0; ++level) {
            if (mkdirat(fd, name_.c_str(), 0755) != 0)
                break;
            fd = openat(fd, name_.c_str(), O_DIRECTORY | O_RDONLY);
            fds_.push_back(fd);
        }
        if (made())
            close(openat(fd, "x.flac", O_CREAT | O_WRONLY, 0644));
    }
    ~TooDeepFolders()
    {
        if (made())
            unlinkat(fds_.back(), "x.flac", 0);
        for (std::size_t i = fds_.size(); i-- > 1;) {
            if (fds_[i] >= 0)
                close(fds_[i]);
            unlinkat(fds_[i - 1], name_.c_str(), AT_REMOVEDIR);
        }
        if (fds_[0] >= 0)
            close(fds_[0]);
    }
    TooDeepFolders(const TooDeepFolders&) = delete;
    TooDeepFolders& operator=(const TooDeepFolders&) = delete;

    bool made() const { return fds_.size() == levels + 1 && fds_.back() >= 0; }

private:
    static constexpr std::size_t levels = 20;
    std::string name_;
    std::vector<int> fds_;  // root, then each level down
};

}  // namespace tonarium::test
