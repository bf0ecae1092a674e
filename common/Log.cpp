/*
 * Writes log lines with a local timestamp and a level tag to stdout, holding g_logLock so lines
 * from different threads do not mix. Once RouteFfmpegToLog installs its callback, FFmpeg's
 * messages go to stdout as well.
 */
#include "Log.h"

#include "CLockGuard.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <ctime>

Thread::Lock::CCriticalLock g_logLock;

namespace {

const size_t kMessageBufferSize = 10240;
const size_t kTimeBufferSize = 1024;

void WriteLine(const char* lineFormat, const char* format, va_list args) {
    std::string timeText = GetCurrentTimeString();
    char message[kMessageBufferSize];
    // Formatting happens before the lock is taken, so the lock covers only the write; vsnprintf
    // cuts the message to 10239 bytes plus the terminator.
    vsnprintf(message, sizeof(message), format, args);

    Thread::Lock::CLockGuard guard(&g_logLock);
    fprintf(stdout, lineFormat, timeText.c_str(), message);
    fflush(stdout);
}

void FfmpegToLog(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level())
        return;
    // Kept per thread because av_log_format_line2 updates it to tell whether the next piece starts
    // a new line, which needs the context prefix.
    thread_local int printPrefix = 1;
    char line[2048];
    av_log_format_line2(context, level, format, args, line, sizeof(line), &printPrefix);
    // A message may come in pieces; standard output is line-buffered where this is used.
    fputs(line, stdout);
}

} // namespace

std::string GetCurrentTimeString() {
    char buffer[kTimeBufferSize] = {};
    time_t now = time(nullptr);
    struct tm local;
    // localtime_r keeps each thread's time text apart from the others.
    localtime_r(&now, &local);
    strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer);
}

void LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine("[ERROR][%s] -> %s\n", format, args);
    va_end(args);
}

void LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine("[INFO][%s] -> %s\n", format, args);
    va_end(args);
}

void LogDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine("[DEBUG][%s] -> %s\n", format, args);
    va_end(args);
}

void RouteFfmpegToLog() {
    av_log_set_callback(FfmpegToLog);
}
