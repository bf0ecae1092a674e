/*
 * Picks a per-user location for diagnostics files and opens them for appending. A file that has
 * grown past kRotateBytes is first moved to a single .1 backup.
 */
#include "LogFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace LogFile {

std::string DefaultPath(const std::string& fileName) {
    const char* state = getenv("XDG_STATE_HOME");
    // Only an absolute path is used; a relative one would depend on the working directory.
    if (state && state[0] == '/')
        return std::string(state) + "/vyrk2mp4/" + fileName;
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/vyrk2mp4/" + fileName;
    // For example, "app.log" with uid 1000 gives "/tmp/app-1000.log".
    return "/tmp/" + fileName.substr(0, fileName.find('.')) + "-" + std::to_string(getuid()) +
           ".log";
}

int OpenForAppend(const std::string& path) {
    std::error_code ignored; // a folder that cannot be made fails the open below, with its errno
    const std::filesystem::path file(path);
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ignored);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > kRotateBytes)
        rename(path.c_str(), (path + ".1").c_str());
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

} // namespace LogFile
