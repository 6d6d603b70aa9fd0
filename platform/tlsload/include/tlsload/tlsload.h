// Run-time TLS loading and the error log of the web server library: libssl
// and libcrypto are opened by name when first needed, and the TLS functions
// are looked up by name (OpenSSL 3's names first, the older names after).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ssl_ctx_st;
struct ssl_method_st;

namespace tlsload {

using SSL_CTX = ::ssl_ctx_st;
using SSL_METHOD = ::ssl_method_st;

constexpr int kFiletypePem = 1;  // SSL_FILETYPE_PEM
constexpr int kCtrlOptions = 32;  // SSL_CTRL_OPTIONS of the libraries before 1.1
// OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS
constexpr uint64_t kInitLoadStrings = 0x00200000 | 0x00000002;

// The names tried for each library, in order.
const std::vector<std::string>& DefaultSslNames();
const std::vector<std::string>& DefaultCryptoNames();

// One opened libssl/libcrypto pair and the functions found in it. The
// libraries stay loaded for the life of the process, as the library's own
// clean-up runs at exit.
class TlsLibrary {
 public:
  TlsLibrary() = default;
  TlsLibrary(const TlsLibrary&) = delete;
  TlsLibrary& operator=(const TlsLibrary&) = delete;

  // Opens the first libssl name that loads, then the first libcrypto name,
  // and resolves every function. False (with a line in the error log) when a
  // library or a needed function is missing.
  bool Load(const std::vector<std::string>& ssl_names = DefaultSslNames(),
            const std::vector<std::string>& crypto_names = DefaultCryptoNames());
  bool Loaded() const { return loaded_; }

  // OPENSSL_init_ssl with the error strings, or SSL_library_init and
  // SSL_load_error_strings in the old libraries.
  bool Init();
  // TLS_server_method, or SSLv23_server_method.
  const SSL_METHOD* ServerMethod();
  SSL_CTX* NewContext(const SSL_METHOD* method);
  void FreeContext(SSL_CTX* ctx);
  // SSL_CTX_set_options, or SSL_CTX_ctrl(ctx, SSL_CTRL_OPTIONS, ...) where the
  // library has no such function. Returns the options now set.
  uint64_t SetOptions(SSL_CTX* ctx, uint64_t options);
  int SetCipherList(SSL_CTX* ctx, const char* list);
  int UseCertificateFile(SSL_CTX* ctx, const char* path, int type);
  int UsePrivateKeyFile(SSL_CTX* ctx, const char* path, int type);
  int UseCertificateChainFile(SSL_CTX* ctx, const char* path);
  // The text of the oldest queued error, taken off the queue; "" when none.
  std::string ErrorText();

  // The name under which a function was found ("" when it was not), and the
  // file names of the opened libraries.
  std::string ResolvedName(const std::string& function) const;
  const std::string& SslName() const { return ssl_name_; }
  const std::string& CryptoName() const { return crypto_name_; }

  // One function looked up under the first of its names that resolves;
  // callers name it by the first.
  struct Function {
    const char* names[3];     // tried in order; null ends the list
    bool libssl;              // else libcrypto
    bool required;
    void* address;
    const char* found;
  };

 private:
  bool Resolve(void* handle, const std::string& library, Function* fn);
  void* Address(const char* name) const;

  bool loaded_ = false;
  std::string ssl_name_;
  std::string crypto_name_;
  std::vector<Function> functions_;
};

// The error log. Messages go to the configured file, one line each with the
// time in front; with no file configured they are dropped.
void SetErrorLogFile(const std::string& path);
const std::string& ErrorLogFile();
void Cry(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tlsload
