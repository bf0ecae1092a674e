/*
 * Tells whether a folder can take new files: it may create the folder, checks that it is a
 * directory, then makes and removes a probe file, returning 0 or the errno of the first failing
 * step.
 */
#include "OutputFolderCheck.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

int CheckOutputFolder(const std::string& folder, bool create) {
    if (folder.empty())
        return ENOENT;
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error && error != std::errc::file_exists)
            return error.value();
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    std::string probe = folder + "/.vyrk-write-check.XXXXXX";
    // mkstemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy of the
    // name.
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return errno;
    close(fd);
    unlink(name.data());
    return 0;
}
