#include "scan/fatal_signal.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "scan/scan_paths.h"

namespace tonarium {

namespace {

// One thread's file in hand, as the line the handler writes.
struct InHand {
    std::array<char, 4096> text{};
    std::atomic<std::size_t> size{0};
};

// Every thread that ever took a file in hand, so that a signal delivered to
// another thread (one sent to the process) can still name the files.
constexpr std::size_t max_threads = 1024;
std::array<std::atomic<InHand*>, max_threads> threads_in_hand{};

// The calling thread's, once it has taken a file in hand.
thread_local InHand* current = nullptr;

InHand& this_thread()
{
    thread_local InHand in_hand;
    if (current == nullptr) {
        current = &in_hand;
        for (auto& slot : threads_in_hand) {
            InHand* empty = nullptr;
            if (slot.compare_exchange_strong(empty, &in_hand))
                break;
        }
    }
    return in_hand;
}

constexpr std::array fatal_signals{SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, fatal_signals.size()> previous{};

void write_all(const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(STDERR_FILENO, text, size);
        if (written <= 0)
            return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

void write_in_hand(const InHand& in_hand)
{
    const std::size_t size = in_hand.size.load();
    if (size > 0)
        write_all(in_hand.text.data(), size);
}

extern "C" void on_fatal_signal(int signal, siginfo_t* info, void*)
{
    const char* name = signal == SIGABRT   ? "SIGABRT"
                       : signal == SIGSEGV ? "SIGSEGV"
                       : signal == SIGBUS  ? "SIGBUS"
                       : signal == SIGFPE  ? "SIGFPE"
                                           : "SIGILL";
    write_all("tonarium-scan: ", 15);
    write_all(name, std::strlen(name));
    write_all(" while reading\n", 15);
    // The file of the thread the signal hit; failing that, every file in hand.
    if (current != nullptr && current->size.load() > 0) {
        write_in_hand(*current);
    } else {
        for (auto& slot : threads_in_hand)
            if (InHand* listed = slot.load(); listed != nullptr)
                write_in_hand(*listed);
    }
    // The handler found before takes over; a signal sent (an abort) is sent
    // again, a fault comes again as the instruction is retried.
    const auto at = static_cast<std::size_t>(
        std::find(fatal_signals.begin(), fatal_signals.end(), signal) - fatal_signals.begin());
    if (at < previous.size())
        sigaction(signal, &previous[at], nullptr);
    if (info == nullptr || info->si_code <= 0)
        raise(signal);
}

}  // namespace

void catch_fatal_signals()
{
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (std::size_t i = 0; i < fatal_signals.size(); ++i)
        sigaction(fatal_signals[i], &action, &previous[i]);
}

FileInHand::FileInHand(const std::string& path)
{
    InHand& in_hand = this_thread();
    in_hand.size.store(0);
    const std::string line = "  " + escaped_path(path) + "\n";
    const std::size_t size = std::min(line.size(), in_hand.text.size());
    std::memcpy(in_hand.text.data(), line.data(), size);
    in_hand.text[size - 1] = '\n';
    in_hand.size.store(size);
}

FileInHand::~FileInHand()
{
    this_thread().size.store(0);
}

}  // namespace tonarium
