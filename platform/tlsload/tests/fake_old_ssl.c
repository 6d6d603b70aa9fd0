/* A TLS library with only the names of the libraries before 1.1; it keeps
 * what it was asked so a test can read it back. */
#include <stdio.h>
#include <string.h>

static int g_init_calls;
static int g_strings_calls;
/* Stays -1 until SSL_CTX_ctrl is called, so a missing call cannot pass for a real command. */
static int g_last_ctrl_cmd = -1;
static long g_last_ctrl_larg;
static char g_last_cipher_list[128];
/* Only the addresses of these two matter; they serve as the opaque context and method handles. */
static int g_context;
static int g_method;
static unsigned long g_pending_error;

int fake_init_calls(void) { return g_init_calls; }
int fake_strings_calls(void) { return g_strings_calls; }
int fake_last_ctrl_cmd(void) { return g_last_ctrl_cmd; }
long fake_last_ctrl_larg(void) { return g_last_ctrl_larg; }
const char* fake_last_cipher_list(void) { return g_last_cipher_list; }

int SSL_library_init(void) { ++g_init_calls; return 1; }
void SSL_load_error_strings(void) { ++g_strings_calls; }
const void* SSLv23_server_method(void) { return &g_method; }
/* Accepts only the pointer handed out by SSLv23_server_method, so a caller that passes another
   method gets no context. */
void* SSL_CTX_new(const void* method) { return method == &g_method ? &g_context : NULL; }
void SSL_CTX_free(void* ctx) { (void)ctx; }
long SSL_CTX_ctrl(void* ctx, int cmd, long larg, void* parg) {
  (void)ctx;
  (void)parg;
  g_last_ctrl_cmd = cmd;
  g_last_ctrl_larg = larg;
  /* Echoes this call's argument alone; options from earlier calls are not merged in. */
  return larg;
}
int SSL_CTX_set_cipher_list(void* ctx, const char* list) {
  (void)ctx;
  snprintf(g_last_cipher_list, sizeof(g_last_cipher_list), "%s", list);
  return 1;
}
int SSL_CTX_use_certificate_file(void* ctx, const char* path, int type) {
  (void)ctx;
  (void)type;
  /* The path is never opened: containing "good" means success. Thus "/x/bad.pem" returns 0 and
     leaves 0x1234 pending, which ERR_error_string_n prints as "fake error 1234". */
  if (strstr(path, "good") != NULL) return 1;
  g_pending_error = 0x1234;
  return 0;
}
int SSL_CTX_use_PrivateKey_file(void* ctx, const char* path, int type) {
  return SSL_CTX_use_certificate_file(ctx, path, type);
}
int SSL_CTX_use_certificate_chain_file(void* ctx, const char* path) {
  return SSL_CTX_use_certificate_file(ctx, path, 1);
}
unsigned long ERR_get_error(void) {
  unsigned long e = g_pending_error;
  /* Reading clears the one pending error, so a second read returns 0, as with an emptied queue. */
  g_pending_error = 0;
  return e;
}
void ERR_error_string_n(unsigned long e, char* buf, size_t len) {
  snprintf(buf, len, "fake error %lx", e);
}
