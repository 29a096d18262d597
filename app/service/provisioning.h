#pragma once

// The service's answers to this device's provisioning calls ("softphone-provision" with the
// actions "geraet_registrieren" and "status", "softphone-device-revoke"). Each record decodes
// strictly and as a whole: member names exactly as listed, required members present, not null
// and of their JSON type, optional members missing or null meaning absent, unknown members
// ignored, nothing filled in or trimmed. Any problem means no record at all.

#include "domain/ausgehende_rufnummer.h"
#include "engine/sip_settings.h"
#include "service/zelvano_error.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kavoro::SoftphoneProvisioning {

// The user's extension.
struct Nebenstelle {
    QString id;          // used for presence and substitution
    QString nebenstelle; // the extension number as shown
    std::optional<QString> anzeigename;
    std::optional<QString> rufnummer;
    bool mobilFlat = false;
    QString status;
    std::optional<QDateTime> gesperrtAm;
    std::optional<QDateTime> zugangRotiertAm;
    QString sipBenutzer;
    QString sipDomain;

    // The display name: `anzeigename` when present and not empty (blanks count), else
    // "Nebenstelle " and the number.
    QString bezeichnung() const;

    bool operator==(const Nebenstelle &) const = default;
    static std::optional<Nebenstelle> fromJson(const QJsonValue &value);
};

// One device registered for the extension; identified by `id`.
struct Geraet {
    QString id;
    QString geraeteId;
    QString plattform;
    std::optional<QString> geraeteName;
    std::optional<QString> appVersion;
    bool pushRegistriert = false;
    std::optional<QDateTime> zuletztProvisioniertAm;
    QString status;

    bool operator==(const Geraet &) const = default;
    static std::optional<Geraet> fromJson(const QJsonValue &value);
};

// This device's SIP access, as handed out by the registration.
struct SipZugang {
    QString username;
    QString password;
    QString domain;
    std::optional<QString> server;
    std::optional<qint64> port;
    std::optional<QString> transport;

    // The SIP settings (source: the service). Fails with network("unbekannter SIP-Transport "
    // + transport as received) when the transport, lower-cased, is not udp, tcp or tls
    // (absent means tls). Empty texts pass through unchanged.
    ZelvanoResult<SipSettings> sipSettings() const;

    static std::optional<SipZugang> fromJson(const QJsonValue &value);
};

// The answer to the device registration.
struct Registrierung {
    Nebenstelle nebenstelle;
    Geraet geraet;
    SipZugang sip;
    bool beta = false;

    static std::optional<Registrierung> fromJson(const QJsonValue &value);
};

// The user's account at the service.
struct Konto {
    bool modulAktiv = false; // the softphone is enabled for the account
    bool beta = false;
    std::optional<QString> tarifModell;
    bool mobilFlatStandard = false;
    std::optional<qint64> maxNebenstellen;
    qint64 maxGeraeteJeNebenstelle = 0;

    bool operator==(const Konto &) const = default;
    static std::optional<Konto> fromJson(const QJsonValue &value);
};

struct AusgehendeRufnummerEintrag {
    QString phoneNumberId;
    QString rufnummer;
    bool standard = false;

    bool operator==(const AusgehendeRufnummerEintrag &) const = default;
    static std::optional<AusgehendeRufnummerEintrag> fromJson(const QJsonValue &value);
};

// The outgoing caller IDs the user may choose.
struct AusgehendeRufnummern {
    bool clirErlaubt = false;
    std::optional<QString> standardPhoneNumberId;
    QList<AusgehendeRufnummerEintrag> auswahl;
    std::optional<bool> nachStandort;

    // The first entry of `auswahl` marked standard, in the order received.
    std::optional<AusgehendeRufnummerEintrag> standardEintrag() const;

    bool operator==(const AusgehendeRufnummern &) const = default;
    static std::optional<AusgehendeRufnummern> fromJson(const QJsonValue &value);
};

// The answer to the status request.
struct Status {
    Konto konto;
    bool darfVerwalten = false;
    std::optional<Nebenstelle> nebenstelle;
    QList<Geraet> geraete;
    std::optional<AusgehendeRufnummern> ausgehendeRufnummern;

    bool operator==(const Status &) const = default;
    static std::optional<Status> fromJson(const QJsonValue &value);
};

// The caller IDs the status offers for outgoing calls, in the form the caller-ID choice takes;
// nothing without a status or without its record (then only the standard number is offered).
std::optional<AusgehendeRufnummernAngebot> rufnummernAngebot(const std::optional<Status> &status);

// The answer to the device revocation; only its decoding matters.
struct Widerruf {
    qint64 widerrufen = 0;
    bool rotiert = false;

    static std::optional<Widerruf> fromJson(const QJsonValue &value);
};

} // namespace kavoro::SoftphoneProvisioning
