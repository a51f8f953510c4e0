#pragma once
#include <optional>
#include <string>
namespace tonarium {
std::optional<std::string> audio_fingerprint(int fd);
std::optional<std::string> audio_fingerprint(const std::string& path);
}
