#pragma once
// Base64 (RFC 4648, "=" filled) and its URL-safe form without the fill.

#include <string>

extern "C" {
// (n + 2) / 3 * 4 + 1: the text length of n bytes with its NUL.
int Base64encode_len(int n);
// Writes the NUL-terminated text; returns the characters written with the NUL.
int Base64encode(char* output, const char* input, int n);
// Room for decoding the leading run of Base64 characters, with a NUL.
int Base64decode_len(const char* text);
// Decodes the leading run of Base64 characters; returns the byte count.
int Base64decode(char* output, const char* text);
}

std::string EncodeBase64(const std::string& data);
std::string DecodeBase64(const std::string& text);
std::string EncodeBase64Url(const std::string& data);
std::string DecodeBase64Url(const std::string& text);
bool isBase64(const std::string& text);
bool isBase64Url(const std::string& text);
