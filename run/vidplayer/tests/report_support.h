// Helpers of the players' report tests.
#pragma once

#include <string>

#include "oxa/atomic_file.h"

namespace reporttest {

// The whole file, or "" when it cannot be read.
inline std::string ReadText(const std::string& path)
{
    std::string text;
    oxa::ReadFile(path, &text);
    return text;
}

} // namespace reporttest
