#pragma once

// baresip as a second phone: its own config folder, a WAV tone as microphone, every
// received and sent stream dumped to WAV files, and control over ctrl_tcp (netstring
// framed JSON commands and events).

#include "process_peer.h"

#include <QJsonObject>
#include <QList>
#include <QTcpSocket>

namespace testsupport {

class Baresip : public ProcessPeer {
public:
    struct Options {
        QString user = "bob";
        QString password;  // with a registrar
        QString registrar; // "host:port"; empty: no registration, the AOR is its own address
        QString transport = "udp";
        int toneHz = 1000; // microphone tone
        // How long the tone lasts: the phone hangs up a call when its microphone file ends.
        int toneSeconds = 120;
        // A generated tone that never ends instead of the file: calls last until hung up.
        bool endlessTone = false;
        // Dump every stream to WAV files (see recordingDir()).
        bool recordStreams = true;
        bool autoAnswer = true;
        QString codecs = "PCMU,PCMA";
        // Media encryption of its account ("srtp": SDES when the other side offers or
        // accepts it, "srtp-mand": SDES only, offered as RTP/SAVP); empty: none.
        QString mediaEnc;
        // An ALSA device for both microphone and speaker instead of the tone and the unread
        // speaker, e.g. "pulse" (the sound server named by PULSE_SERVER in its environment).
        QString alsaDevice;
    };

    ~Baresip() override;

    bool start(const Options &options);
    int sipPort() const { return sipPort_; }
    // The phone's own address (reachable without a registrar).
    QString directUri() const;
    QString recordingDir() const { return workDir() + "/rec"; }

    // Sends one command and waits for its response; false when it failed.
    bool command(const QString &name, const QString &params = {}, QString *data = nullptr);
    // Waits for an event of that type (e.g. "CALL_ESTABLISHED") not taken by an earlier
    // wait; empty object on time-out.
    QJsonObject waitEvent(const QString &type, int timeoutMs = 10000);
    QList<QJsonObject> events();
    bool sawEvent(const QString &type);
    // The newest dump file whose name ends with `suffix` ("dec.wav": what it received,
    // "enc.wav": what it sent).
    QString newestDump(const QString &suffix) const;

private:
    bool startOnce(const Options &options);
    void readControl();

    QTcpSocket control_;
    QByteArray buffer_;
    QList<QJsonObject> events_;  // all, in order
    QList<QJsonObject> pending_; // not yet taken by waitEvent
    QString user_;
    QList<QJsonObject> responses_;
    int sipPort_ = 0;
    int tokenCounter_ = 0;
};

// A block of `count` consecutive UDP ports that were free a moment ago.
int freePortRange(int count);

} // namespace testsupport
