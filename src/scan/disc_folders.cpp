#include "scan/disc_folders.h"

#include <string>

#include "scan/scan_paths.h"

namespace tonarium {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The word at the start of `name` (any case), and what follows it.
bool starts_with_word(std::string_view name, std::string_view word, std::string_view& rest)
{
    if (name.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(name[i]) != word[i])
            return false;
    rest = name.substr(word.size());
    return true;
}

std::string_view last_component(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<int> disc_number(std::string_view name)
{
    std::string_view rest;
    if (!starts_with_word(name, "cd", rest) && !starts_with_word(name, "disc", rest) &&
        !starts_with_word(name, "disk", rest))
        return std::nullopt;
    // One separator at most between the word and the number.
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '_' || rest[0] == '-' || rest[0] == '.'))
        rest.remove_prefix(1);
    int number = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 3) {
        number = number * 10 + (rest[digits] - '0');
        ++digits;
    }
    if (digits == 0 || digits > 2 || number < 1 || number > 99)
        return std::nullopt;
    rest.remove_prefix(digits);
    // A title may follow after a space or a bracket, not more of a word
    // ("CD1x" or "Disc12b" name something else).
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '(' && rest[0] != '[' && rest[0] != '-' &&
        rest[0] != '_')
        return std::nullopt;
    return number;
}

void join_disc_folders(std::vector<ScanInput>& inputs)
{
    for (ScanInput& input : inputs) {
        // A track of an album image keeps the image as its album.
        if ((input.image_track && !whole_file_track(*input.image_track)) || input.image_tracks > 0)
            continue;
        const std::string& album = input.album;
        const std::string_view folder = last_component(album);
        const std::optional<int> disc = disc_number(folder);
        if (!disc || folder.size() == album.size())
            continue;
        std::string parent = album.substr(0, album.size() - folder.size());
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        input.album = parent;
        input.own_name = std::to_string(*disc) + "-" + input_name(input);
    }
}

}  // namespace tonarium
