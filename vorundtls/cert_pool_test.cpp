#include "vorundtls/cert_pool.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace vorund::vorundtls {
namespace {

// The first PEM block of the built-in bundle: a real root certificate.
std::string FirstCert() {
  std::string_view all = caCertificates;
  size_t end = all.find("-----END CERTIFICATE-----");
  return std::string(all.substr(0, end + 25)) + "\n";
}

std::string SecondCert() {
  std::string_view all = caCertificates;
  size_t start = all.find("-----BEGIN CERTIFICATE-----", 10);
  size_t end = all.find("-----END CERTIFICATE-----", start);
  return std::string(all.substr(start, end + 25 - start)) + "\n";
}

// The base64 body of a PEM block, between its BEGIN and END lines.
std::string Body(const std::string& pem) {
  size_t start = pem.find('\n') + 1;
  size_t end = pem.find("-----END");
  return pem.substr(start, end - start);
}

TEST(RootCAs, BuiltInBundleDecodesCompletely) {
  std::string_view pem = caCertificates;
  size_t blocks = 0;
  for (size_t at = pem.find("-----BEGIN "); at != std::string_view::npos;
       at = pem.find("-----BEGIN ", at + 1)) {
    EXPECT_EQ(pem.substr(at, 27), "-----BEGIN CERTIFICATE-----");
    ++blocks;
  }
  EXPECT_GT(blocks, 100u);
  EXPECT_EQ(pem.find(": "), std::string_view::npos) << "the bundle holds PEM headers";
  ASSERT_NE(RootCAs(), nullptr);
  EXPECT_EQ(RootCAs()->size(), blocks);
  // The pool is one object for the whole process.
  EXPECT_EQ(RootCAs().get(), RootCAs().get());
}

TEST(Decode, Cases) {
  const std::string cert = FirstCert();
  const std::string body = Body(cert);
  struct Case {
    std::string name;
    std::string pem;
    size_t count;       // when no error
    std::string error;  // expected error text
  };
  std::vector<Case> cases = {
      {"one certificate then free text", cert + "some notes\nmore -----BEGIN nothing\n", 1, ""},
      {"text before the first block", "Subject: a root\n" + cert, 1, ""},
      {"two certificates", cert + SecondCert(), 2, ""},
      {"the same certificate twice", cert + cert, 1, ""},
      {"CRLF line ends",
       [&] {
         std::string s;
         for (char c : cert) {
           if (c == '\n') s += '\r';
           s += c;
         }
         return s;
       }(),
       1, ""},
      {"private key first",
       "-----BEGIN PRIVATE KEY-----\n" + body + "-----END PRIVATE KEY-----\n" + cert, 0,
       "invalid PEM block: PRIVATE KEY"},
      {"key after a certificate",
       cert + "-----BEGIN RSA PRIVATE KEY-----\n" + body + "-----END RSA PRIVATE KEY-----\n", 0,
       "invalid PEM block: RSA PRIVATE KEY"},
      {"certificate with a header",
       "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n\n" + body +
           "-----END CERTIFICATE-----\n",
       0, "invalid PEM block: map[Proc-Type:4,ENCRYPTED]"},
      {"headers print sorted by name",
       "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n" + body +
           "-----END CERTIFICATE-----\n",
       0, "invalid PEM block: map[DEK-Info:AES-128-CBC,00 Proc-Type:4,ENCRYPTED]"},
      {"empty", "", 0, "no certificates found"},
      {"no PEM block", "just some text\n", 0, "no certificates found"},
      {"unterminated block", "-----BEGIN CERTIFICATE-----\n" + body, 0, "no certificates found"},
      {"mismatched end line", "-----BEGIN CERTIFICATE-----\n" + body + "-----END PUBLIC KEY-----\n",
       0, "no certificates found"},
      {"bad base64 skips the block",
       "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n", 0,
       "no certificates found"},
      {"not a certificate",
       "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n", 0,
       "x509: malformed certificate"},
      {"empty certificate block", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", 0,
       "x509: malformed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CertPoolPtr> pool = Decode(c.pem);
    if (c.error.empty()) {
      ASSERT_TRUE(pool.ok()) << pool.error().Message();
      EXPECT_EQ((*pool)->size(), c.count);
    } else {
      ASSERT_FALSE(pool.ok());
      EXPECT_EQ(pool.error().Message(), c.error);
    }
  }
}

TEST(Decode, PoolHoldsTheParsedCertificate) {
  Result<CertPoolPtr> pool = Decode(FirstCert());
  ASSERT_TRUE(pool.ok());
  X509* cert = (*pool)->certificates().at(0);
  X509* root = RootCAs()->certificates().at(0);
  EXPECT_EQ(X509_cmp(cert, root), 0);
  // The OpenSSL store holds it too (that is what TLS verification uses).
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects((*pool)->store())), 1);
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorundtls-load-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

TEST_F(LoadTest, ReadsAndDecodesAFile) {
  Result<CertPoolPtr> pool = Load(Write("roots.pem", FirstCert() + SecondCert() + "trailer\n"));
  ASSERT_TRUE(pool.ok()) << pool.error().Message();
  EXPECT_EQ((*pool)->size(), 2u);

  Result<CertPoolPtr> empty = Load(Write("empty.pem", ""));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().Message(), "no certificates found");
}

TEST_F(LoadTest, ReadFailuresComeBackUnchanged) {
  Result<CertPoolPtr> missing = Load(dir_ + "/missing.pem");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(), "open " + dir_ + "/missing.pem: no such file or directory");

  Result<CertPoolPtr> dir = Load(dir_);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().Message(), "read " + dir_ + ": is a directory");
}

}  // namespace
}  // namespace vorund::vorundtls
