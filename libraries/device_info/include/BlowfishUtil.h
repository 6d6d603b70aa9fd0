#pragma once
// Blowfish over libbfcrypt: every call sets up its own cipher block.

#include <string>

// The whole ciphertext (GetOutputLength(data.size()) bytes, may hold zeros).
std::string BlowfishEncrypt(const std::string& data, const std::string& key);
// The plain text up to its first zero byte. Ciphertext that is not whole
// 8-byte blocks is refused: empty result and a log line.
std::string BlowfishDecrypt(const std::string& data, const std::string& key);

// output holds GetOutputLength(input_length) bytes; output_length gets the
// enciphered length.
void blowfish_encode(const unsigned char* input, unsigned input_length, const char* key,
                     unsigned key_length, unsigned char* output, int& output_length);
void blowfish_decode(const unsigned char* input, const char* key, unsigned key_length,
                     unsigned char* output, int length);
// output holds GetOutputLength(length) bytes; returns output.
char* str_crypt(char* output, unsigned length, const char* input, const char* key,
                unsigned key_length);
char* str_decrypt(char* output, unsigned length, const char* input, const char* key,
                  unsigned key_length);
