// A C stream that closes itself.
#pragma once

#include <cstdio>
#include <memory>

namespace tonarium {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace tonarium
