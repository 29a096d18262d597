/*
 * Builds a self-signed CA and a server certificate signed by it in a temporary folder, all in the
 * constructor, which marks the object valid only after every openssl run has succeeded.
 */
#include "test_ca.h"

#include "process_peer.h"

#include <QDebug>
#include <QFile>

namespace testsupport {

TestCa::TestCa(const QString &host, const QString &caName)
{
    if (!dir_.isValid()) return;
    const QString d = dir_.path();
    // The signing step reads the server's names from this file, since openssl x509 does not take
    // extensions over from the request by default.
    QFile ext(d + "/ext.cnf");
    if (!ext.open(QIODevice::WriteOnly)) return;
    ext.write(QStringLiteral("subjectAltName=DNS:%1,IP:127.0.0.1\nextendedKeyUsage=serverAuth,clientAuth\n"
                             "basicConstraints=CA:FALSE\n")
                  .arg(host)
                  .toUtf8());
    ext.close();
    QByteArray out;
    // The order matters: the last step signs the second step's request with the first step's key.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=" + caName, "-keyout",
         d + "/ca.key", "-out", d + "/ca.pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host, "-keyout", d + "/server.key", "-out",
         d + "/server.csr"},
        {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial",
         "-days", "1", "-extfile", d + "/ext.cnf", "-out", d + "/server.pem"},
    };
    for (const auto &args : steps) {
        if (runProgram("openssl", args, &out) != 0) {
            qWarning() << "openssl failed:" << args.first() << out;
            return;
        }
    }
    valid_ = true;
}

QByteArray TestCa::caPem() const
{
    QFile f(caFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
