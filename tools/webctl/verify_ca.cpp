// "-verify_ca": checks that a PEM file holds a usable certificate and
// private key and leaves the result for the web interface.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "oxa/atomic_file.h"
#include "tlsload/tlsload.h"
#include "webctl.h"

namespace {

// SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1: TLS 1.2 and later.
constexpr uint64_t kTlsOptions = 0x16000000;
const char* const kCipherList = "ALL:!RC4:!3DES:!IDEA";

// The library object is made at the first call and then shared by all later ones.
tlsload::TlsLibrary& Tls() {
  static tlsload::TlsLibrary tls;
  return tls;
}

}  // namespace

// Returns 0 for a null or empty path, a library that does not load or a context that cannot be
// made. After that, ok records the outcome, so success and failure alike reach the single
// FreeContext at the end.
int verify_pem(const char* path, const char* chain) {
  if (path == nullptr || *path == '\0') return 0;
  tlsload::TlsLibrary& tls = Tls();
  if (!tls.Load()) return 0;

  tls.Init();
  tlsload::SSL_CTX* ctx = tls.NewContext(tls.ServerMethod());
  if (ctx == nullptr) {
    tlsload::Cry("SSL_CTX_new error: %s", tls.ErrorText().c_str());
    return 0;
  }
  tls.SetOptions(ctx, kTlsOptions);
  tls.SetCipherList(ctx, kCipherList);

  int ok = 1;
  // The certificate goes in first because OpenSSL compares a private key with the certificate
  // already in the context; a key from another pair therefore fails in the next step.
  if (tls.UseCertificateFile(ctx, path, tlsload::kFiletypePem) != 1) {
    tlsload::Cry("%s: cannot open %s: %s", "verify_pem", path, tls.ErrorText().c_str());
    ok = 0;
  } else if (tls.UsePrivateKeyFile(ctx, path, tlsload::kFiletypePem) != 1) {
    tlsload::Cry("cannot open %s: %s", path, tls.ErrorText().c_str());
    ok = 0;
  } else if (chain != nullptr && tls.UseCertificateChainFile(ctx, chain) != 1) {
    tlsload::Cry("cannot open %s: %s", chain, tls.ErrorText().c_str());
    ok = 0;
  }
  tls.FreeContext(ctx);
  return ok;
}

int verify_ca(int argc, char** argv, WEB_CONTROL_CMD, oxa::ProgramRunner&) {
  // Program name, command word and path make three. Any other count returns before the old result
  // file is touched.
  if (argc != 3) {
    WebctlError("verify_ca: one PEM file is needed");
    return 0;
  }
  int result = verify_pem(argv[2], nullptr);
  // "1" or "0" and zero bytes: exactly four bytes.
  std::string data(4, '\0');
  data[0] = result ? '1' : '0';
  ::unlink(kVerifyResultPath);
  // A failed write is only reported; the exit status still follows the check itself.
  if (!oxa::WriteFileAtomic(kVerifyResultPath, data)) {
    WebctlError("verify_ca: cannot write %s: %s", kVerifyResultPath, strerror(errno));
  }
  if (!result) WebctlError("verify_ca: %s holds no usable certificate and key", argv[2]);
  return result ? 1 : 0;
}
