/*
 * Reads an MP4 file's duration from what FFmpeg's demuxer reports while opening it. The file is
 * opened as MP4 whatever its name, and each stream's duration is converted from the stream's own
 * time base to microseconds; the longest one is kept. Mp4LastsAtLeast first checks with stat that
 * the path is a regular file, and only then opens it and compares the length.
 */
#include "Mp4Duration.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

struct InputContextDeleter {
    // avformat_close_input takes a pointer to the pointer and sets it to null; only the local copy
    // of the parameter is nulled here.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

} // namespace

int64_t Mp4DurationUs(const std::string& path) {
    AVFormatContext* opened = nullptr;
    // When avformat_open_input fails it frees the context itself and leaves opened null, so
    // returning before the unique_ptr exists leaks nothing.
    if (avformat_open_input(&opened, path.c_str(), av_find_input_format("mp4"), nullptr) < 0)
        return -1;
    const std::unique_ptr<AVFormatContext, InputContextDeleter> context(opened);
    int64_t longest = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        // Streams with a zero or negative duration are passed over, which includes AV_NOPTS_VALUE.
        // If no stream has a duration, the result stays -1. Example: a duration of 90000 in a
        // 1/90000 time base becomes 1000000 µs.
        if (stream->duration > 0)
            longest = std::max(
                longest, av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000000}));
    }
    return longest;
}

bool Mp4LastsAtLeast(const std::string& path, int64_t minimumUs) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int64_t lengthUs = Mp4DurationUs(path);
    // An unreadable file gives -1, so it fails even when minimumUs is zero or negative.
    return lengthUs >= 0 && lengthUs >= minimumUs;
}
