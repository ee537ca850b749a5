/*
 * Checks that the HTTP reader and writer talk TLS only to a server whose certificate chains to a
 * trusted authority. The openssl command makes a throwaway CA and two server identities in a
 * scratch directory, and two loopback servers present them. Requests, a download and uploads are
 * first made while the CA is unknown and must end with status 0. The CA is then added to Qt's
 * default TLS configuration, and new reader and writer objects must get through to the CA-signed
 * server but not to the self-signed one. The order matters, because nothing here takes the trust
 * back.
 */
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <string>

#include "desktop/net/http_reader.h"
#include "desktop/net/http_writer.h"
#include "net_test_support.h"

// The trust added here is process-wide, so these tests live in a program of
// their own.

namespace ov::test {
namespace {

// Runs in dir, so the relative file names in the arguments land there. Merging the channels puts
// what openssl writes to stderr into the failure message. A start failure, a run over 60 seconds,
// a crash and a nonzero exit code all give false, which lets make_pki stop at the first failed
// step.
bool run_openssl(const QStringList& arguments, const QString& dir) {
  QProcess openssl;
  openssl.setWorkingDirectory(dir);
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start("openssl", arguments);
  if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
    ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": " << openssl.readAll().toStdString();
    return false;
  }
  return true;
}

// An unreadable file gives an empty array, the same as an empty file. A certificate or key built
// from that is null.
QByteArray file_content(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A test CA, a server certificate it signed for 127.0.0.1, and a
// self-signed certificate for the same address, made fresh for the run.
struct test_pki {
  QSslCertificate ca;
  loopback_http_server::tls_identity signed_by_ca;
  loopback_http_server::tls_identity self_signed;
};

// Fills pki only after all four commands have succeeded. The address stands in the certificates as
// both an IP and a DNS alternative name.
bool make_pki(const QString& dir, test_pki& pki) {
  const QString names = "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1";
  // Signing a request with "x509 -req" takes its extensions from this file, so the file must exist
  // before the third command. Without it the leaf would lack the alternative names.
  write_file((dir + "/leaf.ext").toStdString(),
             "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n" +
                 names.toStdString() + "\n");
  // The order is fixed: the third command reads ca.pem and ca.key from the first and leaf.csr from
  // the second. "-nodes" leaves the keys unencrypted, so QSslKey can load them without a
  // passphrase.
  const bool made =
      run_openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                   "-subj", "/CN=Kelvo Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign"},
                  dir) &&
      run_openssl(
          {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=127.0.0.1"},
          dir) &&
      run_openssl({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                   "leaf.pem", "-days", "2", "-extfile", "leaf.ext"},
                  dir) &&
      run_openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days",
                   "2", "-subj", "/CN=127.0.0.1", "-addext", names},
                  dir);
  if (!made) return false;
  pki.ca = QSslCertificate(file_content(dir + "/ca.pem"));
  pki.signed_by_ca = {QSslCertificate(file_content(dir + "/leaf.pem")),
                      QSslKey(file_content(dir + "/leaf.key"), QSsl::Rsa)};
  pki.self_signed = {QSslCertificate(file_content(dir + "/self.pem")),
                     QSslKey(file_content(dir + "/self.key"), QSsl::Rsa)};
  return !pki.ca.isNull() && !pki.signed_by_ca.key.isNull() && !pki.self_signed.key.isNull();
}

// Appends to a copy of the current list, so the authorities already there stay trusted, then
// installs the copy as the process default.
void trust(const QSslCertificate& ca) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  auto authorities = configuration.caCertificates();
  authorities.append(ca);
  configuration.setCaCertificates(authorities);
  QSslConfiguration::setDefaultConfiguration(configuration);
}

// The tag is the MD5 of the body, which is also what the downloads below pass as the expected tag.
http_answer hello(const received_request&) {
  http_answer a;
  a.body = "secure hello";
  a.headers = {{"Etag", md5_of(a.body)}};
  return a;
}

// Blocks until the callback has run. On a timeout it records a failure and still returns the
// outcome, so callers can read the pointer without a null check.
std::shared_ptr<http_outcome> get(http_writer& writer, const std::string& url) {
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, url, {}, "", record_into(outcome));
  EXPECT_TRUE(spin_until([&] { return outcome->call_count() > 0; }));
  return outcome;
}

TEST(http_tls, OnlyAServerWhoseCertificateChainsToATrustedAuthorityIsAccepted) {
  if (QStandardPaths::findExecutable("openssl").isEmpty()) GTEST_SKIP() << "the openssl command is missing";
  const QString dir = QString::fromStdString(net_scratch_dir());
  test_pki pki;
  ASSERT_TRUE(make_pki(dir, pki));

  // Both servers share one handler and differ only in identity, so a different result comes from
  // the certificate.
  loopback_http_server self_signed(hello, pki.self_signed);
  loopback_http_server signed_by_ca(hello, pki.signed_by_ca);
  http_writer writer(QCoreApplication::instance());
  http_reader reader(QCoreApplication::instance());

  auto refused = get(writer, self_signed.url("/x"));
  EXPECT_EQ(refused->status, 0);
  EXPECT_TRUE(refused->headers.empty());
  EXPECT_FALSE(refused->body.empty());

  // This certificate is properly signed, but its CA is not in the default configuration yet. The
  // zero request count shows that the connection ended before an HTTP request reached the handler.
  auto unknown_ca = get(writer, signed_by_ca.url("/x"));
  EXPECT_EQ(unknown_ca->status, 0);
  EXPECT_EQ(signed_by_ca.request_count(), 0u);

  const std::string local = dir.toStdString() + "/object.BIN";
  // The size 12 is the length of "secure hello" and the tag matches it, so the certificate is the
  // only thing wrong with this download.
  auto download_refused = std::make_shared<transfer_outcome>();
  auto t1 =
      reader.download(signed_by_ca.url("/x"), local, {}, 12, md5_of("secure hello"), record_transfer(download_refused));
  ASSERT_TRUE(spin_until([&] { return download_refused->call_count() > 0; }));
  EXPECT_EQ(download_refused->status, 0);
  EXPECT_EQ(read_file(local), "");

  // Uploads go through another stack; it refuses both as well.
  const std::string upload_source = dir.toStdString() + "/upload.bin";
  write_file(upload_source, "to be sent");
  for (loopback_http_server* server : {&self_signed, &signed_by_ca}) {
    auto upload_refused = std::make_shared<transfer_outcome>();
    auto t = writer.upload(http_method::put, server->url("/c/up.bin"), upload_source, {}, {}, {},
                           record_transfer(upload_refused));
    ASSERT_TRUE(spin_until([&] { return upload_refused->call_count() > 0; }));
    EXPECT_EQ(upload_refused->status, 0);
    // The count is 10, the length of "to be sent", although the upload was refused. It is
    // therefore no sign that bytes arrived; the request counts after the loop show that.
    EXPECT_EQ(upload_refused->count, 10);
  }
  EXPECT_EQ(self_signed.request_count(), 0u);
  EXPECT_EQ(signed_by_ca.request_count(), 0u);

  // Must come after the refusals above, which depend on the CA being unknown.
  trust(pki.ca);
  // Fresh managers: a manager keeps the TLS settings of the connections it
  // has made to a host.
  http_writer trusting_writer(QCoreApplication::instance());
  http_reader trusting_reader(QCoreApplication::instance());

  auto accepted = get(trusting_writer, signed_by_ca.url("/x"));
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->body, "secure hello");
  // The count of 1 also confirms that none of the earlier attempts reached this server.
  EXPECT_EQ(signed_by_ca.request_count(), 1u);

  auto downloaded = std::make_shared<transfer_outcome>();
  // Uses the same local path as the refused download. That left no content behind, so this one
  // starts from the first byte and ends with 200, not 206.
  auto t2 = trusting_reader.download(signed_by_ca.url("/x"), local, {}, 12, md5_of("secure hello"),
                                     record_transfer(downloaded));
  ASSERT_TRUE(spin_until([&] { return downloaded->call_count() > 0; }));
  EXPECT_EQ(downloaded->status, 200);
  EXPECT_EQ(read_file(local), "secure hello");

  // Trusting a CA does not make a self-signed certificate acceptable.
  auto still_refused = get(trusting_writer, self_signed.url("/x"));
  EXPECT_EQ(still_refused->status, 0);
  EXPECT_EQ(self_signed.request_count(), 0u);
}

}  // namespace
}  // namespace ov::test
