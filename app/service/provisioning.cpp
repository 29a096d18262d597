/*
 * Turns the JSON answers of the provisioning calls into records, all or nothing. A fromJson reads
 * its members through one JsonFields and looks at ok() before it returns, so a half-filled record
 * does not get out. Nested records and lists go through three helper templates that call the
 * nested type's own fromJson, which carries a fault deep inside up to the outermost record. On top
 * of the decoding, sipSettings() turns the received access into settings for the SIP engine, and
 * rufnummernAngebot() reduces a status to what the caller-ID choice needs.
 */
#include "service/provisioning.h"

#include "service/json_fields.h"

namespace kavoro::SoftphoneProvisioning {

namespace {

// A nested record that must be there.
template <class T> std::optional<T> required(JsonFields &fields, const QString &key)
{
    // A missing member is recorded in `fields`, but a child that is there and does not decode
    // leaves `fields` ok. The empty result is then the only sign, so callers test both.
    const QJsonObject object = fields.child(key);
    if (!fields.ok()) return std::nullopt;
    return T::fromJson(object);
}

// A nested record that may be missing or null; `failed` is set when it is there but does not decode.
template <class T> std::optional<T> optionalRecord(JsonFields &fields, const QString &key, bool &failed)
{
    if (!fields.ok()) return std::nullopt;
    // Looks at the raw object, because missing and broken must stay apart: the first is allowed,
    // the second voids the outer record. `failed` is set but not reset here, so one flag serves
    // several calls.
    const QJsonValue value = fields.object().value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    std::optional<T> decoded = T::fromJson(value);
    if (!decoded) failed = true;
    return decoded;
}

// One element that does not decode voids the whole list, while an empty array gives an empty list
// and not nothing.
template <class T> std::optional<QList<T>> requiredList(JsonFields &fields, const QString &key)
{
    const QJsonArray array = fields.list(key);
    if (!fields.ok()) return std::nullopt;
    return decodeList<T>(QJsonValue(array), JsonDecoder<T>(&T::fromJson));
}

} // namespace

QString Nebenstelle::bezeichnung() const
{
    // An `anzeigename` of "" with the number "12" gives "Nebenstelle 12".
    if (anzeigename && !anzeigename->isEmpty()) return *anzeigename;
    return QStringLiteral("Nebenstelle ") + nebenstelle;
}

std::optional<Nebenstelle> Nebenstelle::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    Nebenstelle n;
    n.id = f.text(QStringLiteral("id"));
    n.nebenstelle = f.text(QStringLiteral("nebenstelle"));
    n.anzeigename = f.optionalText(QStringLiteral("anzeigename"));
    n.rufnummer = f.optionalText(QStringLiteral("rufnummer"));
    n.mobilFlat = f.flag(QStringLiteral("mobil_flat"));
    n.status = f.text(QStringLiteral("status"));
    n.gesperrtAm = f.optionalDate(QStringLiteral("gesperrt_am"));
    n.zugangRotiertAm = f.optionalDate(QStringLiteral("zugang_rotiert_am"));
    n.sipBenutzer = f.text(QStringLiteral("sip_benutzer"));
    n.sipDomain = f.text(QStringLiteral("sip_domain"));
    if (!f.ok()) return std::nullopt;
    return n;
}

std::optional<Geraet> Geraet::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    Geraet g;
    g.id = f.text(QStringLiteral("id"));
    g.geraeteId = f.text(QStringLiteral("geraete_id"));
    g.plattform = f.text(QStringLiteral("plattform"));
    g.geraeteName = f.optionalText(QStringLiteral("geraete_name"));
    g.appVersion = f.optionalText(QStringLiteral("app_version"));
    g.pushRegistriert = f.flag(QStringLiteral("push_registriert"));
    g.zuletztProvisioniertAm = f.optionalDate(QStringLiteral("zuletzt_provisioniert_am"));
    g.status = f.text(QStringLiteral("status"));
    if (!f.ok()) return std::nullopt;
    return g;
}

ZelvanoResult<SipSettings> SipZugang::sipSettings() const
{
    // Only the comparison is lower-cased: "TLS" is accepted, and an unknown "Sctp" appears in the
    // error just as received. An empty text is not absent and does not get the default.
    const QString received = transport.value_or(QStringLiteral("tls"));
    const std::optional<SipTransport> chosen = sipTransportFromText(received.toLower());
    if (!chosen) return ZelvanoError::network(QStringLiteral("unbekannter SIP-Transport ") + received);

    // The proxy stays empty when the domain alone is enough. With domain "d": server "d" and no
    // port gives no proxy, "d" with port 5070 gives "d:5070", and "p" without a port gives "p". A
    // port without a server is ignored.
    QString proxy;
    const QString host = server.value_or(QString());
    if (host.isEmpty())
        proxy.clear();
    else if (port)
        proxy = host + QLatin1Char(':') + QString::number(*port);
    else if (host != domain)
        proxy = host;

    SipSettings settings;
    settings.domain = domain;
    settings.proxy = proxy;
    settings.user = username;
    settings.password = password;
    settings.transport = *chosen;
    settings.source = SipSettingsSource::Zelvano;
    return settings;
}

std::optional<SipZugang> SipZugang::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    SipZugang s;
    s.username = f.text(QStringLiteral("username"));
    s.password = f.text(QStringLiteral("password"));
    s.domain = f.text(QStringLiteral("domain"));
    s.server = f.optionalText(QStringLiteral("server"));
    s.port = f.optionalInteger(QStringLiteral("port"));
    s.transport = f.optionalText(QStringLiteral("transport"));
    if (!f.ok()) return std::nullopt;
    return s;
}

std::optional<Registrierung> Registrierung::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    const std::optional<Nebenstelle> nebenstelle = required<Nebenstelle>(f, QStringLiteral("nebenstelle"));
    const std::optional<Geraet> geraet = required<Geraet>(f, QStringLiteral("geraet"));
    const std::optional<SipZugang> sip = required<SipZugang>(f, QStringLiteral("sip"));
    const bool beta = f.flag(QStringLiteral("beta"));
    // ok() alone would miss a nested record that is present but broken, and the dereferences below
    // need all three.
    if (!f.ok() || !nebenstelle || !geraet || !sip) return std::nullopt;
    // Filled by position, so the order must follow the struct's members.
    return Registrierung{*nebenstelle, *geraet, *sip, beta};
}

std::optional<Konto> Konto::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    Konto k;
    k.modulAktiv = f.flag(QStringLiteral("modul_aktiv"));
    k.beta = f.flag(QStringLiteral("beta"));
    k.tarifModell = f.optionalText(QStringLiteral("tarif_modell"));
    k.mobilFlatStandard = f.flag(QStringLiteral("mobil_flat_standard"));
    // An absent limit stays absent instead of turning into 0. The device limit read next must be
    // there.
    k.maxNebenstellen = f.optionalInteger(QStringLiteral("max_nebenstellen"));
    k.maxGeraeteJeNebenstelle = f.integer(QStringLiteral("max_geraete_je_nebenstelle"));
    if (!f.ok()) return std::nullopt;
    return k;
}

std::optional<AusgehendeRufnummerEintrag> AusgehendeRufnummerEintrag::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    AusgehendeRufnummerEintrag e;
    e.phoneNumberId = f.text(QStringLiteral("phone_number_id"));
    e.rufnummer = f.text(QStringLiteral("rufnummer"));
    e.standard = f.flag(QStringLiteral("standard"));
    if (!f.ok()) return std::nullopt;
    return e;
}

// Goes by the flag of the entries alone; `standardPhoneNumberId` is not consulted.
std::optional<AusgehendeRufnummerEintrag> AusgehendeRufnummern::standardEintrag() const
{
    for (const AusgehendeRufnummerEintrag &eintrag : auswahl)
        if (eintrag.standard) return eintrag;
    return std::nullopt;
}

std::optional<AusgehendeRufnummern> AusgehendeRufnummern::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    AusgehendeRufnummern a;
    a.clirErlaubt = f.flag(QStringLiteral("clir_erlaubt"));
    a.standardPhoneNumberId = f.optionalText(QStringLiteral("standard_phone_number_id"));
    const std::optional<QList<AusgehendeRufnummerEintrag>> auswahl =
        requiredList<AusgehendeRufnummerEintrag>(f, QStringLiteral("auswahl"));
    a.nachStandort = f.optionalFlag(QStringLiteral("nach_standort"));
    // An empty `auswahl` passes, a missing one does not.
    if (!f.ok() || !auswahl) return std::nullopt;
    a.auswahl = *auswahl;
    return a;
}

std::optional<Status> Status::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    bool failed = false;
    const std::optional<Konto> konto = required<Konto>(f, QStringLiteral("konto"));
    const bool darfVerwalten = f.flag(QStringLiteral("darf_verwalten"));
    std::optional<Nebenstelle> nebenstelle = optionalRecord<Nebenstelle>(f, QStringLiteral("nebenstelle"), failed);
    const std::optional<QList<Geraet>> geraete = requiredList<Geraet>(f, QStringLiteral("geraete"));
    std::optional<AusgehendeRufnummern> ausgehend =
        optionalRecord<AusgehendeRufnummern>(f, QStringLiteral("ausgehende_rufnummern"), failed);
    // A status without an extension is valid, one with a broken extension is not. Without `failed`
    // the second would look like the first, and the account would seem to have no extension.
    if (!f.ok() || failed || !konto || !geraete) return std::nullopt;
    return Status{*konto, darfVerwalten, std::move(nebenstelle), *geraete, std::move(ausgehend)};
}

std::optional<Widerruf> Widerruf::fromJson(const QJsonValue &value)
{
    JsonFields f(value);
    Widerruf w;
    w.widerrufen = f.integer(QStringLiteral("widerrufen"));
    w.rotiert = f.flag(QStringLiteral("rotiert"));
    if (!f.ok()) return std::nullopt;
    return w;
}

std::optional<AusgehendeRufnummernAngebot> rufnummernAngebot(const std::optional<Status> &status)
{
    if (!status || !status->ausgehendeRufnummern) return std::nullopt;
    const AusgehendeRufnummern &record = *status->ausgehendeRufnummern;
    AusgehendeRufnummernAngebot angebot;
    angebot.clirErlaubt = record.clirErlaubt;
    angebot.nachStandort = record.nachStandort;
    // Keeps the received order. An empty `auswahl` yields an offer without numbers, which differs
    // from no offer at all.
    for (const AusgehendeRufnummerEintrag &eintrag : record.auswahl)
        angebot.auswahl.append({eintrag.phoneNumberId, eintrag.rufnummer, eintrag.standard});
    return angebot;
}

} // namespace kavoro::SoftphoneProvisioning
