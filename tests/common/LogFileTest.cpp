/*
 * Checks where LogFile puts its log by default, and how OpenForAppend appends across opens and
 * moves a file past kRotateBytes aside to ".1" when opening it.
 */
#include "LogFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

void Append(const std::string& path, const std::string& text) {
    const int fd = LogFile::OpenForAppend(path);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// Sets an environment variable for one scope (unset when `value` is null).
class ScopedEnv {
public:
    // Remembers any old value so the destructor can restore it, or unset the variable if there was
    // none.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) {
            m_old = old;
            m_had = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST(LogFile, LivesInTheUsersStateFolder) {
    ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    ScopedEnv home("HOME", "/home/op");
    EXPECT_EQ(LogFile::DefaultPath("vyrk-converter.log"), "/srv/state/vyrk2mp4/vyrk-converter.log");
    // A relative XDG_STATE_HOME is ignored, and the path falls back to HOME's .local/state.
    setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(LogFile::DefaultPath("vyrk2mp4.log"), "/home/op/.local/state/vyrk2mp4/vyrk2mp4.log");
    unsetenv("XDG_STATE_HOME");
    // With neither variable set, the log goes to /tmp under a name carrying the user id.
    unsetenv("HOME");
    EXPECT_EQ(LogFile::DefaultPath("vyrk-converter.log"),
              "/tmp/vyrk-converter-" + std::to_string(getuid()) + ".log");
}

// Appended across opens; a file past the limit is moved to .1 (over an older one) when opened.
TEST(LogFile, AppendsAndMovesALargeFileAside) {
    TempDir dir;
    const std::string log = dir.File("state/deeper/w.log");
    Append(log, "one\n");
    Append(log, "two\n");
    EXPECT_EQ(ReadWholeFile(log), "one\ntwo\n");

    ASSERT_EQ(truncate(log.c_str(), LogFile::kRotateBytes), 0);
    Append(log, "three\n"); // at the limit it stays
    EXPECT_EQ(FileSize(log), LogFile::kRotateBytes + 6);
    EXPECT_FALSE(FileExists(log + ".1"));
    // The file is now kRotateBytes + 6 bytes, past the limit, so this open moves it to .1 and
    // starts an empty file.
    Append(log, "four\n");
    EXPECT_EQ(ReadWholeFile(log), "four\n");
    EXPECT_EQ(FileSize(log + ".1"), LogFile::kRotateBytes + 6);
    // One byte past the limit also rotates, and the new .1 replaces the one from before.
    ASSERT_EQ(truncate(log.c_str(), LogFile::kRotateBytes + 1), 0);
    Append(log, "five\n");
    EXPECT_EQ(FileSize(log + ".1"), LogFile::kRotateBytes + 1);
    EXPECT_EQ(ReadWholeFile(log), "five\n");

    // A regular file where a folder is needed makes the open fail with -1 and ENOTDIR.
    Append(dir.File("file"), "x");
    errno = 0;
    EXPECT_EQ(LogFile::OpenForAppend(dir.File("file/w.log")), -1);
    EXPECT_EQ(errno, ENOTDIR);
}
