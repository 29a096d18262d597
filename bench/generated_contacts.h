/*
 * Builds benchmark contact rows purely from the row index, so equal arguments give identical data
 * on every run.
 */
#pragma once

// The contacts the phone-book benchmarks put at the service: names from a few lists, a
// landline for everyone, a mobile for every third, a company for every seventh, spam now and
// then, in the service's row format.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A count of zero or less gives an empty array. Ids are the prefix plus the index, so sets that
// are used together need different prefixes.
inline QJsonArray generatedContacts(int count, const QString &idPrefix, const QString &ownerId)
{
    static const char *first[] = {"Anna", "Ben",   "Clara", "David", "Emma", "Felix", "Greta", "Hans",
                                  "Ida",  "Jonas", "Karl",  "Lena",  "Mia",  "Noah",  "Olga",  "Paul"};
    // The lengths of both lists are repeated as the literals 16 and 24 in the loop, so change them
    // together.
    static const char *last[] = {"Adler",   "Becker",   "Christ", "Dietrich",   "Engel",  "Fischer",
                                 "Graf",    "Hoffmann", "Jung",   "Keller",     "Lange",  "Meier",
                                 "Neumann", "Otto",     "Peters", "Richter",    "Schulz", "Traeger",
                                 "Ulrich",  "Vogel",    "Weber",  "Zimmermann", "Ölmann", "Élise"};
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        // The suffix grows after each pass through the list, which keeps surnames unique: row 1 is
        // "Becker0", row 25 "Becker1".
        const QString name = QString::fromUtf8(last[i % 24]) + QString::number(i / 24);
        QJsonArray numbers{QJsonObject{{"phone_number", QStringLiteral("030 %1").arg(1000000 + i)},
                                       {"label", QJsonValue::Null},
                                       {"is_primary", true}}};
        if (i % 3 == 0)
            numbers.append(QJsonObject{{"phone_number", QStringLiteral("+49 171 %1").arg(2000000 + i)},
                                       {"label", "mobil"},
                                       {"is_primary", false}});
        // Without a company the key stays, holding null. Row 0 meets every condition: mobile,
        // "Firma Adler0" and spam; the next spam row is 97.
        rows.append(QJsonObject{{"id", idPrefix + QString::number(i)},
                                {"first_name", first[i % 16]},
                                {"last_name", name},
                                {"company_name", i % 7 == 0 ? QJsonValue("Firma " + name) : QJsonValue()},
                                {"contact_type", "person"},
                                {"is_spam", i % 97 == 0},
                                {"contact_phone_numbers", numbers},
                                {"owner_id", ownerId}});
    }
    return rows;
}
