#pragma once

#include <string>

// Whether conversions can write into a folder, asked before an export begins so that an
// operator hears the true reason at once instead of one failure per recording. With `create`,
// a missing folder is made with its parents first. Returns 0, or the errno that says why not:
// ENOENT (missing), ENOTDIR (not a folder), EROFS (read-only), EACCES (no permission), ENOSPC
// (full), ... The check writes and removes a hidden file of its own, so a read-only mount is
// found whoever runs it.
int CheckOutputFolder(const std::string& folder, bool create);
