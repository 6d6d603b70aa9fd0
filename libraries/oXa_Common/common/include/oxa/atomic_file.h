#pragma once
// Rewrites a file whole: the new bytes go to a temporary file in the same
// folder, are flushed to disk, and replace the old file by rename, so a reader
// or a power cut never sees half a file.

#include <string>

namespace oxa {

// Returns true on success; on failure the old file is untouched and errno is set.
bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode = 0644);

// Reads a whole file; false when it cannot be opened.
bool ReadFile(const std::string& path, std::string* data);

}  // namespace oxa
