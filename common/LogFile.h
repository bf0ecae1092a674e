#pragma once

#include <string>

// The diagnostics files of our programs: one folder per user for all of them, each file
// appended to and moved aside once it has grown past a limit.
namespace LogFile {

// A file larger than this when it is opened is moved to PATH.1 (replacing an older one) first.
constexpr long kRotateBytes = 8L * 1024 * 1024;

// `fileName` in $XDG_STATE_HOME/vyrk2mp4, or in ~/.local/state/vyrk2mp4 when that is not set
// (or not absolute); /tmp/STEM-UID.log when neither is known (STEM: `fileName` up to its first
// '.').
std::string DefaultPath(const std::string& fileName);

// Opens `path` for appending (created with mode 0644, its folder with its parents), after moving
// it to PATH.1 when it is larger than kRotateBytes. Returns the descriptor (close-on-exec), or -1
// with errno saying why.
int OpenForAppend(const std::string& path);

} // namespace LogFile
