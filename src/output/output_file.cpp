#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace tonarium {

namespace {

EntryIdentity identity(const struct stat& status)
{
    return {status.st_dev, status.st_ino};
}

std::string error_text(int code)
{
    return std::strerror(code);
}

// The folder part of `path` with its final slash ("" for a bare name), and
// the name after it.
std::pair<std::string, std::string> split_at_last_slash(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A new file beside `target`, hidden (a folder walk passes it over) and named
// at random, so no one can have planted anything at its name; made with
// O_EXCL and O_NOFOLLOW, so what is there anyway is never opened. Returns the
// descriptor and sets `temporary`, or returns -1 with errno set.
int create_temporary_beside(const std::string& target, std::string& temporary)
{
    const auto [folder, name] = split_at_last_slash(target);
    std::random_device source;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tail[32];
        std::snprintf(tail, sizeof tail, ".%08x%08x.part", source(), source());
        temporary = folder + "." + name + tail;
        const int fd =
            open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A device or a pipe already at `target` is written in place: it cannot be
// replaced (and must not be), and a pipe with no reader fails at once instead
// of waiting for one.
int open_in_place(const std::string& target)
{
    const int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// /dev/stdout and /dev/fd/1 lead to whatever standard output is, a file too
// when the shell sends it to one: the user chose that file.
bool is_standard_output(const EntryIdentity& file)
{
    struct stat status {};
    return fstat(STDOUT_FILENO, &status) == 0 && identity(status) == file;
}

}  // namespace

std::optional<EntryIdentity> identity_of(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return identity(status);
}

std::optional<EntryIdentity> entry_identity_of(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return identity(status);
}

ProtectedFiles protect_files(const std::vector<std::string>& paths)
{
    ProtectedFiles protect;
    for (const std::string& path : paths)
        if (auto file = identity_of(path))
            protect.files.push_back(*file);
    std::sort(protect.files.begin(), protect.files.end());
    return protect;
}

bool is_protected(const ProtectedFiles& protect, const std::optional<EntryIdentity>& file)
{
    return file && std::binary_search(protect.files.begin(), protect.files.end(), *file);
}

Result<std::FILE*> open_results_file(const std::string& path, const ProtectedFiles& protect)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool through_link = false;
    if (fd < 0 && errno == ELOOP) {
        // A symbolic link: followed only to what cannot be written over.
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        through_link = true;
    }
    if (fd < 0)
        return failure(error_text(errno), FailureKind::io);
    struct stat status {};
    std::string refusal;
    FailureKind kind = FailureKind::io;
    if (fstat(fd, &status) != 0)
        refusal = error_text(errno);
    else if (is_protected(protect, identity(status)))
        refusal = "it is one of the files to be scanned", kind = FailureKind::refused;
    else if (through_link && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) &&
             !is_standard_output(identity(status)))
        refusal = "it is a symbolic link; the results are not written through a link to a file",
        kind = FailureKind::refused;
    else if (S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0)
        refusal = error_text(errno);
    std::FILE* file = refusal.empty() ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        if (refusal.empty())
            refusal = error_text(errno);
        close(fd);
        return failure(refusal, kind);
    }
    return file;
}

Status write_file_replacing(const std::string& target, const std::string& what,
                            const WriteContent& write)
{
    struct stat existing {};
    const bool exists = lstat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return failure("cannot create " + what + ": " + error_text(EISDIR), FailureKind::io);
    const bool in_place = exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode);
    std::string temporary;
    const int fd = in_place ? open_in_place(target) : create_temporary_beside(target, temporary);
    if (fd < 0)
        return failure("cannot create " + what + ": " + error_text(errno), FailureKind::io);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int code = errno;
        close(fd);
        if (!temporary.empty())
            unlink(temporary.c_str());
        return failure("cannot create " + what + ": " + error_text(code), FailureKind::io);
    }
    const Status written = write(file);
    const int write_errno = std::ferror(file) ? errno : 0;
    const bool closed = std::fclose(file) == 0;
    const int close_errno = errno;
    std::optional<std::string> reason;
    if (write_errno != 0)
        reason = error_text(write_errno);
    else if (!closed)
        reason = error_text(close_errno);
    else if (!written)
        reason = written.error().reason;
    else if (!in_place && rename(temporary.c_str(), target.c_str()) != 0)
        reason = error_text(errno);
    if (!reason)
        return {};
    if (!temporary.empty())
        unlink(temporary.c_str());
    return failure("cannot write " + what + ": " + *reason, FailureKind::io);
}

}  // namespace tonarium
