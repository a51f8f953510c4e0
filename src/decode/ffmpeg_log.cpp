#include "decode/ffmpeg_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace tonarium {

namespace {

thread_local LoggedMessage* current_message = nullptr;

// FFmpeg's printf-style format and its arguments.
__attribute__((format(printf, 3, 0))) void keep_message(void*, int level, const char* format,
                                                        va_list arguments)
{
    // Warnings and chatter ("Estimating duration from bitrate") say nothing
    // about whether the samples are whole. The first error is the specific one
    // ("invalid residual"); those after it only say that the frame failed.
    if (level > AV_LOG_ERROR || current_message == nullptr || current_message->present)
        return;
    LoggedMessage& message = *current_message;
    std::vsnprintf(message.text.data(), message.text.size(), format, arguments);
    message.present = true;
}

std::once_flag install_once;

}  // namespace

void capture_ffmpeg_log()
{
    std::call_once(install_once, [] { av_log_set_callback(keep_message); });
}

LogScope::LogScope(LoggedMessage& message) : previous(current_message)
{
    message.present = false;
    current_message = &message;
}

LogScope::~LogScope()
{
    current_message = previous;
}

std::string describe_error(int code, const LoggedMessage& message)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    std::string described = text.data();
    if (message.present) {
        std::string logged = message.text.data();
        for (char& c : logged)
            if (c == '\n' || c == '\r' || c == '\t')
                c = ' ';
        while (!logged.empty() && logged.back() == ' ')
            logged.pop_back();
        if (!logged.empty() && logged != described)
            described += " (" + logged + ")";
    }
    return described;
}

}  // namespace tonarium
