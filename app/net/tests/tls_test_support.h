#pragma once

#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>

// A certificate for 127.0.0.1 (valid from 2000 to 2100) and its key, made
// for the tests only: a test server presents it, and a client trusts it only
// while a test says so.
namespace vk::net::test {

inline QSslCertificate testCertificate() {
    return QSslCertificate(QByteArrayLiteral("-----BEGIN CERTIFICATE-----\n"
                                             "MIIBWzCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w\n"
                                             "LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM\n"
                                             "CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABGt5gak23odPapiY\n"
                                             "bgtZuUN4Rnw93x+Yu8jSA+qweDlWMciAMXwqw3luUpgn5HIjHQEz08HdUtBxCqRD\n"
                                             "VcgtW+yjQzBBMA8GA1UdEQQIMAaHBH8AAAEwDwYDVR0TAQH/BAUwAwEB/zAdBgNV\n"
                                             "HQ4EFgQUMogOdF3ak5RgE6bfKRsvad7iUGUwCgYIKoZIzj0EAwIDRwAwRAIgK31j\n"
                                             "s3uhUvCY8qrRHQKqlksfnBdDmqIUuPOiGY3O+EICIAIjzDRwMknsBT7pUn9WukIQ\n"
                                             "zGqzAP6a+9cxO5Hod5bJ\n"
                                             "-----END CERTIFICATE-----\n"),
                           QSsl::Pem);
}

// What a TLS server of the tests presents.
inline QSslConfiguration testServerTls() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(testCertificate());
    tls.setPrivateKey(QSslKey(QByteArrayLiteral("-----BEGIN PRIVATE KEY-----\n"
                                                "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgbwJuXk++gcxiy1HC\n"
                                                "+doTr+F6JJW7gYaDXBjc7njh77ChRANCAARreYGpNt6HT2qYmG4LWblDeEZ8Pd8f\n"
                                                "mLvI0gPqsHg5VjHIgDF8KsN5blKYJ+RyIx0BM9PB3VLQcQqkQ1XILVvs\n"
                                                "-----END PRIVATE KEY-----\n"),
                              QSsl::Ec, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

// While it lives, every TLS socket made (on any thread) trusts the test
// certificate; the configuration before it comes back after it.
class TrustTestCertificate {
public:
    TrustTestCertificate() : before_(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration trusting = before_;
        trusting.addCaCertificate(testCertificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustTestCertificate() { QSslConfiguration::setDefaultConfiguration(before_); }
    TrustTestCertificate(const TrustTestCertificate&) = delete;
    TrustTestCertificate& operator=(const TrustTestCertificate&) = delete;

private:
    QSslConfiguration before_;
};

}  // namespace vk::net::test
