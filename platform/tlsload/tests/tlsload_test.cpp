#include <dlfcn.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "oxa/atomic_file.h"
#include "tlsload/tlsload.h"

namespace {

const char* kLog = "/tmp/tlsload_error.log";

// The result of the read is ignored; the tests count on a log that was never created giving empty
// text.
std::string LogText() {
  std::string text;
  oxa::ReadFile(kLog, &text);
  return text;
}

class TlsLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unlink(kLog);
    tlsload::SetErrorLogFile(kLog);
  }
  void TearDown() override { tlsload::SetErrorLogFile(""); }
};

TEST_F(TlsLoad, SystemLibrariesResolveUnderOpenSsl3Names) {
  tlsload::TlsLibrary tls;
  ASSERT_TRUE(tls.Load());
  EXPECT_EQ(tls.SslName(), "libssl.so.3");
  EXPECT_EQ(tls.CryptoName(), "libcrypto.so.3");
  for (const char* name : {"OPENSSL_init_ssl", "TLS_server_method", "SSL_CTX_set_options",
                           "SSL_CTX_use_PrivateKey_file", "ERR_error_string_n"}) {
    EXPECT_EQ(tls.ResolvedName(name), name);
  }
  ASSERT_TRUE(tls.Init());
  tlsload::SSL_CTX* ctx = tls.NewContext(tls.ServerMethod());
  ASSERT_NE(ctx, nullptr);
  // No SSLv3, TLS 1.0 or TLS 1.1.
  EXPECT_EQ(tls.SetOptions(ctx, 0x16000000) & 0x16000000, 0x16000000u);
  EXPECT_EQ(tls.SetCipherList(ctx, "ALL:!RC4:!3DES:!IDEA"), 1);
  EXPECT_EQ(tls.ErrorText(), "");
  EXPECT_EQ(tls.UseCertificateFile(ctx, "/tmp/none.pem", tlsload::kFiletypePem), 0);
  EXPECT_NE(tls.ErrorText(), "");
  tls.FreeContext(ctx);
  // Optional old names are absent from OpenSSL 3, and a failed certificate load goes to the
  // library's own queue, so neither may appear in this log.
  EXPECT_EQ(LogText(), "");
}

TEST_F(TlsLoad, OldLibraryFallsBackToOldNamesAndControlCall) {
  tlsload::TlsLibrary tls;
  ASSERT_TRUE(tls.Load({"libnosuchssl.so", FAKE_OLD_SSL}, {FAKE_OLD_SSL}));
  EXPECT_EQ(tls.SslName(), FAKE_OLD_SSL);
  EXPECT_EQ(tls.ResolvedName("TLS_server_method"), "SSLv23_server_method");
  EXPECT_EQ(tls.ResolvedName("OPENSSL_init_ssl"), "");
  EXPECT_EQ(tls.ResolvedName("SSL_CTX_set_options"), "");

  // Opening the same file again yields the copy already loaded by tls, so the counters read here
  // are those its calls changed.
  void* fake = dlopen(FAKE_OLD_SSL, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(fake, nullptr);
  auto counter = [&](const char* name) {
    return reinterpret_cast<int (*)()>(dlsym(fake, name))();
  };
  ASSERT_TRUE(tls.Init());
  // The counters live in the loaded library and are not reset, so exactly 1 holds only for the
  // first Init in the process.
  EXPECT_EQ(counter("fake_init_calls"), 1);
  EXPECT_EQ(counter("fake_strings_calls"), 1);

  tlsload::SSL_CTX* ctx = tls.NewContext(tls.ServerMethod());
  ASSERT_NE(ctx, nullptr);
  // No mask is needed here, unlike with the real library, whose answer also includes options
  // already set.
  EXPECT_EQ(tls.SetOptions(ctx, 0x16000000), 0x16000000u);
  EXPECT_EQ(counter("fake_last_ctrl_cmd"), tlsload::kCtrlOptions);
  EXPECT_EQ(reinterpret_cast<long (*)()>(dlsym(fake, "fake_last_ctrl_larg"))(), 0x16000000L);
  tls.SetCipherList(ctx, "ALL:!RC4:!3DES:!IDEA");
  EXPECT_STREQ(reinterpret_cast<const char* (*)()>(dlsym(fake, "fake_last_cipher_list"))(),
               "ALL:!RC4:!3DES:!IDEA");
  EXPECT_EQ(tls.UseCertificateFile(ctx, "/x/good.pem", tlsload::kFiletypePem), 1);
  EXPECT_EQ(tls.UsePrivateKeyFile(ctx, "/x/bad.pem", tlsload::kFiletypePem), 0);
  EXPECT_EQ(tls.ErrorText(), "fake error 1234");
  EXPECT_EQ(tls.ErrorText(), "");
  tls.FreeContext(ctx);
  dlclose(fake);
  // The first name that did not load is not an error once another did.
  EXPECT_EQ(LogText(), "");
}

TEST_F(TlsLoad, MissingLibraryOrFunctionFailsIntoTheErrorLog) {
  struct Case {
    std::vector<std::string> ssl, crypto;
    std::string logged;
  };
  // The logged texts are regular expressions. In the first, ".*" spans the time and level at the
  // start of the second line, since it does not match a newline.
  const Case cases[] = {
      {{"libnosuchssl.so", "libnosuchssl.so.9"}, {"libcrypto.so.3"},
       "load_dll: cannot load libnosuchssl.so\n.*load_dll: cannot load libnosuchssl.so.9\n"},
      {{"libssl.so.3"}, {"libnosuchcrypto.so"}, "load_dll: cannot load libnosuchcrypto.so\n"},
      // A library without the TLS functions.
      {{"libz.so.1"}, {"libcrypto.so.3"}, "load_dll: libz.so.1: cannot find TLS_server_method\n"},
  };
  for (const auto& c : cases) {
    ::unlink(kLog);
    tlsload::TlsLibrary tls;
    EXPECT_FALSE(tls.Load(c.ssl, c.crypto));
    EXPECT_FALSE(tls.Loaded());
    // In the last case the table is already filled when Load fails, so this shows that the calls
    // go by the loaded flag and not by the table.
    EXPECT_FALSE(tls.Init());
    EXPECT_EQ(tls.NewContext(nullptr), nullptr);
    EXPECT_EQ(tls.ErrorText(), "");
    const std::string log = LogText();
    EXPECT_TRUE(std::regex_search(log, std::regex("^\\[[0-9]{10}\\] \\[error\\] ")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(c.logged))) << log;
  }
}

TEST_F(TlsLoad, ErrorLogWithoutAFileWritesNothing) {
  tlsload::SetErrorLogFile("");
  tlsload::Cry("%s: cannot open %s: %s", "verify_pem", "/x", "e");
  EXPECT_EQ(LogText(), "");
  tlsload::SetErrorLogFile(kLog);
  tlsload::Cry("%s: cannot open %s: %s", "verify_pem", "/x", "e");
  // Matching the whole text, not searching it, proves that the earlier message was dropped and not
  // held back until a file was set.
  EXPECT_TRUE(std::regex_match(LogText(),
                               std::regex("\\[[0-9]{10}\\] \\[error\\] verify_pem: cannot open "
                                          "/x: e\n")))
      << LogText();
}

}  // namespace
