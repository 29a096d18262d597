#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

// The outgoing caller IDs the service allows for the extension, as read from its
// provisioning status. Only the fields the caller-ID choice needs; the Softphone fills
// it from the provisioning record.
struct AusgehendeRufnummernAngebot {
    struct Eintrag {
        QString phoneNumberId; // the number's identifier at the service
        QString rufnummer;     // the number for display, as the service sent it
        bool standard = false; // the extension's standard number
        bool operator==(const Eintrag &) const = default;
    };

    bool clirErlaubt = false;         // suppressing the number is allowed
    QList<Eintrag> auswahl;           // in the service's order
    std::optional<bool> nachStandort; // the service picks the number by location

    // The first entry marked standard, if any.
    std::optional<Eintrag> standardEintrag() const;
};

// The caller ID chosen for outgoing calls.
class AusgehendeRufnummer {
public:
    enum class Art { Rufnummer, Standard, Anonym };

    // The Softphone's initial choice.
    AusgehendeRufnummer() = default;

    static AusgehendeRufnummer rufnummerMit(const QString &phoneNumberId, const QString &rufnummer);
    static AusgehendeRufnummer standard() { return AusgehendeRufnummer(Art::Standard); }
    static AusgehendeRufnummer anonym() { return AusgehendeRufnummer(Art::Anonym); }

    Art art() const { return art_; }
    // Both empty unless art() is Rufnummer.
    QString phoneNumberId() const { return phoneNumberId_; }
    QString rufnummer() const { return rufnummer_; }

    // The choices offered: `standard` first, every non-standard entry in the service's
    // order, `anonym` last when suppressing is allowed.
    static QList<AusgehendeRufnummer> auswahl(const std::optional<AusgehendeRufnummernAngebot> &angebot);
    // Whether `wahl` is still allowed; a number is matched by its identifier only.
    static bool istGueltig(const AusgehendeRufnummer &wahl, const std::optional<AusgehendeRufnummernAngebot> &angebot);
    // The picker's label of the standard choice.
    static QString standardBeschriftung(const std::optional<AusgehendeRufnummernAngebot> &angebot);

    bool operator==(const AusgehendeRufnummer &other) const = default;

private:
    explicit AusgehendeRufnummer(Art art) : art_(art) {}

    Art art_ = Art::Standard;
    QString phoneNumberId_;
    QString rufnummer_;
};

size_t qHash(const AusgehendeRufnummer &wahl, size_t seed = 0) noexcept;

} // namespace kavoro
