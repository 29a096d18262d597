/*
 * Builds the settings area with its account, audio and info sections and refreshes each from the
 * signals of the softphone and the account. For account and info it turns the current state into
 * rows, compares them with those last shown, and then does nothing, changes texts in place or
 * rebuilds the section. Rows are found again by object name, so a row's label doubles as its key.
 * The audio pickers are simply refilled. User actions go to the softphone or the account, and the
 * sections follow through the signals that come back.
 */
#include "ui/settings/settings_screen.h"

#include "core/softphone.h"
#include "service/app_info.h"
#include "service/zelvano_account.h"
#include "ui/components/bereichskopf.h"
#include "ui/components/spinner.h"
#include "ui/settings/settings_model.h"
#include "ui/components/formularabschnitt.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavoro {

namespace {

using einstellungen::StatusZeile;

QPushButton *knopf(const QString &text, const QString &symbol, const QString &name, QWidget *parent,
                   const QColor &farbe = QColor())
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    // The symbol follows the palette: a desktop switched to dark with a dark accent would
    // otherwise keep a symbol that vanishes on the button.
    const auto zeichne = [button, symbol, farbe] {
        button->setIcon(symbolIcon(
            symbol, farbe.isValid() ? farbe : Farbpalette::akzentVorne(button->palette().color(QPalette::Button))));
    };
    zeichne();
    // The button is the context object, so the connection ends when a rebuilt section deletes it;
    // otherwise the lambda would go on using a deleted button.
    QObject::connect(&Farbpalette::instance(), &Farbpalette::geaendert, button, zeichne);
    return button;
}

const QString kKontoFuss = QStringLiteral("Anmeldung mit deinen Zelvano-Zugangsdaten. Nebenstelle und SIP-Zugang "
                                          "kommen automatisch aus deinem Konto; Nebenstellen und Geraete verwaltest "
                                          "du in Zelvano.");

// The row of a section by its name: a row that was replaced may linger hidden until deleted.
template <typename T> T *zeileNamens(QWidget *abschnitt, const QString &name)
{
    for (T *w : abschnitt->findChildren<T *>(name))
        if (!w->isHidden()) return w;
    return nullptr;
}

// Rebuilding a section takes its widgets away, and with them the keyboard focus: it returns to
// the control of the same name in the new section.
class FokusMerker {
public:
    // Takes the name while the old widgets still exist, so it must be created before the section
    // is emptied. Focus outside the section, or on a control without an object name, leaves name_
    // empty and the destructor does nothing.
    explicit FokusMerker(QWidget *abschnitt) : abschnitt_(abschnitt)
    {
        QWidget *fokus = QApplication::focusWidget();
        if (fokus && abschnitt->isAncestorOf(fokus)) name_ = fokus->objectName();
    }
    ~FokusMerker()
    {
        if (name_.isEmpty()) return;
        // A control that is missing or disabled in the new section gets no focus, for example the
        // renew button once the session has expired.
        if (QWidget *w = zeileNamens<QWidget>(abschnitt_, name_); w && w->isEnabled())
            w->setFocus(Qt::OtherFocusReason);
    }

private:
    QWidget *abschnitt_;
    QString name_;
};

// Builds the widget for one status line, or returns null when there is none to show. The caller
// has to name it statusZeile and put it into the section; until then it is merely a child of the
// parent.
QWidget *statusWidget(const StatusZeile &zeile, QWidget *parent)
{
    switch (zeile.art) {
    case StatusZeile::Art::Keine: return nullptr;
    case StatusZeile::Art::Einrichten: {
        auto *box = new QWidget(parent);
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(new Spinner(12, box));
        layout->addWidget(formularText(zeile.text, textstilGroesse(Textstil::body), true, box), 1);
        box->setAccessibleName(zeile.text);
        return box;
    }
    case StatusZeile::Art::Gesperrt:
        return symbolZeile(QStringLiteral("exclamationmark.triangle"), zeile.text, Farbpalette::orange(), parent);
    case StatusZeile::Art::Provisioniert:
        return new Wertzeile(QStringLiteral("Provisioniert"), zeile.text, QString(), parent);
    case StatusZeile::Art::Abgelaufen:
        return symbolZeile(QStringLiteral("clock.badge.exclamationmark"), zeile.text, Farbpalette::orange(), parent);
    }
    return nullptr;
}

} // namespace

SettingsScreen::SettingsScreen(Softphone &softphone, AnmeldeBlattFabrik erzeugeAnmeldeBlatt, QWidget *parent)
    : QWidget(parent), softphone_(softphone), account_(softphone.account()),
      erzeugeAnmeldeBlatt_(std::move(erzeugeAnmeldeBlatt))
{
    setObjectName(QStringLiteral("einstellungen"));
    setAccessibleName(QStringLiteral("Einstellungen"));
    auto *aussen = new QVBoxLayout(this);
    aussen->setContentsMargins(0, 0, 0, 0);
    aussen->setSpacing(0);
    auto *kopf = new Bereichskopf(QStringLiteral("Einstellungen"), QStringLiteral("Konto, Audio, Info"), nullptr, this);
    auto *kopfBox = new QWidget(this);
    auto *kopfLayout = new QVBoxLayout(kopfBox);
    kopfLayout->setContentsMargins(20, 20, 20, 20);
    kopf->setParent(kopfBox);
    kopfLayout->addWidget(kopf);
    aussen->addWidget(kopfBox);

    auto *scroll = new QScrollArea(this);
    // Not a stop of its own for Tab, where it would show no focus: the controls inside are,
    // and the area scrolls to each of them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QWidget(scroll);
    form->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 0, 20, 20);
    layout->setSpacing(18);

    konto_ = new Formularabschnitt(QStringLiteral("Zelvano-Konto"), form);
    konto_->setObjectName(QStringLiteral("kontoAbschnitt"));
    layout->addWidget(konto_);

    audio_ = new Formularabschnitt(QStringLiteral("Audio"), form);
    audio_->setObjectName(QStringLiteral("audioAbschnitt"));
    audio_->setFuss(QStringLiteral("Ein Geraetewechsel wirkt sofort, auch im laufenden Gespraech. Der Klingelton "
                                   "nutzt das Systemausgabegeraet."));
    // Adds one labelled row to the audio section and hands the new combo box back through the
    // reference. That sets the members used by the connections below and by the tab chain in
    // baueKonto.
    const auto picker = [this](const QString &titel, const QString &name, QComboBox *&box) {
        auto *zeile = new QWidget(audio_);
        auto *l = new QHBoxLayout(zeile);
        l->setContentsMargins(0, 0, 0, 0);
        QLabel *label = formularText(titel, textstilGroesse(Textstil::body), false, zeile);
        label->setWordWrap(false);
        l->addWidget(label);
        l->addStretch(1);
        box = new QComboBox(zeile);
        box->setObjectName(name);
        box->setAccessibleName(titel);
        box->setMinimumWidth(220);
        label->setBuddy(box);
        l->addWidget(box);
        audio_->addZeile(zeile);
    };
    picker(QStringLiteral("Mikrofon"), QStringLiteral("mikrofon"), mikrofon_);
    picker(QStringLiteral("Ausgabe"), QStringLiteral("ausgabe"), ausgabe_);
    // activated fires only for a choice made by the user, unlike currentIndexChanged. Refilling
    // the box in aktualisiereAudio therefore writes nothing back; otherwise showing the default
    // for an unplugged device would turn it into the stored choice.
    connect(mikrofon_, &QComboBox::activated, this, [this](int index) {
        // The default entry carries an invalid QVariant, which becomes nullopt here; a device
        // entry carries its name.
        const QVariant name = mikrofon_->itemData(index);
        softphone_.setCaptureDeviceName(name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt);
    });
    connect(ausgabe_, &QComboBox::activated, this, [this](int index) {
        const QVariant name = ausgabe_->itemData(index);
        softphone_.setPlaybackDeviceName(name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt);
    });
    neuEinlesen_ = knopf(QStringLiteral("Geraete neu einlesen"), QStringLiteral("arrow.clockwise"),
                         QStringLiteral("geraeteNeuEinlesen"), audio_);
    connect(neuEinlesen_, &QPushButton::clicked, this, &SettingsScreen::reloadAudioDevices);
    audio_->addZeile(neuEinlesen_);
    layout->addWidget(audio_);

    info_ = new Formularabschnitt(QStringLiteral("Info"), form);
    info_->setObjectName(QStringLiteral("infoAbschnitt"));
    info_->setFuss(QStringLiteral("Die Geraete-Kennung ist der Anfang der Geraete-ID, unter der dieser Computer in "
                                  "Zelvano gefuehrt wird (fuer den Support)."));
    layout->addWidget(info_);
    layout->addStretch(1);
    scroll->setWidget(form);
    aussen->addWidget(scroll, 1);

    for (auto signal : {&ZelvanoAccount::phaseChanged, &ZelvanoAccount::sessionChanged, &ZelvanoAccount::statusChanged,
                        &ZelvanoAccount::provisionedChanged})
        connect(&account_, signal, this, &SettingsScreen::aktualisiereKonto);
    connect(&softphone_, &Softphone::audioDevicesChanged, this, &SettingsScreen::aktualisiereAudio);
    connect(&softphone_, &Softphone::captureDeviceNameChanged, this, &SettingsScreen::aktualisiereAudio);
    connect(&softphone_, &Softphone::playbackDeviceNameChanged, this, &SettingsScreen::aktualisiereAudio);
    connect(&softphone_, &Softphone::registrationChanged, this, &SettingsScreen::aktualisiereInfo);
    connect(&softphone_, &Softphone::settingsChanged, this, &SettingsScreen::aktualisiereInfo);
    // First fill, without waiting for signals. baueKonto links its controls to the pickers and the
    // reload button, so those must exist by now.
    aktualisiereKonto();
    aktualisiereAudio();
    aktualisiereInfo();
}

SettingsScreen::~SettingsScreen() = default;

QDialog *SettingsScreen::anmeldeBlatt() const
{
    return blatt_;
}

void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) reloadAudioDevices();
}

void SettingsScreen::reloadAudioDevices()
{
    // Only asks for a new reading; the pickers are refilled by aktualisiereAudio when the
    // softphone signals a change.
    softphone_.audioDeviceSelection().refresh();
}

void SettingsScreen::aktualisiereKonto()
{
    einstellungen::KontoStand stand{account_.phase(), account_.isSignedIn(), std::nullopt, account_.status(),
                                    account_.lastProvisionedAt()};
    if (!account_.email().isEmpty()) stand.email = account_.email();
    const einstellungen::KontoAnzeige a = einstellungen::kontoAnzeige(stand);
    if (kontoAnzeige_ && *kontoAnzeige_ == a) return;
    // A new number for the extension keeps the shape and is written in place, while a gained
    // tariff row or a different kind of status line leads to a rebuild.
    if (kontoAnzeige_ && einstellungen::gleicheGestalt(*kontoAnzeige_, a))
        uebernimmKonto(*kontoAnzeige_, a);
    else
        baueKonto(a);
    // Stored last, because uebernimmKonto still needs the previous result.
    kontoAnzeige_ = a;
}

// Relies on gleicheGestalt having returned true: row labels, buttons and kind of status line match
// the widgets already there, so no row is added or removed.
void SettingsScreen::uebernimmKonto(const einstellungen::KontoAnzeige &alt, const einstellungen::KontoAnzeige &a)
{
    konto_->setFuss(a.fusszeile ? kKontoFuss : QString());
    for (const einstellungen::Wertzeile &z : a.zeilen)
        if (auto *zeile = zeileNamens<Wertzeile>(konto_, z.label)) zeile->setWert(z.wert, z.zweiteZeile);
    // A changed status text is shown by building a new widget and swapping it in. It gets the same
    // object name, or the next change would not find it.
    if (!(alt.statusZeile == a.statusZeile)) {
        QWidget *bisher = zeileNamens<QWidget>(konto_, QStringLiteral("statusZeile"));
        QWidget *status = statusWidget(a.statusZeile, konto_);
        if (bisher && status) {
            status->setObjectName(QStringLiteral("statusZeile"));
            konto_->ersetzeZeile(bisher, status);
        } else {
            // Without a row to replace, the new widget would stay behind as a stray child of the
            // section. Deleting null does nothing.
            delete status;
        }
    }
    // Null while the section offers a new sign-in instead of the renewal, or only the first
    // sign-in.
    if (auto *erneuern = zeileNamens<QPushButton>(konto_, QStringLiteral("zugangErneuern")))
        erneuern->setEnabled(a.erneuernEnabled);
    if (auto *abmelden = zeileNamens<QPushButton>(konto_, QStringLiteral("vonZelvanoAbmelden")))
        abmelden->setEnabled(a.abmeldenEnabled);
}

void SettingsScreen::baueKonto(const einstellungen::KontoAnzeige &a)
{
    // Declared first so that it is destroyed last: the focus goes back only once the new rows and
    // the tab order stand.
    const FokusMerker fokus(konto_);
    konto_->leeren();
    baueKontoZeilen(a);
    // New controls join the end of the Tab chain: put them back before the audio section's,
    // in reading order.
    QList<QWidget *> kette;
    // Replaced rows may still be children here, hidden until deleted, and must not enter the
    // chain. The focus policy test leaves out widgets that Tab does not stop at.
    for (QWidget *w : konto_->findChildren<QWidget *>())
        if (!w->isHidden() && (w->focusPolicy() & Qt::TabFocus)) kette << w;
    kette << mikrofon_ << ausgabe_ << neuEinlesen_;
    // Links neighbours in pairs: two account buttons and the three audio controls give five
    // entries and four calls.
    for (qsizetype i = 1; i < kette.size(); ++i) setTabOrder(kette.at(i - 1), kette.at(i));
}

void SettingsScreen::baueKontoZeilen(const einstellungen::KontoAnzeige &a)
{
    konto_->setFuss(a.fusszeile ? kKontoFuss : QString());
    if (a.nurAnmelden) {
        QPushButton *anmelden = knopf(QStringLiteral("Mit Zelvano anmelden"), QStringLiteral("person.badge.key"),
                                      QStringLiteral("mitZelvanoAnmelden"), konto_);
        connect(anmelden, &QPushButton::clicked, this, &SettingsScreen::zeigeAnmeldung);
        konto_->addZeile(anmelden);
        return;
    }
    for (const einstellungen::Wertzeile &z : a.zeilen) {
        auto *zeile = new Wertzeile(z.label, z.wert, z.zweiteZeile, konto_);
        // uebernimmKonto searches for this name; a row without it would not be updated in place.
        zeile->setObjectName(z.label);
        konto_->addZeile(zeile);
    }
    if (QWidget *status = statusWidget(a.statusZeile, konto_)) {
        status->setObjectName(QStringLiteral("statusZeile"));
        konto_->addZeile(status);
    }
    // An expired session gets a new sign-in in place of the renewal, so exactly one of the two
    // buttons exists below the rows.
    if (a.neuAnmelden) {
        QPushButton *neu = knopf(QStringLiteral("Neu anmelden"), QStringLiteral("person.badge.key"),
                                 QStringLiteral("neuAnmelden"), konto_);
        connect(neu, &QPushButton::clicked, this, &SettingsScreen::zeigeAnmeldung);
        konto_->addZeile(neu);
    } else {
        QPushButton *erneuern = knopf(QStringLiteral("Zugang erneuern"), QStringLiteral("arrow.clockwise"),
                                      QStringLiteral("zugangErneuern"), konto_);
        erneuern->setEnabled(a.erneuernEnabled);
        connect(erneuern, &QPushButton::clicked, this, [this] { account_.reprovision(QStringLiteral("manuell")); });
        konto_->addZeile(erneuern);
    }
    QPushButton *abmelden =
        knopf(QStringLiteral("Von Zelvano abmelden"), QStringLiteral("rectangle.portrait.and.arrow.right"),
              QStringLiteral("vonZelvanoAbmelden"), konto_, Farbpalette::rot());
    // The colour passed to knopf reaches only the symbol; the text needs its own palette entry.
    // Starting from the button's palette keeps its other colours.
    QPalette pal = abmelden->palette();
    pal.setColor(QPalette::ButtonText, Farbpalette::rot());
    abmelden->setPalette(pal);
    abmelden->setEnabled(a.abmeldenEnabled);
    connect(abmelden, &QPushButton::clicked, this, &SettingsScreen::bestaetigeAbmelden);
    konto_->addZeile(abmelden);
}

void SettingsScreen::aktualisiereAudio()
{
    const auto fuelle = [this](QComboBox *box, einstellungen::Richtung richtung,
                               const std::optional<QString> &gewaehlt) {
        box->clear();
        for (const einstellungen::Geraetewahl &wahl : einstellungen::geraeteWahl(softphone_.audioDevices(), richtung))
            box->addItem(wahl.titel, wahl.name ? QVariant(*wahl.name) : QVariant());
        // A chosen name that no device matches stays chosen; the picker just shows the default.
        const int index = gewaehlt ? box->findData(*gewaehlt) : 0;
        // findData gives -1 for a missing name. With the entries default, A and B, a chosen B
        // gives 2; once B is unplugged it gives -1 and index 0 is shown.
        box->setCurrentIndex(index < 0 ? 0 : index);
    };
    fuelle(mikrofon_, einstellungen::Richtung::Eingabe, softphone_.captureDeviceName());
    fuelle(ausgabe_, einstellungen::Richtung::Ausgabe, softphone_.playbackDeviceName());
}

// Works like the account section. A new registration text is changed in place, while the SIP
// account row appearing or going changes the row count and leads to a rebuild.
void SettingsScreen::aktualisiereInfo()
{
    const einstellungen::InfoStand stand{appVersion(appInfo()), softphone_.engineVersion(), softphone_.registration(),
                                         softphone_.settings(), account_.geraeteId()};
    const QList<einstellungen::Wertzeile> zeilen = einstellungen::infoZeilen(stand);
    if (infoZeilen_ && *infoZeilen_ == zeilen) return;
    if (infoZeilen_ && einstellungen::gleicheGestalt(*infoZeilen_, zeilen)) {
        for (const einstellungen::Wertzeile &z : zeilen)
            if (auto *zeile = zeileNamens<Wertzeile>(info_, z.label)) zeile->setWert(z.wert, z.zweiteZeile);
    } else {
        // Lives only in this branch, so the focus returns at its closing brace, after the new rows
        // are in.
        const FokusMerker fokus(info_);
        info_->leeren();
        for (const einstellungen::Wertzeile &z : zeilen) {
            auto *zeile = new Wertzeile(z.label, z.wert, z.zweiteZeile, info_);
            zeile->setObjectName(z.label);
            info_->addZeile(zeile);
        }
    }
    infoZeilen_ = zeilen;
}

void SettingsScreen::zeigeAnmeldung()
{
    // One sheet at a time: a second click while it is open does nothing, and neither does a click
    // without a factory to build one.
    if (blatt_ || !erzeugeAnmeldeBlatt_) return;
    QDialog *dialog = erzeugeAnmeldeBlatt_(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    blatt_ = dialog;
    // finished covers accepting and rejecting alike. blatt_ is cleared before the close that lets
    // the dialog be deleted, so no pointer to it stays behind and a new sheet can be opened.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        blatt_ = nullptr;
        dialog->close();
    });
    dialog->open();
}

// Asks first and signs out only from the confirming button; cancelling or pressing Escape makes no
// call to the account. A new box is built each time and deletes itself on closing.
void SettingsScreen::bestaetigeAbmelden()
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Von Zelvano abmelden?"),
                                QStringLiteral("Von Zelvano abmelden?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("abmeldenBestaetigung"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(QStringLiteral("Das Geraet wird in Zelvano abgemeldet; die SIP-Zugangsdaten werden vom "
                                           "Geraet geloescht. Andere Geraete bleiben angemeldet."));
    QPushButton *ja = box->addButton(QStringLiteral("Abmelden und Geraet entfernen"), QMessageBox::DestructiveRole);
    ja->setObjectName(QStringLiteral("abmeldenUndEntfernen"));
    QPushButton *nein = box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    nein->setObjectName(QStringLiteral("abbrechen"));
    // Enter lands on cancel, so a stray key press does not remove the device.
    box->setDefaultButton(nein);
    connect(ja, &QPushButton::clicked, this, [this] { account_.signOut(); });
    box->setWindowModality(Qt::WindowModal);
    box->open();
    // Sent after open, so a listener finds the box already shown.
    emit abmeldenBestaetigungGezeigt();
}

} // namespace kavoro
