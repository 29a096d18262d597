/*
 * Keeps one extension's presence in step with the service. A load reads its row and a set calls a
 * remote function; both finish asynchronously and write through setters that emit signals only on
 * a real change. Each operation carries a serial, and a finish handler ignores an answer whose
 * serial is no longer the newest or whose operation has been called off. Load and set share one
 * busy flag, derived from two separate ones by updateLaedt(). A set displaces a running load,
 * while a load waits until nothing runs.
 */
#include "praesenz_manager.h"

#include "features/feature_text.h"
#include "service/json_fields.h"

#include <QJsonObject>

namespace kavoro {

namespace {

const QString kTable = QStringLiteral("softphone_praesenz");
const QString kFunction = QStringLiteral("softphone_praesenz_setzen");

} // namespace

// One row of "softphone_praesenz".
struct PraesenzManager::Zeile {
    QString status;
    std::optional<QDateTime> bis;
    std::optional<QString> grund;
    std::optional<QDateTime> gesetztAm;

    // Reads all four columns first and checks the collected outcome once, so a single unusable
    // field rejects the whole row instead of leaving a half-filled one.
    static std::optional<Zeile> decode(const QJsonValue &value)
    {
        JsonFields fields(value);
        Zeile zeile{fields.text(QStringLiteral("status")), fields.optionalDate(QStringLiteral("bis")),
                    fields.optionalText(QStringLiteral("grund")), fields.optionalDate(QStringLiteral("gesetzt_am"))};
        if (!fields.ok()) return std::nullopt;
        return zeile;
    }
};

// The answer of "softphone_praesenz_setzen".
struct PraesenzManager::Antwort {
    struct Payload {
        std::optional<QString> status;
        std::optional<QDateTime> bis;
        std::optional<QString> grund;
    };
    std::optional<Payload> praesenz;

    static std::optional<Antwort> decode(const QJsonValue &value)
    {
        JsonFields fields(value);
        if (!fields.ok()) return std::nullopt;
        const QJsonValue member = fields.object().value(QLatin1String("praesenz"));
        // An answer without a "praesenz" member, or with null there, still counts as success:
        // setFinished() then falls back to the requested status. A member that is present but
        // malformed makes the decode fail.
        if (member.isUndefined() || member.isNull()) return Antwort{};
        JsonFields payload(member);
        Payload p{payload.optionalText(QStringLiteral("status")), payload.optionalDate(QStringLiteral("bis")),
                  payload.optionalText(QStringLiteral("grund"))};
        if (!payload.ok()) return std::nullopt;
        return Antwort{p};
    }
};

PraesenzManager::PraesenzManager(ZelvanoSessionSource &account, Clock &clock, QObject *parent)
    : QObject(parent), account_(account), clock_(clock)
{
}

PraesenzManager::~PraesenzManager() = default;

void PraesenzManager::setNebenstelle(const std::optional<QString> &nebenstelleId)
{
    // The same id again neither clears what is shown nor starts another load.
    if (nebenstelleId == nebenstelleId_) return;
    nebenstelleId_ = nebenstelleId;
    setPraesenzWert(Praesenz::standard());
    setFehler(std::nullopt);
    setAktualisiertAm(std::nullopt);
    // What still runs belongs to the previous extension: its answer would only be dropped,
    // and waiting for it would hold back the new extension's load.
    abandonLoad();
    // Raising the serial makes the late answer of the old set fail the check in setFinished(),
    // which then answers false to its caller. Unlike a load, a set has no context of its own that
    // could be dropped.
    if (setzenLaeuft_) {
        setzenLaeuft_ = false;
        ++setzenSerial_;
    }
    // Must come before load(), which returns early while the busy flag is still up.
    updateLaedt();
    if (nebenstelleId_) load();
}

void PraesenzManager::load()
{
    if (!nebenstelleId_ || laedt_) return;
    ladeLaeuft_ = true;
    updateLaedt();
    const QString nebenstelleId = *nebenstelleId_;
    // Example: this load gets serial 4; if it is abandoned the counter goes to 5 and the next load
    // gets 6, so an answer carrying 4 or 5 matches nothing.
    const quint64 serial = ++ladeSerial_;
    ladeContext_ = makeRequestContext(this);
    const ZelvanoQueryItems items{
        {QStringLiteral("select"), QStringLiteral("status,bis,grund,gesetzt_am")},
        {QStringLiteral("nebenstelle_id"), QStringLiteral("eq.") + nebenstelleId},
        {QStringLiteral("limit"), QStringLiteral("1")},
    };
    authorisedSelect<Zeile>(account_, kTable, items, ladeContext_.get(), &Zeile::decode,
                            [this, serial, nebenstelleId](ZelvanoResult<QList<Zeile>> result) {
                                loadFinished(serial, nebenstelleId, std::move(result));
                            });
}

void PraesenzManager::loadFinished(quint64 serial, const QString &nebenstelleId, ZelvanoResult<QList<Zeile>> result)
{
    if (!ladeLaeuft_ || serial != ladeSerial_) return;
    ladeLaeuft_ = false;
    // Runs inside a callback this context serves, which is allowed because its deleter only
    // schedules the deletion.
    ladeContext_.reset();

    // A failed load leaves the presence and the time of the last success as they were; only the
    // error text changes.
    if (!result.ok()) {
        // A load that was called off (the screen went away) is no failure to show.
        if (!result.failure().isCancelled()) {
            setFehler(errorText(result.failure()));
            logLine(QStringLiteral("Praesenz: Laden fehlgeschlagen (") + *fehler_ + QLatin1Char(')'));
        }
        updateLaedt();
        return;
    }
    if (nebenstelleId_ != nebenstelleId) {
        updateLaedt();
        return;
    }
    // No row means the default presence. A row whose status text is unknown counts as available
    // but keeps its end, reason and set time.
    Praesenz neu = Praesenz::standard();
    if (!result.value().isEmpty()) {
        const Zeile &zeile = result.value().first();
        neu.status = praesenzStatusFromRawValue(zeile.status).value_or(PraesenzStatus::verfuegbar);
        neu.bis = zeile.bis;
        neu.grund = zeile.grund;
        neu.gesetztAm = zeile.gesetztAm;
    }
    setPraesenzWert(neu);
    setAktualisiertAm(clock_.now());
    setFehler(std::nullopt);
    updateLaedt();
}

void PraesenzManager::setPraesenz(PraesenzStatus status, const std::optional<QDateTime> &bis,
                                  const std::optional<QString> &grund, std::function<void(bool)> done)
{
    if (!nebenstelleId_ || setzenLaeuft_) {
        if (done) done(false);
        return;
    }
    // The change must not be lost to a read that started before it (the do-not-disturb
    // switch would otherwise only change locally); the set's answer carries the presence.
    abandonLoad();
    // Raised before updateLaedt(), so when a load has just been abandoned the busy flag stays true
    // throughout and no signal reports a short idle phase.
    setzenLaeuft_ = true;
    updateLaedt();
    const QString nebenstelleId = *nebenstelleId_;
    const quint64 serial = ++setzenSerial_;

    QJsonObject body{
        {QStringLiteral("_nebenstelle_id"), nebenstelleId},
        {QStringLiteral("_status"), rawValue(status)},
        {QStringLiteral("_quelle"), QStringLiteral("app")},
    };
    // An end time goes out only with a status other than available; for "verfuegbar" a given end
    // is left out.
    if (status != PraesenzStatus::verfuegbar && bis) body.insert(QStringLiteral("_bis"), isoSecondsUtc(*bis));
    // A reason of spaces only is treated like none, so the "_grund" key is absent rather than
    // empty. Trimming comes first, so surrounding spaces do not use up the limit of 200.
    if (grund) {
        const QString trimmed = trimSpaces(*grund);
        if (!trimmed.isEmpty()) body.insert(QStringLiteral("_grund"), firstCharacters(trimmed, 200));
    }
    // The manager itself is the context here, so the request outlives a change of extension and
    // setFinished() has to sort out its answer.
    authorisedRpc<Antwort>(account_, kFunction, body, this, &Antwort::decode,
                           [this, serial, nebenstelleId, status, done](ZelvanoResult<Antwort> result) {
                               setFinished(serial, nebenstelleId, status, std::move(result), done);
                           });
}

void PraesenzManager::setFinished(quint64 serial, const QString &nebenstelleId, PraesenzStatus requested,
                                  ZelvanoResult<Antwort> result, const std::function<void(bool)> &done)
{
    // Lets each exit report its outcome without testing for an empty callback again. It runs last,
    // after the busy flag is down, so the caller may start another set from it.
    const auto answer = [&done](bool applied) {
        if (done) done(applied);
    };
    // Set for an extension that is no longer this device's: neither its presence nor its
    // failure is shown for the new one.
    if (!setzenLaeuft_ || serial != setzenSerial_) return answer(false);
    setzenLaeuft_ = false;

    if (!result.ok()) {
        setFehler(errorText(result.failure()));
        logLine(QStringLiteral("Praesenz: Setzen fehlgeschlagen (") + *fehler_ + QLatin1Char(')'));
        updateLaedt();
        return answer(false);
    }
    if (nebenstelleId_ != nebenstelleId) {
        updateLaedt();
        return answer(false);
    }
    Praesenz neu;
    // Starts from the requested status and replaces it only by a known one from the answer: after
    // asking for "beschaeftigt", an unknown text in the answer still gives beschaeftigt. End and
    // reason come from the answer alone.
    neu.status = requested;
    if (const auto &payload = result.value().praesenz) {
        if (payload->status)
            if (auto status = praesenzStatusFromRawValue(*payload->status)) neu.status = *status;
        neu.bis = payload->bis;
        neu.grund = payload->grund;
    }
    // The set time is this device's clock, not a value from the service; the next load replaces it
    // with the stored one.
    neu.gesetztAm = clock_.now();
    setPraesenzWert(neu);
    setAktualisiertAm(clock_.now());
    setFehler(std::nullopt);
    logLine(QStringLiteral("Praesenz: ") + logWort(neu.status));
    updateLaedt();
    answer(true);
}

// Checks the expired session first, then server errors, then the rest. Status 403 and a server
// text containing "berechtigung" in either case give the same fixed sentence, so a 400 with "Keine
// Berechtigung" reads like a 403.
QString PraesenzManager::errorText(const ZelvanoFailure &failure)
{
    if (failure.isSessionExpired()) return QStringLiteral("Zelvano-Anmeldung abgelaufen");
    if (failure.error() && failure.error()->kind() == ZelvanoError::Kind::Server) {
        const ZelvanoError &error = *failure.error();
        const QString refused = QStringLiteral("Keine Berechtigung, die Praesenz zu setzen");
        if (error.status() == 403) return refused;
        if (error.text().contains(QLatin1String("berechtigung"), Qt::CaseInsensitive)) return refused;
        return firstCharacters(error.text(), 160);
    }
    return firstCharacters(failure.description(), 160);
}

// Leaves the busy flag alone on purpose: the caller first decides whether a set takes over and
// then calls updateLaedt().
void PraesenzManager::abandonLoad()
{
    if (!ladeLaeuft_) return;
    ladeLaeuft_ = false;
    ++ladeSerial_;
    ladeContext_.reset();
}

void PraesenzManager::updateLaedt()
{
    const bool laedt = ladeLaeuft_ || setzenLaeuft_;
    if (laedt == laedt_) return;
    laedt_ = laedt;
    emit laedtChanged();
    emit changed();
}

// The comparison includes the set time, so repeating the same status at a later moment still
// notifies the listeners.
void PraesenzManager::setPraesenzWert(const Praesenz &praesenz)
{
    if (praesenz == praesenz_) return;
    praesenz_ = praesenz;
    emit praesenzChanged();
    emit changed();
}

void PraesenzManager::setFehler(std::optional<QString> fehler)
{
    if (fehler == fehler_) return;
    fehler_ = std::move(fehler);
    emit fehlerChanged();
    emit changed();
}

void PraesenzManager::setAktualisiertAm(std::optional<QDateTime> time)
{
    if (time == aktualisiertAm_) return;
    aktualisiertAm_ = std::move(time);
    emit aktualisiertAmChanged();
    emit changed();
}

void PraesenzManager::logLine(const QString &line) const
{
    if (log_) log_(line);
}

} // namespace kavoro
