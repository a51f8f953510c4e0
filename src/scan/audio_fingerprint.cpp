#include "scan/audio_fingerprint.h"
namespace tonarium {
std::optional<std::string> audio_fingerprint(int) { return std::nullopt; }
std::optional<std::string> audio_fingerprint(const std::string&) { return std::nullopt; }
}
