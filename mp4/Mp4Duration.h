#pragma once

#include <cstdint>
#include <string>

// The length of a finished MP4 file in microseconds, as its index gives it (the longest of its
// tracks); -1 when the file cannot be read as MP4. Reads the index only.
int64_t Mp4DurationUs(const std::string& path);
