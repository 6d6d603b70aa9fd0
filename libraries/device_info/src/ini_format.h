#pragma once
// The text of the flat and sectioned files, apart from the files themselves.

#include <map>
#include <string>
#include <vector>

#include "SModifyFieldIniFile.h"

namespace calvorn {

// Lines end at "\n"; a line holds at most 1023 characters (the rest of a
// longer line is dropped) and ends at its first NUL.
constexpr size_t kMaxLine = 1023;

std::vector<std::string> SplitLines(const std::string& text, size_t max_line);

void ParseFlat(const std::string& text, std::map<std::string, std::string>* entries);
std::string FormatFlat(const std::map<std::string, std::string>& entries);

// False when a section name is empty after trimming; what came before stays.
bool ParseSectioned(const std::string& text, std::vector<FIELD_MAPSET>* global,
                    std::map<std::string, std::vector<FIELD_MAPSET>>* sections);
std::string FormatSectioned(const std::vector<FIELD_MAPSET>& global,
                            const std::map<std::string, std::vector<FIELD_MAPSET>>& sections);

// Rewrites the file whole, keeping the mode of an existing file.
bool SaveWhole(const std::string& path, const std::string& text);

}  // namespace calvorn
