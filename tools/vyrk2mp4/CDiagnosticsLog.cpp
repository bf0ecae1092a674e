/*
 * Moves the process's standard output onto the diagnostics log (a file, or standard error) and
 * keeps a duplicate of the original standard output as the report stream. Open must run first;
 * Begin and Finish then write the run's first and last lines and check that standard output took
 * them. A failed first line moves diagnostics to standard error for the rest of the run, while a
 * failed last line is only reported.
 */
#include "CDiagnosticsLog.h"

#include "Log.h"
#include "LogFile.h"
#include "Platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int OpenLogFile(const std::string& path, std::string& problem) {
    const int fd = LogFile::OpenForAppend(path);
    if (fd < 0)
        problem = "cannot write the log " + path + ": " + strerror(errno) +
                  "; diagnostics go to standard error";
    return fd;
}

} // namespace

std::string CDiagnosticsLog::DefaultPath() {
    return LogFile::DefaultPath("vyrk2mp4.log");
}

FILE* CDiagnosticsLog::Open(const std::string& path, std::string& problem) {
    // Anything already buffered must reach the original standard output before descriptor 1 is
    // replaced.
    fflush(stdout);
    // The copy gets a descriptor of 3 or above, so it cannot collide with 0 to 2, and
    // close-on-exec keeps it out of child processes.
    const int reportFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE* report = reportFd >= 0 ? fdopen(reportFd, "w") : nullptr;
    if (!report)
        return nullptr;
    const int logFd = path.empty() ? -1 : OpenLogFile(path, problem);
    // m_failed is set only when a path was named but could not be opened; an empty path means
    // standard error was chosen.
    m_path = logFd >= 0 ? path : "";
    m_failed = !path.empty() && logFd < 0;
    // Descriptor 1 now refers to the log, so the opened descriptor is closed to leave one
    // reference.
    dup2(logFd >= 0 ? logFd : STDERR_FILENO, STDOUT_FILENO);
    if (logFd >= 0)
        close(logFd);
    // Line buffering sends each diagnostic line to the log as it is written.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    RouteFfmpegToLog();
    Platform::SetUserMessageHandler([](const std::string& text, const std::string&) {
        printf("%s\n", text.c_str());
        fflush(stdout);
    });
    return report;
}

int CDiagnosticsLog::WriteLine(const std::string& line) {
    errno = 0;
    LogInfo("%s", line.c_str());
    // A failed write marks the stream; the write of this line, when it failed, set errno last.
    const int error = errno != 0 ? errno : EIO;
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : error;
}

std::string CDiagnosticsLog::Problem(int error) const {
    return "cannot write the log " + m_path + ": " + strerror(error);
}

std::string CDiagnosticsLog::Begin(const std::string& line) {
    const int error = WriteLine(line);
    if (error == 0 || m_path.empty())
        return "";
    const std::string problem = Problem(error) + "; diagnostics go to standard error";
    m_failed = true;
    m_path.clear();
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // Clearing the error flag lets the line be written again to standard error.
    clearerr(stdout);
    LogInfo("%s", line.c_str());
    return problem;
}

std::string CDiagnosticsLog::Finish(const std::string& line) {
    const int error = WriteLine(line);
    if (error == 0 || m_path.empty())
        return "";
    m_failed = true;
    return Problem(error);
}
