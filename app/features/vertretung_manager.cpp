/*
 * Keeps an extension's substitutions, the active one and the voice agents, and switches the active
 * substitution on or off. A load runs three reads one after the other, gathers their results in a
 * Laden object and publishes them together only when the last has succeeded. A switch first
 * obtains a session, then calls the service function. Loads and switches may overlap, so each has
 * its own serial and busy flag, and a counter of switch events tells a finishing load whether its
 * view of the active substitution may be out of date.
 */
#include "vertretung_manager.h"

#include "features/feature_text.h"
#include "service/json_fields.h"

#include <QJsonObject>

namespace kavoro {

namespace {

const QString kFunction = QStringLiteral("softphone-callflow");

} // namespace

// One row of "softphone_nebenstellen".
struct VertretungManager::NebenstelleZeile {
    QString id;
    std::optional<QString> vertretungCallflowId;

    // Only "id" is required. An absent "vertretung_callflow_id" is a valid row and means that no
    // substitution is active.
    static std::optional<NebenstelleZeile> decode(const QJsonValue &value)
    {
        JsonFields fields(value);
        NebenstelleZeile zeile{fields.text(QStringLiteral("id")),
                               fields.optionalText(QStringLiteral("vertretung_callflow_id"))};
        if (!fields.ok()) return std::nullopt;
        return zeile;
    }
};

// The answer of "softphone-callflow"; its value is not used, but it must be such an object.
struct VertretungManager::Antwort {
    std::optional<QString> nebenstelleId;

    static std::optional<Antwort> decode(const QJsonValue &value)
    {
        JsonFields fields(value);
        Antwort antwort{fields.optionalText(QStringLiteral("nebenstelle_id"))};
        if (!fields.ok()) return std::nullopt;
        return antwort;
    }
};

// The running load: its requests, the extension it reads for and what it read so far.
struct VertretungManager::Laden {
    RequestContext context;
    quint64 serial = 0;
    QString nebenstelleId;
    // Whether a switch ran at any time during the load: then the switch's own result says
    // which substitution is active, not the load's read of the extension row.
    bool schaltetBeiStart = false;
    // The value of the event counter when the load began. A switch that both starts and ends
    // during the load leaves no busy flag behind, but it does leave a different count.
    quint64 schaltEreignisseBeiStart = 0;
    QList<Vertretung> vertretungen;
    std::optional<QString> aktiveVertretungId;
};

VertretungManager::VertretungManager(ZelvanoSessionSource &account, Clock &clock, QObject *parent)
    : QObject(parent), account_(account), clock_(clock)
{
}

VertretungManager::~VertretungManager() = default;

void VertretungManager::setNebenstelle(const std::optional<QString> &nebenstelleId)
{
    if (nebenstelleId == nebenstelleId_) return;
    nebenstelleId_ = nebenstelleId;
    setVertretungen({});
    setAktiveVertretungId(std::nullopt);
    setAgenten({});
    setFehler(std::nullopt);
    setAktualisiertAm(std::nullopt);
    // What still runs belongs to the previous extension: its result would only be dropped,
    // and waiting for it would hold back the new extension's load.
    abandonLoad();
    // The serial makes the old switch's callbacks give up, whether it still waits for a session or
    // for the answer; its caller is then told false. The event counter moves as well, because an
    // ended switch counts as an event.
    if (schaltet_) {
        ++schaltSerial_;
        ++schaltEreignisse_;
        setSchaltet(false);
    }
    // By now the abandoned load has lowered the busy flag, without which load() would return at
    // once.
    if (nebenstelleId_) load();
}

void VertretungManager::load()
{
    // Only a running load blocks here. A running switch does not; the two values noted below let
    // loadSucceeded() deal with the overlap.
    if (!nebenstelleId_ || laedt_) return;
    setLaedt(true);
    laden_ = std::make_unique<Laden>();
    laden_->context = makeRequestContext(this);
    laden_->serial = ++ladeSerial_;
    laden_->nebenstelleId = *nebenstelleId_;
    laden_->schaltetBeiStart = schaltet_;
    laden_->schaltEreignisseBeiStart = schaltEreignisse_;

    const quint64 serial = laden_->serial;
    const ZelvanoQueryItems items{
        {QStringLiteral("select"), QStringLiteral("id,name,beschreibung,aktiv,veroeffentlicht_am")},
        {QStringLiteral("art"), QStringLiteral("eq.vertretung")},
        {QStringLiteral("nebenstelle_id"), QStringLiteral("eq.") + laden_->nebenstelleId},
        {QStringLiteral("deleted_at"), QStringLiteral("is.null")},
        {QStringLiteral("order"), QStringLiteral("name.asc")},
    };
    // First of three chained reads. Each callback checks that its load is still the current one
    // before touching laden_, which is null or belongs to a newer load otherwise.
    authorisedSelect<Vertretung>(account_, QStringLiteral("softphone_callflows"), items, laden_->context.get(),
                                 &Vertretung::decode, [this, serial](ZelvanoResult<QList<Vertretung>> result) {
                                     if (!isCurrentLoad(serial)) return;
                                     if (!result.ok()) return loadFailed(serial, result.failure());
                                     laden_->vertretungen = std::move(result.value());
                                     readNebenstelle(serial);
                                 });
}

// Second read. Must be called only while laden_ exists, since it takes the extension id and the
// request context from it.
void VertretungManager::readNebenstelle(quint64 serial)
{
    const ZelvanoQueryItems items{
        {QStringLiteral("select"), QStringLiteral("id,vertretung_callflow_id")},
        {QStringLiteral("id"), QStringLiteral("eq.") + laden_->nebenstelleId},
        {QStringLiteral("limit"), QStringLiteral("1")},
    };
    authorisedSelect<NebenstelleZeile>(account_, QStringLiteral("softphone_nebenstellen"), items, laden_->context.get(),
                                       &NebenstelleZeile::decode,
                                       [this, serial](ZelvanoResult<QList<NebenstelleZeile>> result) {
                                           if (!isCurrentLoad(serial)) return;
                                           if (!result.ok()) return loadFailed(serial, result.failure());
                                           // No row for the extension is not an error: the active
                                           // id stays absent and the chain goes on.
                                           if (!result.value().isEmpty())
                                               laden_->aktiveVertretungId = result.value().first().vertretungCallflowId;
                                           readAgenten(serial);
                                       });
}

// Third and last read. Its filter names no extension, so the agents are not limited to the current
// one; verfuegbareAgenten() narrows them down later.
void VertretungManager::readAgenten(quint64 serial)
{
    const ZelvanoQueryItems items{
        {QStringLiteral("select"), QStringLiteral("id,name,phone_number,status")},
        {QStringLiteral("deleted_at"), QStringLiteral("is.null")},
        {QStringLiteral("order"), QStringLiteral("name.asc")},
    };
    authorisedSelect<VoiceAgentZiel>(account_, QStringLiteral("voice_agents"), items, laden_->context.get(),
                                     &VoiceAgentZiel::decode,
                                     [this, serial](ZelvanoResult<QList<VoiceAgentZiel>> result) {
                                         if (!isCurrentLoad(serial)) return;
                                         if (!result.ok()) return loadFailed(serial, result.failure());
                                         loadSucceeded(serial, std::move(result.value()));
                                     });
}

void VertretungManager::loadSucceeded(quint64, QList<VoiceAgentZiel> agenten)
{
    // Taking the object out of laden_ ends the load for isCurrentLoad(), while its contents stay
    // usable until this method returns. Its request context is then released through the deferred
    // deleter.
    const std::unique_ptr<Laden> laden = std::move(laden_);
    if (nebenstelleId_ != laden->nebenstelleId) {
        setLaedt(false);
        return;
    }
    // Example: the load starts at count 4, a switch starts (5) and ends (6) before the last read
    // arrives. No switch runs now, yet 6 differs from 4, so the id read from the row is not used,
    // as it may predate the switch. The lists are still taken over.
    const bool switchOverlapped =
        laden->schaltetBeiStart || schaltet_ || schaltEreignisse_ != laden->schaltEreignisseBeiStart;
    setVertretungen(std::move(laden->vertretungen));
    if (!switchOverlapped) setAktiveVertretungId(laden->aktiveVertretungId);
    setAgenten(std::move(agenten));
    setAktualisiertAm(clock_.now());
    setFehler(std::nullopt);
    // Lowered last, so a listener that calls load() on one of the earlier signals is turned away
    // instead of starting a load in the middle of this update.
    setLaedt(false);
}

// Whichever read fails, what the earlier ones gathered is discarded with laden_, and the lists
// shown before remain.
void VertretungManager::loadFailed(quint64, const ZelvanoFailure &failure)
{
    laden_.reset();
    // A load that was called off (the screen went away) is no failure to show.
    if (!failure.isCancelled()) {
        setFehler(errorText(failure));
        logLine(QStringLiteral("Rufweiterleitung: Laden fehlgeschlagen (") + *fehler_ + QLatin1Char(')'));
    }
    setLaedt(false);
}

// Two conditions cover two cases: after an abandoned load laden_ is null, and once a new load has
// begun the serials differ. That is why abandonLoad() need not raise the serial, as its
// counterpart in PraesenzManager does.
bool VertretungManager::isCurrentLoad(quint64 serial) const
{
    return laden_ && laden_->serial == serial;
}

void VertretungManager::abandonLoad()
{
    if (!laden_) return;
    laden_.reset();
    setLaedt(false);
}

// Refuses at once, through the callback and before returning, when there is no extension or
// another switch runs. Otherwise the id of the given substitution becomes the active one as soon
// as the service accepts.
void VertretungManager::activateVertretung(const Vertretung &vertretung, std::function<void(bool)> done)
{
    if (!nebenstelleId_ || schaltet_) {
        if (done) done(false);
        return;
    }
    QJsonObject body{
        {QStringLiteral("aktion"), QStringLiteral("vertretung_aktivieren")},
        {QStringLiteral("nebenstelle_id"), *nebenstelleId_},
        {QStringLiteral("callflow_id"), vertretung.id},
    };
    schalten(std::move(body), vertretung.id,
             QStringLiteral("Rufweiterleitung: Vertretung \u201E") + vertretung.name + QStringLiteral("\u201C aktiv"),
             QStringLiteral("Rufweiterleitung: Aktivieren fehlgeschlagen ("), std::move(done));
}

void VertretungManager::removeVertretung(std::function<void(bool)> done)
{
    if (!nebenstelleId_ || schaltet_) {
        if (done) done(false);
        return;
    }
    QJsonObject body{
        {QStringLiteral("aktion"), QStringLiteral("vertretung_entfernen")},
        {QStringLiteral("nebenstelle_id"), *nebenstelleId_},
    };
    // The empty id is the state to apply on success: no substitution is active.
    schalten(std::move(body), std::nullopt, QStringLiteral("Rufweiterleitung: Vertretung aufgehoben"),
             QStringLiteral("Rufweiterleitung: Aufheben fehlgeschlagen ("), std::move(done));
}

// Common path of both switches. Callers must have checked that an extension is set and no switch
// runs, since the id is dereferenced here. `applied` is the active id to store on success; it
// comes from the request, not from the service's answer.
void VertretungManager::schalten(QJsonObject body, std::optional<QString> applied, QString success,
                                 QString failurePrefix, std::function<void(bool)> done)
{
    setSchaltet(true);
    ++schaltEreignisse_;
    const quint64 serial = ++schaltSerial_;
    const QString nebenstelleId = *nebenstelleId_;
    // The session is fetched as a separate step so that the serial can be checked again before
    // anything is sent. Otherwise a change of extension during the wait would still switch the old
    // one.
    account_.validSession(this, [this, serial, nebenstelleId, body = std::move(body), applied = std::move(applied),
                                 success = std::move(success), failurePrefix = std::move(failurePrefix),
                                 done = std::move(done)](ZelvanoResult<ZelvanoSession> session) {
        // The extension changed while the session was being obtained: nothing is sent for it.
        if (!schaltet_ || serial != schaltSerial_) {
            if (done) done(false);
            return;
        }
        // A missing session ends the switch through the same method as a failed call, so error
        // text, log line, busy flag and callback are handled in one place.
        if (!session.ok())
            return schaltenBeendet(serial, nebenstelleId, session.failure(), applied, success, failurePrefix, done);
        authorisedCallFunction<Antwort>(
            account_, kFunction, body, session.value(), this, &Antwort::decode,
            [this, serial, nebenstelleId, applied, success, failurePrefix, done](ZelvanoResult<Antwort> result) {
                schaltenBeendet(serial, nebenstelleId, std::move(result), applied, success, failurePrefix, done);
            });
    });
}

void VertretungManager::schaltenBeendet(quint64 serial, const QString &nebenstelleId, ZelvanoResult<Antwort> result,
                                        const std::optional<QString> &applied, const QString &success,
                                        const QString &failurePrefix, const std::function<void(bool)> &done)
{
    const auto answer = [&done](bool ok) {
        if (done) done(ok);
    };
    // A switch for an extension that is no longer this device's: neither its result nor its
    // failure is shown for the new one.
    if (!schaltet_ || serial != schaltSerial_) return answer(false);
    // Counted for failures too, and after the serial check, because setNebenstelle() has already
    // counted a switch it dropped. A normal switch thus adds two, one at its start and one here.
    ++schaltEreignisse_;

    // The active id is left as it was, so a refused switch keeps showing the previous
    // substitution.
    if (!result.ok()) {
        setFehler(errorText(result.failure()));
        logLine(failurePrefix + *fehler_ + QLatin1Char(')'));
        setSchaltet(false);
        return answer(false);
    }
    if (nebenstelleId_ != nebenstelleId) {
        setSchaltet(false);
        return answer(false);
    }
    setAktiveVertretungId(applied);
    setFehler(std::nullopt);
    logLine(success);
    // Lowered before the callback runs, so the caller can start the next switch from within it.
    setSchaltet(false);
    answer(true);
}

// Filters on each call instead of storing a second list. An agent needs the status
// "veroeffentlicht" and a non-empty number: a published one without a number cannot be called and
// is left out.
QList<VoiceAgentZiel> VertretungManager::verfuegbareAgenten() const
{
    QList<VoiceAgentZiel> verfuegbar;
    for (const VoiceAgentZiel &agent : agenten_)
        if (agent.status == QLatin1String("veroeffentlicht") && agent.phoneNumber && !agent.phoneNumber->isEmpty())
            verfuegbar.append(agent);
    return verfuegbar;
}

// Returns a copy of the entry with the active id. Gives nothing both when no id is set and when
// the id is not in the loaded list, so an empty result alone does not prove that no substitution
// is active.
std::optional<Vertretung> VertretungManager::aktiveVertretung() const
{
    if (!aktiveVertretungId_) return std::nullopt;
    for (const Vertretung &v : vertretungen_)
        if (v.id == *aktiveVertretungId_) return v;
    return std::nullopt;
}

// An expired session takes precedence over the other texts. A server error shows the service's own
// text, and everything else the general description.
QString VertretungManager::errorText(const ZelvanoFailure &failure)
{
    if (failure.isSessionExpired()) return QStringLiteral("Zelvano-Anmeldung abgelaufen");
    if (failure.error() && failure.error()->kind() == ZelvanoError::Kind::Server)
        return firstCharacters(failure.error()->text(), 160);
    return firstCharacters(failure.description(), 160);
}

// Like the setters below, stores first and signals afterwards, so a slot reading the property sees
// the new value. An equal value emits nothing, and each real change is followed by the general
// changed() signal.
void VertretungManager::setVertretungen(QList<Vertretung> vertretungen)
{
    if (vertretungen == vertretungen_) return;
    vertretungen_ = std::move(vertretungen);
    emit vertretungenChanged();
    emit changed();
}

void VertretungManager::setAktiveVertretungId(std::optional<QString> id)
{
    if (id == aktiveVertretungId_) return;
    aktiveVertretungId_ = std::move(id);
    emit aktiveVertretungIdChanged();
    emit changed();
}

void VertretungManager::setAgenten(QList<VoiceAgentZiel> agenten)
{
    if (agenten == agenten_) return;
    agenten_ = std::move(agenten);
    emit agentenChanged();
    emit changed();
}

void VertretungManager::setLaedt(bool laedt)
{
    if (laedt == laedt_) return;
    laedt_ = laedt;
    emit laedtChanged();
    emit changed();
}

// Kept apart from setLaedt(), so listeners can tell a running switch from a running load.
void VertretungManager::setSchaltet(bool schaltet)
{
    if (schaltet == schaltet_) return;
    schaltet_ = schaltet;
    emit schaltetChanged();
    emit changed();
}

void VertretungManager::setFehler(std::optional<QString> fehler)
{
    if (fehler == fehler_) return;
    fehler_ = std::move(fehler);
    emit fehlerChanged();
    emit changed();
}

void VertretungManager::setAktualisiertAm(std::optional<QDateTime> time)
{
    if (time == aktualisiertAm_) return;
    aktualisiertAm_ = std::move(time);
    emit aktualisiertAmChanged();
    emit changed();
}

void VertretungManager::logLine(const QString &line) const
{
    // Without a log sink the line is dropped; calling an empty std::function would throw.
    if (log_) log_(line);
}

} // namespace kavoro
