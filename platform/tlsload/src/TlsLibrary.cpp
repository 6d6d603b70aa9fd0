/*
 * Opens the two libraries with dlopen, fills a per-object function table with dlsym, and forwards
 * each public call through the address stored there. Load must succeed first: until it does,
 * loaded_ is false and the calls return false, null, 0 or an empty string without touching the
 * table. After that, the entries marked required are known to have an address, so the wrappers
 * call them unchecked, while optional ones are tested for null to choose between the newer and
 * older interfaces. Failures to load or resolve go to the error log through Cry.
 */
#include <dlfcn.h>

#include <cstring>

#include "tlsload/tlsload.h"

namespace tlsload {

namespace {

// Every function the callers use; the first name is OpenSSL 3's.
std::vector<TlsLibrary::Function> FunctionTable() {
  // An entry marked not required may be absent without a log line, so code that uses it must test
  // its address. Marking one required makes Load fail on each library that lacks it.
  return {
      {{"OPENSSL_init_ssl", nullptr, nullptr}, true, false, nullptr, nullptr},
      {{"SSL_library_init", nullptr, nullptr}, true, false, nullptr, nullptr},
      {{"SSL_load_error_strings", nullptr, nullptr}, true, false, nullptr, nullptr},
      {{"TLS_server_method", "SSLv23_server_method", nullptr}, true, true, nullptr, nullptr},
      {{"SSL_CTX_new", nullptr, nullptr}, true, true, nullptr, nullptr},
      {{"SSL_CTX_free", nullptr, nullptr}, true, true, nullptr, nullptr},
      {{"SSL_CTX_set_options", nullptr, nullptr}, true, false, nullptr, nullptr},
      {{"SSL_CTX_ctrl", nullptr, nullptr}, true, true, nullptr, nullptr},
      {{"SSL_CTX_set_cipher_list", nullptr, nullptr}, true, true, nullptr, nullptr},
      {{"SSL_CTX_use_certificate_file", nullptr, nullptr}, true, true, nullptr, nullptr},
      {{"SSL_CTX_use_PrivateKey_file", nullptr, nullptr}, true, true, nullptr, nullptr},
      {{"SSL_CTX_use_certificate_chain_file", nullptr, nullptr}, true, true, nullptr, nullptr},
      {{"ERR_get_error", nullptr, nullptr}, false, true, nullptr, nullptr},
      {{"ERR_error_string_n", nullptr, nullptr}, false, true, nullptr, nullptr},
      // Only in OpenSSL 3, where SSL_CTX_set_options takes 64-bit options.
      {{"OPENSSL_version_major", nullptr, nullptr}, false, false, nullptr, nullptr},
  };
}

// Returns the handle of the first name that loads and stores that name in opened, which stays
// unchanged on failure. Failed names are logged only when none loaded, so falling back to a later
// name is silent; an empty list gives null and no log line.
void* OpenFirst(const std::vector<std::string>& names, std::string* opened) {
  for (const auto& name : names) {
    if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
      *opened = name;
      return handle;
    }
  }
  for (const auto& name : names) Cry("%s: cannot load %s", "load_dll", name.c_str());
  return nullptr;
}

// Copies the bits of an address into a function pointer of type F. Nothing checks that F matches
// the real signature, so each caller must spell it exactly, and a null address yields a null
// function pointer.
template <typename F>
F As(void* address) {
  F f;
  static_assert(sizeof(f) == sizeof(address), "function pointers are data-pointer sized");
  std::memcpy(&f, &address, sizeof(f));
  return f;
}

}  // namespace

const std::vector<std::string>& DefaultSslNames() {
  static const std::vector<std::string> names{"libssl.so.3", "libssl.so"};
  return names;
}

const std::vector<std::string>& DefaultCryptoNames() {
  static const std::vector<std::string> names{"libcrypto.so.3", "libcrypto.so"};
  return names;
}

// Stops at the first name that dlsym finds in this library and records both address and name.
// Returns false only for a required function; the log line gives the first name even when
// fallbacks were tried too.
bool TlsLibrary::Resolve(void* handle, const std::string& library, Function* fn) {
  for (const char* name : fn->names) {
    if (name == nullptr) break;
    if (void* address = dlsym(handle, name)) {
      fn->address = address;
      fn->found = name;
      return true;
    }
  }
  if (fn->required) Cry("%s: %s: cannot find %s", "load_dll", library.c_str(), fn->names[0]);
  return !fn->required;
}

bool TlsLibrary::Load(const std::vector<std::string>& ssl_names,
                      const std::vector<std::string>& crypto_names) {
  // Once loaded, a further call succeeds without looking at its arguments, so different names have
  // no effect.
  if (loaded_) return true;
  void* ssl = OpenFirst(ssl_names, &ssl_name_);
  if (ssl == nullptr) return false;
  void* crypto = OpenFirst(crypto_names, &crypto_name_);
  if (crypto == nullptr) return false;

  // A fresh table drops addresses left by an earlier failed attempt, which may have come from
  // another library.
  functions_ = FunctionTable();
  bool ok = true;
  for (auto& fn : functions_) {
    if (fn.libssl) {
      // Resolve stands before "&& ok" so that it runs for each entry and logs each missing
      // function; the other way round, the first failure would skip the rest.
      ok = Resolve(ssl, ssl_name_, &fn) && ok;
    } else {
      ok = Resolve(crypto, crypto_name_, &fn) && ok;
    }
  }
  // Each of these belongs to one generation of the library, so neither is required in the table;
  // having at least one is what Init relies on.
  if (Address("OPENSSL_init_ssl") == nullptr && Address("SSL_library_init") == nullptr) {
    Cry("%s: %s: cannot find %s", "load_dll", ssl_name_.c_str(), "OPENSSL_init_ssl");
    ok = false;
  }
  loaded_ = ok;
  return ok;
}

// Matches only the first name of an entry: asking for "SSLv23_server_method" gives null even when
// that is the function in use. Null means either not found or not in the table.
void* TlsLibrary::Address(const char* name) const {
  for (const auto& fn : functions_) {
    if (std::strcmp(fn.names[0], name) == 0) return fn.address;
  }
  return nullptr;
}

std::string TlsLibrary::ResolvedName(const std::string& function) const {
  for (const auto& fn : functions_) {
    if (function == fn.names[0]) return fn.found ? fn.found : "";
  }
  return "";
}

bool TlsLibrary::Init() {
  if (!loaded_) return false;
  if (void* init = Address("OPENSSL_init_ssl")) {
    return As<int (*)(uint64_t, const void*)>(init)(kInitLoadStrings, nullptr) == 1;
  }
  // No null check is needed here, as Load refuses a library that has neither initialiser.
  int r = As<int (*)()>(Address("SSL_library_init"))();
  if (void* strings = Address("SSL_load_error_strings")) As<void (*)()>(strings)();
  return r == 1;
}

const SSL_METHOD* TlsLibrary::ServerMethod() {
  if (!loaded_) return nullptr;
  return As<const SSL_METHOD* (*)()>(Address("TLS_server_method"))();
}

SSL_CTX* TlsLibrary::NewContext(const SSL_METHOD* method) {
  if (!loaded_) return nullptr;
  return As<SSL_CTX* (*)(const SSL_METHOD*)>(Address("SSL_CTX_new"))(method);
}

void TlsLibrary::FreeContext(SSL_CTX* ctx) {
  if (!loaded_ || ctx == nullptr) return;
  As<void (*)(SSL_CTX*)>(Address("SSL_CTX_free"))(ctx);
}

uint64_t TlsLibrary::SetOptions(SSL_CTX* ctx, uint64_t options) {
  if (!loaded_ || ctx == nullptr) return 0;
  if (void* set = Address("SSL_CTX_set_options")) {
    // This function is never called; its presence tells that the options are 64 bits wide, which
    // decides the signature to call through.
    if (Address("OPENSSL_version_major") != nullptr) {
      return As<uint64_t (*)(SSL_CTX*, uint64_t)>(set)(ctx, options);
    }
    // 1.1 takes and returns unsigned long.
    return As<unsigned long (*)(SSL_CTX*, unsigned long)>(set)(
        ctx, static_cast<unsigned long>(options));
  }
  return static_cast<uint64_t>(As<long (*)(SSL_CTX*, int, long, void*)>(Address("SSL_CTX_ctrl"))(
      ctx, kCtrlOptions, static_cast<long>(options), nullptr));
}

int TlsLibrary::SetCipherList(SSL_CTX* ctx, const char* list) {
  if (!loaded_ || ctx == nullptr) return 0;
  return As<int (*)(SSL_CTX*, const char*)>(Address("SSL_CTX_set_cipher_list"))(ctx, list);
}

int TlsLibrary::UseCertificateFile(SSL_CTX* ctx, const char* path, int type) {
  if (!loaded_ || ctx == nullptr) return 0;
  return As<int (*)(SSL_CTX*, const char*, int)>(Address("SSL_CTX_use_certificate_file"))(
      ctx, path, type);
}

int TlsLibrary::UsePrivateKeyFile(SSL_CTX* ctx, const char* path, int type) {
  if (!loaded_ || ctx == nullptr) return 0;
  return As<int (*)(SSL_CTX*, const char*, int)>(Address("SSL_CTX_use_PrivateKey_file"))(
      ctx, path, type);
}

int TlsLibrary::UseCertificateChainFile(SSL_CTX* ctx, const char* path) {
  if (!loaded_ || ctx == nullptr) return 0;
  return As<int (*)(SSL_CTX*, const char*)>(Address("SSL_CTX_use_certificate_chain_file"))(ctx,
                                                                                        path);
}

std::string TlsLibrary::ErrorText() {
  if (!loaded_) return "";
  unsigned long err = As<unsigned long (*)()>(Address("ERR_get_error"))();
  // Zero is the library's sign for an empty queue, not an error code to format.
  if (err == 0) return "";
  char text[256] = {0};
  As<void (*)(unsigned long, char*, size_t)>(Address("ERR_error_string_n"))(err, text,
                                                                            sizeof(text));
  return text;
}

}  // namespace tlsload
