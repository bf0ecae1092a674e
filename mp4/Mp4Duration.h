#pragma once

#include <cstdint>
#include <string>

// The length of a finished MP4 file in microseconds, as its index gives it (the longest of its
// tracks); -1 when the file cannot be read as MP4. Reads the index only.
int64_t Mp4DurationUs(const std::string& path);

// Whether a regular file at path is a readable MP4 lasting at least minimumUs. Only regular files
// are opened: a pipe or device under that name is never waited on.
bool Mp4LastsAtLeast(const std::string& path, int64_t minimumUs);
