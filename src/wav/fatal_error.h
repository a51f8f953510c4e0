// The one way out for an input that cannot be read: the message goes to
// standard output and the process ends with status 1 at once.
#pragma once

namespace tonarium {

// Called with the complete message; must not return. The default prints the
// message to standard output and exits with status 1. Tests and the fuzzer
// install a handler that records the message and unwinds instead.
using FatalHandler = void (*)(const char* message);

[[noreturn]] void fatal_error(const char* message);

// Returns the previous handler.
FatalHandler set_fatal_handler(FatalHandler handler);

}  // namespace tonarium
