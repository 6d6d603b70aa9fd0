// Small text helpers of the option parsers (the error line is declared in
// webctl.h).
#pragma once

#include <cstddef>
#include <string>

// A decimal number as atoi reads it ("12x" is 12, "x" is 0), held to the
// int range.
int ParseDecimal(const char* text);

// Copies text into a fixed field, cut to the field size less one so the
// field always ends in a NUL.
void CopyTextField(char* field, size_t field_size, const std::string& text);
