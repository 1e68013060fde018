/*
 * Builds a P-256 key and a certificate signed with that same key, then writes both as PEM files
 * for a TLS server on 127.0.0.1. The OpenSSL objects sit in owning pointers and are freed on
 * return, so the caller is left with just the two paths. A failed check aborts the process.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "support/loopback_http_server.hpp"

namespace vorlik::testing {

namespace {

template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// `write` must return 1 on success, as the PEM_write functions do. The folder must already exist,
// since fopen creates none.
void write_pem(const std::filesystem::path& path, auto write) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr || write(file) != 1) std::abort();
  std::fclose(file);
}

}  // namespace

TlsFiles make_loopback_certificate(const std::filesystem::path& folder) {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  Owned<X509, X509_free> certificate(X509_new());
  if (!key || !certificate) std::abort();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
  // A client that connects by IP address matches it against the alternative names; CA:TRUE lets
  // the certificate act as its own trust anchor.
  const std::pair<int, const char*> extensions[] = {
      {NID_subject_alt_name, "IP:127.0.0.1"},
      {NID_basic_constraints, "critical,CA:TRUE"},
  };
  for (const auto& [nid, value] : extensions) {
    Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(certificate.get(), extension.get(), -1) != 1) std::abort();
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) std::abort();

  TlsFiles files{folder / "loopback-cert.pem", folder / "loopback-key.pem"};
  write_pem(files.certificate,
            [&](std::FILE* file) { return PEM_write_X509(file, certificate.get()); });
  write_pem(files.key, [&](std::FILE* file) {
    return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return files;
}

}  // namespace vorlik::testing
