#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace vorund::vorundtls {

// A set of trusted certificates. It is immutable once built and safe to share
// between threads: TLS connections take its OpenSSL store by reference.
class CertPool {
 public:
  CertPool();
  ~CertPool();
  CertPool(const CertPool&) = delete;
  CertPool& operator=(const CertPool&) = delete;

  // Adds a certificate (a second copy of the same certificate is ignored).
  // Takes its own reference; only for building a pool.
  void AddCert(X509* cert);

  // Number of distinct certificates.
  size_t size() const { return certs_.size(); }
  // The certificates in the order they were added.
  const std::vector<X509*>& certificates() const { return certs_; }
  // The OpenSSL store holding the certificates (owned by the pool; take a
  // reference with X509_STORE_up_ref before handing it to an SSL_CTX).
  X509_STORE* store() const { return store_; }

 private:
  X509_STORE* store_;
  std::vector<X509*> certs_;
  std::vector<std::string> ders_;
};

using CertPoolPtr = std::shared_ptr<const CertPool>;

// Decodes PEM text into a pool. Every PEM block must be an X.509 certificate
// without PEM headers; text after the last block is ignored. Errors:
// "invalid PEM block: TYPE" for a block of another type, "invalid PEM block:
// map[Name:value ...]" for a certificate block with headers, the parser's error
// for a block that is not a valid certificate, and "no certificates found" when
// the text holds no certificate at all.
Result<CertPoolPtr> Decode(std::string_view pem);

// Reads a whole file and decodes it with Decode. A read failure is returned as is.
Result<CertPoolPtr> Load(const std::string& path);

// The PEM text of the public root certificates built into the program.
extern const std::string_view caCertificates;

// The pool decoded from caCertificates. It is built during static
// initialisation, before main runs, and is read-only afterwards.
const CertPoolPtr& RootCAs();

}  // namespace vorund::vorundtls
