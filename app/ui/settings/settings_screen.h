#pragma once

// The settings area: the service account (sign-in, renewal, sign-out after a confirmation),
// the sound devices of the SIP stack, and version and identification data for support.
// Everything shown is read from the phone and its account; every action is a call into them.

#include "ui/settings/settings_model.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QDialog;
class QPushButton;

namespace kavoro {

class Formularabschnitt;
class Softphone;
class ZelvanoAccount;

// Makes the sign-in sheet over the settings screen. The shell hands it in: the settings show
// the sign-in screen but do not build on it.
using AnmeldeBlattFabrik = std::function<QDialog *(QWidget *parent)>;

class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    // Without `erzeugeAnmeldeBlatt` the sign-in buttons show no sheet.
    explicit SettingsScreen(Softphone &softphone, AnmeldeBlattFabrik erzeugeAnmeldeBlatt = {},
                            QWidget *parent = nullptr);
    ~SettingsScreen() override;

    // Re-reads the sound devices while the engine runs.
    void reloadAudioDevices();
    // The sign-in sheet while it is shown (owned by this screen), else null.
    QDialog *anmeldeBlatt() const;

signals:
    // The confirmation "Von Zelvano abmelden?" was shown (for tests and accessibility).
    void abmeldenBestaetigungGezeigt();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void aktualisiereKonto();
    void baueKonto(const einstellungen::KontoAnzeige &a);
    void baueKontoZeilen(const einstellungen::KontoAnzeige &a);
    void uebernimmKonto(const einstellungen::KontoAnzeige &alt, const einstellungen::KontoAnzeige &neu);
    void aktualisiereAudio();
    void aktualisiereInfo();
    void zeigeAnmeldung();
    void bestaetigeAbmelden();

    Softphone &softphone_;
    ZelvanoAccount &account_;
    Formularabschnitt *konto_;
    Formularabschnitt *audio_;
    Formularabschnitt *info_;
    QComboBox *mikrofon_;
    QComboBox *ausgabe_;
    QPushButton *neuEinlesen_;
    AnmeldeBlattFabrik erzeugeAnmeldeBlatt_;
    QDialog *blatt_ = nullptr;
    // What the account and info sections show now; a change of state changes only what differs.
    std::optional<einstellungen::KontoAnzeige> kontoAnzeige_;
    std::optional<QList<einstellungen::Wertzeile>> infoZeilen_;
};

} // namespace kavoro
