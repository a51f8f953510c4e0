#include "wav/fatal_error.h"

#include <cstdio>
#include <cstdlib>

namespace tonarium {

namespace {

void print_and_exit(const char* message)
{
    std::fputs(message, stdout);
    std::exit(1);
}

FatalHandler fatal_handler = print_and_exit;

}  // namespace

void fatal_error(const char* message)
{
    fatal_handler(message);
    std::exit(1);
}

FatalHandler set_fatal_handler(FatalHandler handler)
{
    const FatalHandler previous = fatal_handler;
    fatal_handler = handler != nullptr ? handler : print_and_exit;
    return previous;
}

}  // namespace tonarium
