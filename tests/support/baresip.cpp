#include "baresip.h"

#include "ksip_events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QThread>
#include <QUdpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace testsupport {

namespace {

// baresip writes each control message with Nagle's algorithm on: a second message
// (the next event) waits until the first is acknowledged, and a delayed ACK on this
// side holds it for up to 40 ms. Acknowledging at once keeps events on time; Linux
// clears the flag by itself, so it is set again before every wait.
void acknowledgeAtOnce(QTcpSocket &socket)
{
    const int fd = int(socket.socketDescriptor());
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

} // namespace

int freePortRange(int count)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + 2 * static_cast<int>(QRandomGenerator::global()->bounded(20000));
        bool free = true;
        for (int port = base; port < base + count && free; ++port) {
            QUdpSocket probe;
            free = probe.bind(QHostAddress::LocalHost, static_cast<quint16>(port));
        }
        if (free) return base;
    }
    return 0;
}

Baresip::~Baresip()
{
    control_.abort();
    stop();
}

QString Baresip::directUri() const
{
    return QString("sip:%1@127.0.0.1:%2").arg(user_).arg(sipPort_);
}

bool Baresip::start(const Options &o)
{
    // Ports are probed, not reserved: a peer started at the same moment by another test
    // can take one of them. Such a start fails; try again on new ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(o)) return true;
        stop();
        control_.abort();
    }
    return false;
}

bool Baresip::startOnce(const Options &o)
{
    const QString dir = workDir();
    QDir(dir).mkpath("rec");
    user_ = o.user;
    sipPort_ = freePort(true);
    const int ctrlPort = freePort();
    const int rtpBase = freePortRange(20);
    if (sipPort_ <= 0 || ctrlPort <= 0 || rtpBase <= 0) return false;

    // The microphone: an 8 kHz mono tone, long enough for any test.
    const QString mic = dir + "/mic.wav";
    if (!o.endlessTone &&
        runProgram("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", mic, "synth", QString::number(o.toneSeconds),
                           "sine", QString::number(o.toneHz), "vol", "0.5"}) != 0)
        return false;

    QString config;
    config += "poll_method\t\tepoll\n";
    config += QString("sip_listen\t\t127.0.0.1:%1\n").arg(sipPort_);
    config += "net_interface\t\t127.0.0.1\n";
    config += "call_local_timeout\t120\ncall_max_calls\t\t4\n";
    // A speaker nobody reads: paced, unlike the ALSA null device which spins a core.
    if (o.alsaDevice.isEmpty())
        config += "audio_player\t\taubridge,spk_" + o.user + "\n";
    else
        config += "audio_player\t\talsa," + o.alsaDevice + "\n";
    config += "audio_alert\t\taubridge,alert_" + o.user + "\n";
    if (!o.alsaDevice.isEmpty()) {
        config += "audio_source\t\talsa," + o.alsaDevice + "\n";
        config += "ausrc_srate\t\t8000\nauplay_srate\t\t8000\nausrc_channels\t\t1\nauplay_channels\t\t1\n";
    } else if (o.endlessTone) {
        // The sine source works at 48 kHz stereo only; the call's codec gets it resampled.
        config += QString("audio_source\t\tausine,%1\n").arg(o.toneHz);
        config += "ausrc_srate\t\t48000\nauplay_srate\t\t8000\nausrc_channels\t\t2\nauplay_channels\t\t1\n";
    } else {
        config += "audio_source\t\taufile," + mic + "\n";
        config += "ausrc_srate\t\t8000\nauplay_srate\t\t8000\nausrc_channels\t\t1\nauplay_channels\t\t1\n";
    }
    config += "audio_buffer\t\t20-160\n";
    config += QString("rtp_ports\t\t%1-%2\n").arg(rtpBase).arg(rtpBase + 19);
    config += "rtp_timeout\t\t0\njitter_buffer_delay\t5-10\n";
    config += "module_path\t\t/usr/lib/baresip/modules\n";
    QStringList modules{"g711.so", "g722.so", "aubridge.so", "aufile.so", "sndfile.so", "ctrl_tcp.so"};
    if (!o.recordStreams) modules.removeAll("sndfile.so");
    if (o.endlessTone) modules.append("ausine.so");
    if (!o.alsaDevice.isEmpty()) modules.append("alsa.so");
    for (const QString &m : std::as_const(modules)) config += QString("module\t\t\t%1\n").arg(m);
    config += "module_tmp\t\tuuid.so\nmodule_tmp\t\taccount.so\nmodule_app\t\tmenu.so\n";
    config += QString("ctrl_tcp_listen\t\t127.0.0.1:%1\n").arg(ctrlPort);
    config += "snd_path\t\t" + dir + "/rec\n";

    QString account;
    const QString answer = o.autoAnswer ? "auto" : "manual";
    if (o.registrar.isEmpty()) {
        account = QString("<sip:%1@127.0.0.1:%2;transport=%3>;regint=0;answermode=%4;audio_codecs=%5\n")
                      .arg(o.user)
                      .arg(sipPort_)
                      .arg(o.transport, answer, o.codecs);
    } else {
        // baresip resolves host names through DNS only: the registrar's address goes in
        // as the outbound proxy, the AOR keeps the domain's name.
        const QString host = o.registrar.section(':', 0, 0);
        const QString port = o.registrar.section(':', 1, 1);
        account = QString("<sip:%1@%2;transport=%3>;auth_pass=%4;outbound=\"sip:127.0.0.1:%5;transport=%3\";"
                          "answermode=%6;regint=600;audio_codecs=%7\n")
                      .arg(o.user, o.registrar, o.transport, o.password, port, answer, o.codecs);
        Q_UNUSED(host);
    }
    if (!o.mediaEnc.isEmpty()) {
        config += "module\t\t\tsrtp.so\n";
        account.replace(QStringLiteral("\n"), QStringLiteral(";mediaenc=") + o.mediaEnc + u'\n');
    }
    QFile configFile(dir + "/config");
    QFile accounts(dir + "/accounts");
    QFile contacts(dir + "/contacts");
    if (!configFile.open(QIODevice::WriteOnly) || !accounts.open(QIODevice::WriteOnly) ||
        !contacts.open(QIODevice::WriteOnly))
        return false;
    configFile.write(config.toUtf8());
    accounts.write(account.toUtf8());
    configFile.close();
    accounts.close();
    contacts.close();

    if (!startProcess("baresip", {"-f", dir})) return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        control_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(ctrlPort));
        if (control_.waitForConnected(500)) break;
        control_.abort();
        QThread::msleep(50);
    }
    if (control_.state() != QAbstractSocket::ConnectedState) return false;
    // Commands go out in one segment each, without waiting for an ACK.
    control_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (o.registrar.isEmpty()) return true;
    // The registration may finish before the control connection is up, so its event
    // can be missed: ask for the registration state instead.
    QDeadlineTimer registered(10000);
    while (!registered.hasExpired()) {
        QString info;
        // A working registration shows as "OK" (in colour) in the list of user agents.
        if (command("reginfo", {}, &info) && info.contains(QRegularExpression("[m ]OK "))) return true;
        QThread::msleep(100);
    }
    return false;
}

void Baresip::readControl()
{
    while (control_.bytesAvailable() > 0 || control_.waitForReadyRead(0)) {
        const QByteArray chunk = control_.readAll();
        if (chunk.isEmpty()) break;
        buffer_ += chunk;
    }
    for (;;) {
        const int colon = buffer_.indexOf(':');
        if (colon <= 0) return;
        bool ok = false;
        const int length = buffer_.left(colon).toInt(&ok);
        if (!ok) {
            buffer_.clear();
            return;
        }
        if (buffer_.size() < colon + 1 + length + 1) return;
        const QJsonObject message = QJsonDocument::fromJson(buffer_.mid(colon + 1, length)).object();
        buffer_.remove(0, colon + 1 + length + 1);
        if (message.value("response").toBool()) {
            responses_.append(message);
        } else if (message.value("event").toBool()) {
            events_.append(message);
            pending_.append(message);
        }
    }
}

bool Baresip::command(const QString &name, const QString &params, QString *data)
{
    const QString token = QString("t%1").arg(++tokenCounter_);
    const QJsonObject cmd{{"command", name}, {"params", params}, {"token", token}};
    const QByteArray body = QJsonDocument(cmd).toJson(QJsonDocument::Compact);
    control_.write(QByteArray::number(body.size()) + ":" + body + ",");
    control_.flush();
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        acknowledgeAtOnce(control_);
        control_.waitForReadyRead(50);
        readControl();
        for (int i = 0; i < responses_.size(); ++i) {
            if (responses_[i].value("token").toString() != token) continue;
            const QJsonObject response = responses_.takeAt(i);
            if (data) *data = response.value("data").toString();
            return response.value("ok").toBool();
        }
        QCoreApplication::processEvents();
    }
    return false;
}

QJsonObject Baresip::waitEvent(const QString &type, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readControl();
        for (int i = 0; i < pending_.size(); ++i)
            if (pending_[i].value("type").toString() == type) return pending_.takeAt(i);
        if (deadline.hasExpired()) return {};
        acknowledgeAtOnce(control_);
        control_.waitForReadyRead(20);
        QCoreApplication::processEvents();
    }
}

QList<QJsonObject> Baresip::events()
{
    readControl();
    return events_;
}

bool Baresip::sawEvent(const QString &type)
{
    for (const auto &e : events())
        if (e.value("type").toString() == type) return true;
    return false;
}

QString Baresip::newestDump(const QString &suffix) const
{
    QDir rec(recordingDir());
    const auto files = rec.entryInfoList({"*" + suffix}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

} // namespace testsupport
