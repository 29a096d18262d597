/*
 * Stores the list of recent calls as one JSON file and reads it back under strict checks. Saving
 * runs through encode to writePrivateFile, loading through readFile and decode to decodeEntry. A
 * single bad entry makes the whole file unusable; keepAside then renames it, so its content
 * survives the next save. The helpers report a failure as a missing value plus a text in `error`,
 * and the public methods turn that text into a log line.
 */
#include "domain/anruflisteneintrag.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"
#include "platform/app_paths.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace kavoro {

namespace {

// Serves both directions, artText and artAusText. The words are part of the file format: changing
// one makes lists that contain it unreadable. A new Art needs a row here, or it is written as an
// empty text that reading refuses.
constexpr std::array<std::pair<Anruflisteneintrag::Art, const char *>, 4> kArten{{
    {Anruflisteneintrag::Art::Eingehend, "eingehend"},
    {Anruflisteneintrag::Art::Ausgehend, "ausgehend"},
    {Anruflisteneintrag::Art::Verpasst, "verpasst"},
    {Anruflisteneintrag::Art::Abgewiesen, "abgewiesen"},
}};

void logLine(const LogSink &log, const QString &line)
{
    // The sink may be empty, as it is by default; the line is then dropped.
    if (log) log(QStringLiteral("Anrufliste: ") + line);
}

QByteArray jsonString(const QString &text)
{
    // Qt's own escaping; the surrounding array brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text a the array is ["a"], five bytes long; three bytes from index 1 leave "a" with
    // its quotes.
    return array.mid(1, array.size() - 2);
}

// Internet date and time in UTC with whole seconds, as in 2025-01-31T09:15:00Z.
std::optional<QByteArray> encodeDate(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    // Checked after the conversion, because the UTC year is the one written: 9999-12-31 23:30 at
    // -01:00 falls into the year 10000 and is refused. decodeDate accepts exactly four digits.
    if (!utc.isValid() || utc.date().year() < 1 || utc.date().year() > 9999) return std::nullopt;
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1();
}

// Strict: QDateTime's ISO parser also takes dates without time or zone, which the
// file format does not allow.
std::optional<QDateTime> decodeDate(const QString &text)
{
    // \A and \z are used because $ would also match before a trailing line break. Group 7 is set
    // for "Z", groups 8 to 10 for a numeric offset.
    static const QRegularExpression form(QStringLiteral(
        "\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))\\z"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    // The pattern checks digits only, so values such as February 30 or hour 24 are caught here.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    QDateTime time(date, QTime(hour, minute, second), Qt::UTC);
    if (m.captured(7).isEmpty()) {
        const int offHours = m.captured(9).toInt(), offMinutes = m.captured(10).toInt();
        if (offHours > 23 || offMinutes > 59) return std::nullopt;
        const int offset = (offHours * 3600 + offMinutes * 60) * (m.captured(8) == u'-' ? -1 : 1);
        // Local time minus offset gives UTC: 10:15:00+01:00 has an offset of 3600 seconds and
        // becomes 09:15:00.
        time = time.addSecs(-offset);
    }
    return time;
}

std::optional<QUuid> decodeUuid(const QString &text)
{
    // QUuid::fromString would also take braces and trailing text.
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<QByteArray> encode(const QList<Anruflisteneintrag> &liste, QString *error)
{
    QByteArray out = "[";
    // Counted from the front, so with the newest entry first it is the oldest ones that are left
    // out.
    const qsizetype count = std::min(liste.size(), Anruflisteneintrag::maxEintraege);
    for (qsizetype i = 0; i < count; ++i) {
        const Anruflisteneintrag &e = liste.at(i);
        const auto zeitpunkt = encodeDate(e.zeitpunkt);
        // One entry without a writable time fails the whole list, so nothing is written and the
        // stored file stays as it is.
        if (!zeitpunkt) {
            *error = QStringLiteral("ungueltiger Zeitpunkt in Eintrag %1").arg(i + 1);
            return std::nullopt;
        }
        if (i > 0) out += ',';
        // Keys in the order of the record, as the file has always been written.
        out += "{\"id\":" + jsonString(e.id.toString(QUuid::WithoutBraces).toUpper());
        out += ",\"art\":" + jsonString(Anruflisteneintrag::artText(e.art));
        out += ",\"nummer\":" + jsonString(e.nummer);
        // Without a name the key is left out, which decodeEntry reads back as no name.
        if (e.name) out += ",\"name\":" + jsonString(*e.name);
        // Put between quotes directly: encodeDate yields only digits, "-", ":", "T" and "Z", none
        // of which needs escaping.
        out += ",\"zeitpunkt\":\"" + *zeitpunkt + '"';
        out += ",\"dauer\":" + QByteArray::number(e.dauer) + '}';
    }
    return out + ']';
}

std::optional<Anruflisteneintrag> decodeEntry(const QJsonValue &value, QString *error)
{
    auto fail = [error](const char *what) -> std::optional<Anruflisteneintrag> {
        *error = QString::fromLatin1(what);
        return std::nullopt;
    };
    if (!value.isObject()) return fail("kein Objekt");
    const QJsonObject o = value.toObject();

    Anruflisteneintrag e;
    const auto id = decodeUuid(o.value(QLatin1String("id")).toString());
    if (!o.value(QLatin1String("id")).isString() || !id) return fail("\"id\" fehlt oder ungueltig");
    e.id = *id;

    const auto art = Anruflisteneintrag::artAusText(o.value(QLatin1String("art")).toString());
    if (!o.value(QLatin1String("art")).isString() || !art) return fail("\"art\" fehlt oder unbekannt");
    e.art = *art;

    const QJsonValue nummer = o.value(QLatin1String("nummer"));
    if (!nummer.isString()) return fail("\"nummer\" fehlt");
    // Older lists kept the number URI-escaped ("%235" for "#5"): read, it is the number again.
    e.nummer = rufnummerAusUserPart(nummer.toString());

    // A missing key and null both mean no name; a value of another type makes the entry invalid.
    const QJsonValue name = o.value(QLatin1String("name"));
    if (name.isString())
        e.name = bereinigterText(name.toString());
    else if (!name.isUndefined() && !name.isNull())
        return fail("\"name\" ist kein Text");

    const QJsonValue zeitpunktValue = o.value(QLatin1String("zeitpunkt"));
    const auto zeitpunkt = decodeDate(zeitpunktValue.toString());
    if (!zeitpunktValue.isString() || !zeitpunkt) return fail("\"zeitpunkt\" fehlt oder ungueltig");
    e.zeitpunkt = *zeitpunkt;

    // With the two defaults 12.5 yields 0 and 1 and is refused, while 12 yields 12 both times.
    const QJsonValue dauer = o.value(QLatin1String("dauer"));
    // toInteger gives its default for fractions and out-of-range values; two defaults tell them apart.
    if (!dauer.isDouble() || dauer.toInteger(0) != dauer.toInteger(1))
        return fail("\"dauer\" fehlt oder keine ganze Zahl");
    e.dauer = dauer.toInteger();
    return e;
}

std::optional<QList<Anruflisteneintrag>> decode(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("kein JSON: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isArray()) {
        *error = QStringLiteral("keine Liste");
        return std::nullopt;
    }
    const QJsonArray array = doc.array();
    QList<Anruflisteneintrag> liste;
    liste.reserve(array.size());
    // A list longer than maxEintraege is read in full; the limit applies when writing.
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString why;
        const auto entry = decodeEntry(array.at(i), &why);
        if (!entry) {
            *error = QStringLiteral("Eintrag %1: %2").arg(i + 1).arg(why);
            return std::nullopt;
        }
        liste.append(*entry);
    }
    return liste;
}

// Reads and decodes the file; no value with `error` set when it exists but is unusable.
std::optional<QList<Anruflisteneintrag>> readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even after an error, so without this check a partly read
    // file would be taken for the whole one.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return decode(bytes, error);
}

bool fileExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows symbolic links and is false for one whose target is missing. The second
    // test counts such a link as occupying the path.
    return info.exists() || info.isSymLink();
}

// Renames an unusable list file so that a new list never replaces it; true when the
// path is free afterwards.
bool keepAside(const QString &path, const QString &reason, const LogSink &log)
{
    // The stamp has whole seconds, so a second file kept aside within the same second gets "-2"
    // appended, the next one "-3".
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".defekt-") + stamp;
    for (int n = 2; fileExists(target); ++n)
        target = path + QStringLiteral(".defekt-") + stamp + u'-' + QString::number(n);
    if (!QDir().rename(path, target)) {
        logLine(log, QStringLiteral("Datei nicht lesbar (") + reason + QStringLiteral("), Sichern als ") +
                         QFileInfo(target).fileName() + QStringLiteral(" fehlgeschlagen"));
        return false;
    }
    logLine(log, QStringLiteral("Datei nicht lesbar (") + reason + QStringLiteral("), gesichert als ") +
                     QFileInfo(target).fileName());
    return true;
}

} // namespace

QString Anruflisteneintrag::anzeige() const
{
    if (name && !name->isEmpty()) return *name;
    const auto normalised = normalisiereRufnummer(nummer, QStringLiteral("49"));
    // A number that cannot be normalised is shown as stored.
    if (!normalised || normalised->isEmpty()) return nummer;
    // "+4930123" is shown as "+49 30123"; a bare "+49" has nothing to set apart and stays as it
    // is.
    if (normalised->startsWith(QLatin1String("+49")) && normalised->size() > 3)
        return QStringLiteral("+49 ") + normalised->mid(3);
    return *normalised;
}

QString Anruflisteneintrag::artText(Art art)
{
    for (const auto &[a, text] : kArten)
        if (a == art) return QString::fromLatin1(text);
    return {};
}

std::optional<Anruflisteneintrag::Art> Anruflisteneintrag::artAusText(const QString &text)
{
    for (const auto &[a, t] : kArten)
        if (text == QLatin1String(t)) return a;
    return std::nullopt;
}

QString Anruflisteneintrag::speicherort()
{
    return appDataDir() + QStringLiteral("/anrufliste.json");
}

void Anruflisteneintrag::speichern(const QList<Anruflisteneintrag> &liste, const LogSink &log)
{
    const QString path = speicherort();
    // The existing file is decoded before each save. If it reads well it may be replaced; if not,
    // keepAside must move it away first, and when that fails the save is given up.
    if (fileExists(path)) {
        QString reason;
        if (!readFile(path, &reason) && !keepAside(path, reason, log)) {
            logLine(log, QStringLiteral("nicht gespeichert, die vorhandene Datei bleibt erhalten"));
            return;
        }
    }
    QString error;
    const auto bytes = encode(liste, &error);
    // If encoding failed, nothing is written. Either step leaves its reason in `error`, so one log
    // line covers both.
    if (!bytes || !writePrivateFile(path, *bytes, &error))
        logLine(log, QStringLiteral("Speichern fehlgeschlagen (") + error + u')');
}

QList<Anruflisteneintrag> Anruflisteneintrag::laden(const LogSink &log)
{
    const QString path = speicherort();
    if (!fileExists(path)) return {};
    QString reason;
    if (auto liste = readFile(path, &reason)) return *liste;
    // The result can be ignored: if the renaming fails, the file stays in place and speichern
    // tries again before it writes.
    keepAside(path, reason, log);
    return {};
}

void Anruflisteneintrag::dateiLoeschen()
{
    QFile::remove(speicherort());
}

} // namespace kavoro
