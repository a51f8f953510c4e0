// Sends the process's standard output and standard error into temporary
// files while an in-process call runs, so that a test can compare what the
// call printed, byte for byte, with what the executable prints. Header only.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tonarium::test {

class CapturedOutput {
public:
    CapturedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = begin(STDOUT_FILENO);
        err_ = begin(STDERR_FILENO);
    }
    ~CapturedOutput() { stop(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Both end the capture (once) and return what was written to that stream.
    const std::string& out()
    {
        stop();
        return out_.text;
    }
    const std::string& err()
    {
        stop();
        return err_.text;
    }

private:
    struct Redirect {
        int fd = -1;
        int saved = -1;
        std::FILE* file = nullptr;
        std::string text;
    };

    static Redirect begin(int fd)
    {
        Redirect r;
        r.fd = fd;
        r.file = std::tmpfile();
        r.saved = dup(fd);
        if (r.file == nullptr || r.saved < 0 || dup2(fileno(r.file), fd) < 0)
            throw std::runtime_error("cannot capture a standard stream");
        return r;
    }

    static void end(Redirect& r)
    {
        if (r.file == nullptr)
            return;
        dup2(r.saved, r.fd);
        close(r.saved);
        std::rewind(r.file);
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, r.file)) > 0)
            r.text.append(buffer, got);
        std::fclose(r.file);
        r.file = nullptr;
    }

    void stop()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        end(out_);
        end(err_);
    }

    Redirect out_;
    Redirect err_;
};

}  // namespace tonarium::test
