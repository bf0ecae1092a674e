/*
 * Copies everything written through stdio's stdout into a file descriptor. The constructor swaps
 * `stdout` for a fopencookie stream whose Write callback passes each flushed piece to the original
 * stream and to the descriptor. The destructor flushes that stream and puts the original back.
 */
#include "CStdoutCopy.h"

#include <cerrno>
#include <unistd.h>

bool CStdoutCopy::s_copying = false;

CStdoutCopy::CStdoutCopy(int fd) : m_fd(fd) {
    // With fd -1, or while another instance copies, stdout is left alone; the destructor still
    // closes fd.
    if (fd < 0 || s_copying)
        return;
    cookie_io_functions_t functions{};
    functions.write = &CStdoutCopy::Write;
    m_pCopy = fopencookie(this, "w", functions);
    if (!m_pCopy)
        return;
    setvbuf(m_pCopy, nullptr, _IOLBF, BUFSIZ);
    // Flushing first sends whatever is buffered in the old stream out before the copy starts.
    fflush(stdout);
    m_pOriginal = stdout;
    stdout = m_pCopy;
    s_copying = true;
}

CStdoutCopy::~CStdoutCopy() {
    if (m_pCopy) {
        fflush(m_pCopy);
        stdout = m_pOriginal;
        fclose(m_pCopy);
        s_copying = false;
    }
    if (m_fd >= 0)
        close(m_fd);
}

// Standard output first, as before; a piece that cannot be written to either place is lost
// there alone, and the program goes on.
ssize_t CStdoutCopy::Write(void* self, const char* data, size_t size) {
    auto* copy = static_cast<CStdoutCopy*>(self);
    fwrite(data, 1, size, copy->m_pOriginal);
    fflush(copy->m_pOriginal);
    for (size_t done = 0; done < size;) {
        const ssize_t written = write(copy->m_fd, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    // Reporting the full size means a failed file write never fails the stdout stream itself.
    return static_cast<ssize_t>(size);
}
