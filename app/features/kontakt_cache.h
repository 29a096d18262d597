#pragma once

// The phone book's cache file: the time the list was loaded and the contacts in book order,
// as JSON. Written and read on the contact book's worker.

#include "features/kontakt.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

#include <optional>

namespace kavoro {

struct KontaktCache {
    QDateTime aktualisiertAm;
    QList<Kontakt> kontakte;

    bool operator==(const KontaktCache &other) const = default;

    // {"aktualisiertAm":"<UTC, whole seconds>","kontakte":[<Kontakt::toJson>,...]}, no white space.
    static QByteArray json(const QDateTime &aktualisiertAm, const QList<Kontakt> &kontakte);

    // The file's contents; none for anything that is not a whole, valid cache (truncated,
    // a value of the wrong type, a time of another form, no JSON at all).
    static std::optional<KontaktCache> lies(QByteArrayView json);

    // The two ways lies() takes. A general JSON document is slow to build for tens of
    // thousands of contacts, so the exact form json() writes is first read directly; that
    // reader gives up (none) on anything else it meets, valid or not, and the general one
    // decides. Where the direct reader gives a result, it is the general one's.
    static std::optional<KontaktCache> liesGeschrieben(QByteArrayView json);
    static std::optional<KontaktCache> liesJson(QByteArrayView json);
};

} // namespace kavoro
