#pragma once
// Error lines of the library, on standard error. Never pass a key, a
// password or a credential value.

namespace calvorn {

void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace calvorn
