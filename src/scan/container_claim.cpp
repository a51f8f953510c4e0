#include "scan/container_claim.h"

#include <array>
#include <string_view>

namespace tonarium {

namespace {

// Names that promise lossless audio. .m4a and .mka are left out: they hold
// AAC and ALAC, Vorbis and FLAC alike, so they promise nothing.
constexpr std::array<std::string_view, 8> lossless_names{"flac", "wav", "aiff", "aif",
                                                         "aifc", "wv",  "ape",  "alac"};
// Names that promise a lossy codec.
constexpr std::array<std::string_view, 6> lossy_names{"mp3", "mp2", "aac", "ogg", "opus", "mpc"};

template <std::size_t n>
bool one_of(const std::array<std::string_view, n>& names, const std::string& word)
{
    for (std::string_view name : names)
        if (word == name)
            return true;
    return false;
}

std::string stream_in(const std::string& codec, const std::string& extension)
{
    return (codec.empty() ? std::string("unknown") : codec) + " stream in a ." + extension +
           " file";
}

}  // namespace

std::string name_extension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A leading dot (".flac") is a hidden file's name, not an extension.
    if (dot == std::string::npos || dot <= start || dot + 1 == path.size())
        return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string lossy_in_lossless_name(const std::string& path, const std::string& codec)
{
    const std::string extension = name_extension(path);
    return one_of(lossless_names, extension) ? stream_in(codec, extension) : std::string();
}

std::string lossless_in_lossy_name(const std::string& path, const std::string& codec)
{
    const std::string extension = name_extension(path);
    return one_of(lossy_names, extension) ? stream_in(codec, extension) : std::string();
}

}  // namespace tonarium
