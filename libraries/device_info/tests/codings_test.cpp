// Base64 codings, the Blowfish functions, password levels and random keys.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Base64.h"
#include "BlowfishUtil.h"
#include "CBlowFish.h"
#include "PasswordUtil.h"
#include "SystemConfig.h"
#include "calvorn_settings.h"

namespace {

// Each case goes through the string functions and the buffer functions. The encoder's lengths
// count the NUL, hence the + 1: "foob" gives (4 + 2) / 3 * 4 + 1 = 9.
TEST(CalvornBase64, StandardVectorsAndLengths) {
  struct {
    std::string plain, text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.plain), c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.plain);
    EXPECT_EQ(Base64encode_len(static_cast<int>(c.plain.size())),
              static_cast<int>((c.plain.size() + 2) / 3 * 4 + 1));
    std::vector<char> out(static_cast<size_t>(Base64encode_len(static_cast<int>(c.plain.size()))));
    EXPECT_EQ(Base64encode(out.data(), c.plain.data(), static_cast<int>(c.plain.size())),
              static_cast<int>(c.text.size() + 1));
    EXPECT_STREQ(out.data(), c.text.c_str());
  }
  // The decoder stops at the first character outside the alphabet.
  EXPECT_EQ(Base64decode_len("QUJD=X"), 4);
  char out[8];
  EXPECT_EQ(Base64decode(out, "QUJD=X"), 3);
  EXPECT_STREQ(out, "ABC");
  // Tails without padding: three characters give two bytes and two give one, while a single
  // character carries 6 bits, too few for a byte.
  EXPECT_EQ(Base64decode(out, "QUI"), 2);
  EXPECT_EQ(Base64decode(out, "QU"), 1);
  EXPECT_EQ(Base64decode(out, "Q"), 0);
  // Five characters round up to two groups of four, so the bound is 2 * 3 + 1 = 7 with the NUL.
  EXPECT_EQ(Base64decode_len("QUJDR"), 7);
  EXPECT_EQ(DecodeBase64("QUJD\nREVG"), "ABC");
}

TEST(CalvornBase64, UrlSafeForm) {
  // These bytes are "+/8=" in the standard alphabet, so one value covers both replaced characters
  // and the dropped padding.
  const std::string fb_ff("\xfb\xff", 2);
  EXPECT_EQ(EncodeBase64Url(fb_ff), "-_8");
  EXPECT_EQ(DecodeBase64Url("-_8"), fb_ff);
  EXPECT_EQ(EncodeBase64Url("a"), "YQ");
  EXPECT_EQ(DecodeBase64Url("YQ"), "a");
  EXPECT_EQ(DecodeBase64Url("YQ=="), "a");
  // Lengths 0 to 39 go through each remainder modulo 3, and with it each form the last group can
  // take.
  for (int n = 0; n < 40; ++n) {
    std::string data;
    for (int i = 0; i < n; ++i) data.push_back(static_cast<char>(i * 37 + n));
    std::string text = EncodeBase64Url(data);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(DecodeBase64Url(text), data);
    EXPECT_TRUE(isBase64Url(text));
  }
}

// The standard form wants whole groups of four, so "QUJ" passes only as URL-safe text, where
// padding may be left out. Padding counts only at the very end, which rules out "QQ==QUJD", and a
// lone "Q" fails in both forms.
TEST(CalvornBase64, Recognition) {
  struct {
    const char* text;
    bool std, url;
  } cases[] = {
      {"", true, true},          {"QUJD", true, true},     {"QUI=", true, true},
      {"QQ==", true, true},      {"Q===", false, false},   {"QUJ", false, true},
      {"Q", false, false},       {"-_8", false, true},     {"-_8=", false, true},
      {"QU=D", false, false},    {"QUJD QUJD", false, false}, {"+/+/", true, true},
      {"QUJDQQ==", true, true},  {"QQ==QUJD", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isBase64(c.text), c.std) << c.text;
    EXPECT_EQ(isBase64Url(c.text), c.url) << c.text;
  }
  // The explicit length keeps the NUL inside the string; without it the text would end at "QU".
  EXPECT_FALSE(isBase64(std::string("QU\0D", 4)));
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned char, because a negative char would give a negative index into digits.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(CalvornBlowfishFunctions, KnownAnswersAndRoundTrips) {
  // Fixed ciphertexts pin the cipher itself. A round trip alone would also pass if both directions
  // were wrong in the same way.
  EXPECT_EQ(Hex(BlowfishEncrypt(std::string(8, '\0'), std::string(8, '\0'))), "4597F94E78DD9861");
  EXPECT_EQ(Hex(BlowfishEncrypt(std::string(8, '\xff'), std::string(8, '\xff'))),
            "D56F86518ACB5EB8");
  EXPECT_EQ(BlowfishEncrypt("", "key"), "");
  // Nine bytes need a second 8-byte block, hence 16; decrypting must take the fill off again.
  EXPECT_EQ(BlowfishEncrypt("123456789", "key").size(), 16u);
  EXPECT_EQ(BlowfishDecrypt(BlowfishEncrypt("123456789", "key"), "key"), "123456789");
  EXPECT_NE(BlowfishDecrypt(BlowfishEncrypt("123456789", "key"), "kez"), "123456789");
  EXPECT_EQ(BlowfishDecrypt("1234567", "key"), "");  // not whole blocks: refused
  EXPECT_EQ(BlowfishDecrypt("", "key"), "");

  // The 16-byte key fields of the camera records may end in zero bytes.
  char key[16] = "TrwPE51XV8";
  char plain[32] = "camera-user";
  // back is one byte longer than the 32 decrypted, and that last byte must stay 0, which shows
  // that nothing is written past the given length.
  char cipher[32], back[33] = {0};
  str_crypt(cipher, 32, plain, key, 16);
  EXPECT_NE(std::memcmp(cipher, plain, 32), 0);
  str_decrypt(back, 32, cipher, key, 16);
  EXPECT_EQ(std::memcmp(back, plain, 32), 0);
  EXPECT_EQ(back[32], 0);

  unsigned char in[20], out[24], again[24];
  for (int i = 0; i < 20; ++i) in[i] = static_cast<unsigned char>(i + 1);
  int out_len = -1;
  blowfish_encode(in, 20, "server-key-16byt", 16, out, out_len);
  // 20 bytes round up to three blocks of 8, and the four bytes added must come back as zeros.
  EXPECT_EQ(out_len, 24);
  blowfish_decode(out, "server-key-16byt", 16, again, out_len);
  EXPECT_EQ(std::memcmp(again, in, 20), 0);
  for (int i = 20; i < 24; ++i) EXPECT_EQ(again[i], 0);
}

TEST(CalvornBlowfishFunctions, CredentialFieldsUseTheCameraCipherUnderTheFixedKey) {
  const std::string& key = CalvornCredentialFieldKey();
  ASSERT_EQ(key.size(), 14u);
  std::string plain = "admin password";
  // The same bytes from the camera protocol's cipher.
  CBlowFish bf;
  // A copy, because Initialize takes a pointer to non-const bytes and the shared key is const.
  std::string k = key;
  bf.Initialize(reinterpret_cast<unsigned char*>(&k[0]), static_cast<int>(k.size()));
  unsigned char out[16];
  std::string in = plain;
  ASSERT_EQ(bf.Encode(reinterpret_cast<unsigned char*>(&in[0]), out, in.size()), 16u);
  EXPECT_EQ(DecodeBase64Url(EncryptedField(plain)), std::string(reinterpret_cast<char*>(out), 16));
  EXPECT_EQ(DecryptedField(EncryptedField(plain)), plain);
  // Stored values written before must keep reading the same.
  EXPECT_EQ(EncryptedField("admin"), "Rm8D5mUIFFQ");
  EXPECT_EQ(DecryptedField("Rm8D5mUIFFQ"), "admin");
}

// The cases sit on either side of the steps: eight characters with three classes reach level 1,
// nine reach level 2, and fewer classes stay at 0 even with sixteen characters. The DEL literal is
// split because the "1" would otherwise be read as part of the hex escape.
TEST(CalvornPasswordLevel, Table) {
  struct {
    const char* password;
    int level;
  } cases[] = {
      {"aA1!x", 0},       // five characters, all classes
      {"abcdefghijklmnop", 0},
      {"Abcdef12", 1},    // eight: upper, lower, digit
      {"Abcde1!x", 1},    // eight with all four classes
      {"abcdefg1!", 2},   // nine: lower, digit, special
      {"abcdefg1 ", 2},   // the blank is special
      {"ABCDEFGH1", 0},   // two classes
      {"ABCDEFG1~", 2},
      {"abcdefgh\x7f" "1", 0},  // DEL is no special character
  };
  for (const auto& c : cases) EXPECT_EQ(get_pwd_level(c.password), c.level) << c.password;
}

TEST(CalvornRandomKey, AlphabetLengthAndFreshness) {
  // A non-empty start shows that a length of zero or below clears the string instead of leaving it
  // alone.
  std::string key = "old";
  create_encrypt_key(key, 0);
  EXPECT_EQ(key, "");
  create_encrypt_key(key, -3);
  EXPECT_EQ(key, "");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    create_encrypt_key(key, 16);
    ASSERT_EQ(key.size(), 16u);
    EXPECT_EQ(key.find_first_not_of(
                  "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    seen.insert(key);
  }
  // Calls within the same second give different keys.
  EXPECT_EQ(seen.size(), 50u);
  std::string big;
  // 6200 draws give each of the 62 characters about 100 turns, so with an even choice a missing
  // one is practically ruled out.
  create_encrypt_key(big, 6200);
  std::set<char> chars(big.begin(), big.end());
  EXPECT_EQ(chars.size(), 62u);
}

TEST(CalvornFixedSettings, DefaultsKeptForCompatibility) {
  // Only lengths are checked, so the test holds for whatever account defaults the build supplies,
  // as long as they are not empty.
  EXPECT_EQ(std::strlen(CalvornCameraListKey()), 10u);
  EXPECT_GT(std::strlen(CalvornDefaultAccountName()), 0u);
  EXPECT_GT(std::strlen(CalvornDefaultAccountPassword()), 0u);
}

}  // namespace
