#pragma once

#include <cstdio>

// While it lives, what the program writes to standard output through stdio (the log lines,
// FFmpeg's messages routed there, the engine's own printf) also goes to a file: `stdout` is
// replaced by a stream that hands each flushed piece to the standard output it replaced and
// appends it to the file. Create and destroy it while no other thread writes to standard
// output. While one copies, another does nothing.
class CStdoutCopy {
public:
    // Takes over `fd`, a descriptor open for appending, and closes it when done. With -1 it does
    // nothing.
    explicit CStdoutCopy(int fd);
    ~CStdoutCopy();
    CStdoutCopy(const CStdoutCopy&) = delete;
    CStdoutCopy& operator=(const CStdoutCopy&) = delete;

    bool IsCopying() const { return m_pCopy != nullptr; }

private:
    static ssize_t Write(void* self, const char* data, size_t size);

    static bool s_copying;

    int m_fd;
    FILE* m_pOriginal = nullptr;
    FILE* m_pCopy = nullptr;
};
