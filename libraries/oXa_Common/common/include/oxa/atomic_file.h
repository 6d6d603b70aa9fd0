#pragma once
// Rewrites a file whole: the new bytes go to a temporary file in the same
// folder, are flushed to disk, and replace the old file by rename, so a reader
// or a power cut never sees half a file. The temporary is unnamed until just
// before the rename where the file system allows it; temporaries of the file
// left by a killed writer (<file>.tmpXXXXXX, no writer's lock on them) are
// removed before each write.

#include <string>

namespace oxa {

// Returns true on success; on failure the old file is untouched and errno is set.
bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode = 0644);

// Removes the temporaries of every file in folder that a killed writer left
// (<name>.tmpXXXXXX that no writer holds), as a program's start does for the
// folders it writes. Returns how many were removed.
int RemoveStaleTemporariesIn(const std::string& folder);

// Reads a whole file; false when it cannot be opened.
bool ReadFile(const std::string& path, std::string* data);

}  // namespace oxa
