// OpenSSL on first use.  The program is not linked with libssl and
// libcrypto: most runs (every service-mode job, a window session without
// an update check or a remote file) never open a TLS connection, and the
// two libraries cost every start about 2 MB and half of the loader's symbol
// lookups.  The OpenSSL functions the HTTPS code calls are defined here
// instead; the first call of any of them opens the system's libssl (which
// brings its libcrypto) and each resolves to the library's own function
// of the version the headers describe, once.
//
// When the library cannot be opened, or lacks a function, the reason is
// printed once naming the library and the function, and every call answers
// as a failed one (a null object, 0): the TLS context cannot be made, so the
// connection fails with its usual error and the program goes on.  Clean-up
// functions called at exit do nothing while the library was never opened.

#include "LibOrn/CppHelpers/Console.h"

#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <dlfcn.h>

#include <atomic>
#include <iostream>
#include <mutex>

namespace {

const char *const c_TlsLibrary = "libssl.so.3";
const char *const c_TlsVersion = "OPENSSL_3.0.0";

std::once_flag g_TlsOpened;
std::atomic<void *> g_TlsHandle{nullptr};

void *tlsHandle()
{
  std::call_once(g_TlsOpened, []() {
    void *handle = dlopen(c_TlsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char *why = dlerror();
      std::cerr << LibOrn::CppHelpers::Console::red << "[TLS] cannot open the TLS library '" << c_TlsLibrary
                << "': " << (why != nullptr ? why : "unknown error") << LibOrn::CppHelpers::Console::gray
                << std::endl;
    }
    g_TlsHandle.store(handle);
  });
  return g_TlsHandle.load();
}

// The library's function `name`, or null (said once per function).
void *tlsFunction(const char *name)
{
  void *handle = tlsHandle();
  if (handle == nullptr) {
    return nullptr;
  }
  void *f = dlvsym(handle, name, c_TlsVersion);
  if (f == nullptr) {
    std::cerr << LibOrn::CppHelpers::Console::red << "[TLS] the TLS library '" << c_TlsLibrary
              << "' has no function '" << name << "' of version " << c_TlsVersion
              << LibOrn::CppHelpers::Console::gray << std::endl;
  }
  return f;
}

} // namespace

// Defines OpenSSL's function `name` (its declaration in the headers checks
// the signature) as a call of the library's own; `R()` when it is missing.
#define BRIVO_TLS_FUNCTION(R, name, params, args)                                                            \
  R name params                                                                                              \
  {                                                                                                          \
    typedef R t_Result;                                                                                      \
    typedef t_Result(*t_Function) params;                                                                    \
    static const t_Function s_Function = reinterpret_cast<t_Function>(tlsFunction(#name));                   \
    return s_Function != nullptr ? s_Function args : t_Result();                                             \
  }

BRIVO_TLS_FUNCTION(long, BIO_ctrl, (BIO * bp, int cmd, long larg, void *parg), (bp, cmd, larg, parg))
BRIVO_TLS_FUNCTION(size_t, BIO_ctrl_pending, (BIO * b), (b))
BRIVO_TLS_FUNCTION(int, BIO_free, (BIO * a), (a))
BRIVO_TLS_FUNCTION(int, BIO_new_bio_pair, (BIO * *bio1, size_t writebuf1, BIO **bio2, size_t writebuf2),
                   (bio1, writebuf1, bio2, writebuf2))
BRIVO_TLS_FUNCTION(int, BIO_read, (BIO * b, void *data, int dlen), (b, data, dlen))
BRIVO_TLS_FUNCTION(int, BIO_write, (BIO * b, const void *data, int dlen), (b, data, dlen))
BRIVO_TLS_FUNCTION(void, CRYPTO_free, (void *ptr, const char *file, int line), (ptr, file, line))
BRIVO_TLS_FUNCTION(void, ERR_clear_error, (void), ())
BRIVO_TLS_FUNCTION(unsigned long, ERR_get_error, (void), ())
BRIVO_TLS_FUNCTION(const char *, ERR_lib_error_string, (unsigned long e), (e))
BRIVO_TLS_FUNCTION(const char *, ERR_reason_error_string, (unsigned long e), (e))
BRIVO_TLS_FUNCTION(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void *parg),
                   (ctx, cmd, larg, parg))
BRIVO_TLS_FUNCTION(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))
BRIVO_TLS_FUNCTION(void *, SSL_CTX_get_default_passwd_cb_userdata, (SSL_CTX * ctx), (ctx))
BRIVO_TLS_FUNCTION(void *, SSL_CTX_get_ex_data, (const SSL_CTX *ssl, int idx), (ssl, idx))
BRIVO_TLS_FUNCTION(int, SSL_CTX_load_verify_locations,
                   (SSL_CTX * ctx, const char *CAfile, const char *CApath), (ctx, CAfile, CApath))
BRIVO_TLS_FUNCTION(SSL_CTX *, SSL_CTX_new, (const SSL_METHOD *meth), (meth))
BRIVO_TLS_FUNCTION(void, SSL_CTX_set_default_passwd_cb_userdata, (SSL_CTX * ctx, void *u), (ctx, u))
BRIVO_TLS_FUNCTION(int, SSL_CTX_set_default_verify_paths, (SSL_CTX * ctx), (ctx))
BRIVO_TLS_FUNCTION(int, SSL_CTX_set_ex_data, (SSL_CTX * ssl, int idx, void *data), (ssl, idx, data))
BRIVO_TLS_FUNCTION(uint64_t, SSL_CTX_set_options, (SSL_CTX * ctx, uint64_t op), (ctx, op))
BRIVO_TLS_FUNCTION(int, SSL_accept, (SSL * ssl), (ssl))
BRIVO_TLS_FUNCTION(int, SSL_connect, (SSL * ssl), (ssl))
BRIVO_TLS_FUNCTION(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void *parg), (ssl, cmd, larg, parg))
BRIVO_TLS_FUNCTION(void, SSL_free, (SSL * ssl), (ssl))
BRIVO_TLS_FUNCTION(int, SSL_get_error, (const SSL *s, int ret_code), (s, ret_code))
BRIVO_TLS_FUNCTION(void *, SSL_get_ex_data, (const SSL *ssl, int idx), (ssl, idx))
BRIVO_TLS_FUNCTION(int, SSL_get_ex_data_X509_STORE_CTX_idx, (void), ())
BRIVO_TLS_FUNCTION(int, SSL_get_shutdown, (const SSL *ssl), (ssl))
BRIVO_TLS_FUNCTION(SSL_verify_cb, SSL_get_verify_callback, (const SSL *s), (s))
BRIVO_TLS_FUNCTION(int, SSL_get_verify_mode, (const SSL *s), (s))
BRIVO_TLS_FUNCTION(SSL *, SSL_new, (SSL_CTX * ctx), (ctx))
BRIVO_TLS_FUNCTION(int, SSL_read, (SSL * ssl, void *buf, int num), (ssl, buf, num))
BRIVO_TLS_FUNCTION(void, SSL_set_bio, (SSL * s, BIO *rbio, BIO *wbio), (s, rbio, wbio))
BRIVO_TLS_FUNCTION(int, SSL_set_ex_data, (SSL * ssl, int idx, void *data), (ssl, idx, data))
BRIVO_TLS_FUNCTION(void, SSL_set_verify, (SSL * s, int mode, SSL_verify_cb callback), (s, mode, callback))
BRIVO_TLS_FUNCTION(int, SSL_write, (SSL * ssl, const void *buf, int num), (ssl, buf, num))
BRIVO_TLS_FUNCTION(const SSL_METHOD *, TLS_client_method, (void), ())
BRIVO_TLS_FUNCTION(X509 *, X509_STORE_CTX_get_current_cert, (const X509_STORE_CTX *ctx), (ctx))
BRIVO_TLS_FUNCTION(int, X509_STORE_CTX_get_error_depth, (const X509_STORE_CTX *ctx), (ctx))
BRIVO_TLS_FUNCTION(void *, X509_STORE_CTX_get_ex_data, (const X509_STORE_CTX *ctx, int idx), (ctx, idx))
BRIVO_TLS_FUNCTION(int, X509_check_host,
                   (X509 * x, const char *chk, size_t chklen, unsigned int flags, char **peername),
                   (x, chk, chklen, flags, peername))
BRIVO_TLS_FUNCTION(int, X509_check_ip_asc, (X509 * x, const char *ipasc, unsigned int flags),
                   (x, ipasc, flags))

// asio's TLS set-up unloads the library's configuration at exit: nothing
// to unload when no connection was ever made.
void CONF_modules_unload(int all)
{
  if (g_TlsHandle.load() == nullptr) {
    return;
  }
  typedef void (*t_Function)(int);
  static const t_Function s_Function = reinterpret_cast<t_Function>(tlsFunction("CONF_modules_unload"));
  if (s_Function != nullptr) {
    s_Function(all);
  }
}
