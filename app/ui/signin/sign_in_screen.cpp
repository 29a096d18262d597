/*
 * Builds the sign-in widgets once and afterwards redraws them from signin::anzeige(). Typing and
 * changes of phase, error, session or settings all lead to aktualisiere(), which may be run again
 * at any time. Submitting hands the fields to the account, whose progress comes back through its
 * signals and appears on the button of the road remembered in codeFlow_. Showing the screen resets
 * and prefills the fields and starts a one-second tick for the countdown; hiding it clears the
 * password and gives up the tick. Closing is only requested from the host, through
 * schliessenAngefragt().
 */
#include "ui/signin/sign_in_screen.h"

#include "core/softphone.h"
#include "service/zelvano_account.h"
#include "ui/components/spinner.h"
#include "ui/components/wortmarke.h"
#include "ui/components/formularabschnitt.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavoro {

namespace {

// The colour is fetched in paintEvent() and not stored, so a repaint after a palette change
// already uses the new text colour.
class Trennlinie : public QWidget {
public:
    explicit Trennlinie(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Farbpalette::primaer(0.12)); }
};

// The title is set as accessible name as well, because the visible title is a separate label that
// mitTitel() puts above the field.
QLineEdit *feld(const QString &titel, const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(titel);
    edit->setFont(schrift(Textstil::body));
    return edit;
}

// A field with its title above it.
QWidget *mitTitel(const QString &titel, QLineEdit *edit, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    QLabel *label = formularText(titel, textstilGroesse(Textstil::callout), false, box);
    label->setBuddy(edit);
    layout->addWidget(label);
    edit->setParent(box);
    layout->addWidget(edit);
    return box;
}

// Qt reports the main Return key and the Enter key of the number pad as two different keys; both
// count here.
bool istReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// ---------------------------------------------------------------------------------------------

StrassenKnopf::StrassenKnopf(QWidget *parent) : QPushButton(parent)
{
    // Return reaches the screen, which decides what it means; the button never takes it.
    setAutoDefault(false);
    // The button's own text stays empty. Spinner and label lie in a layout on top of it, and the
    // equal stretches at both ends keep them in the middle.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    spinner_ = new Spinner(12, this);
    spinner_->hide();
    layout->addWidget(spinner_);
    layout->addSpacing(6);
    label_ = new QLabel(this);
    label_->setFont(schrift(Textstil::body));
    // Lets mouse events pass through the label to the button below, so a click on the text counts
    // as a click on the button.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label_);
    layout->addStretch(1);
}

// The accessible name has to follow the label here, since the button has no text of its own that
// assistive tools could read.
void StrassenKnopf::setBeschriftung(const signin::Beschriftung &beschriftung)
{
    beschriftung_ = beschriftung;
    label_->setText(beschriftung.text);
    spinner_->setVisible(beschriftung.laeuft);
    setAccessibleName(beschriftung.text);
    updateGeometry();
}

QSize StrassenKnopf::sizeHint() const
{
    const QSize base = QPushButton::sizeHint();
    // Keeps the style's height but never goes below 28: a base of 24 becomes 28, a base of 32
    // stays 32.
    return {base.width(), qMax(base.height(), 28)};
}

// ---------------------------------------------------------------------------------------------

SignInScreen::SignInScreen(Softphone &softphone, bool alsSperre, QWidget *parent)
    : QWidget(parent), softphone_(softphone), account_(softphone.account()), alsSperre_(alsSperre),
      letztePhase_(softphone.account().phase())
{
    setObjectName(alsSperre ? QStringLiteral("anmeldenSperre") : QStringLiteral("anmelden"));
    setAccessibleName(QStringLiteral("Anmelden"));
    setMinimumSize(440, 480);
    if (alsSperre_) setMaximumWidth(560);
    // Set before the first aktualisiere(), which computes the countdown from jetzt_ when the
    // account is already waiting for approval.
    jetzt_ = softphone_.clock().now();
    // Must come before the connections and the first aktualisiere(): the widget pointers without
    // an initialiser in the class get their values here, and the slots use them unchecked.
    baue();

    connect(&account_, &ZelvanoAccount::phaseChanged, this, &SignInScreen::phaseGeaendert);
    connect(&account_, &ZelvanoAccount::signInErrorChanged, this, &SignInScreen::aktualisiere);
    connect(&account_, &ZelvanoAccount::sessionChanged, this, &SignInScreen::aktualisiere);
    connect(&softphone_, &Softphone::settingsChanged, this, &SignInScreen::settingsGeaendert);
    // The signals report changes only, so the state the account already has is drawn once by hand.
    aktualisiere();
}

SignInScreen::~SignInScreen() = default;

void SignInScreen::baue()
{
    auto *aussen = new QVBoxLayout(this);
    aussen->setContentsMargins(0, 0, 0, 0);
    aussen->setSpacing(0);

    auto *kopf = new QHBoxLayout;
    kopf->setContentsMargins(16, 12, 16, 12);
    kopf->addWidget(new Wortmarke(18, this));
    kopf->addSpacing(8);
    auto *titel = formularText(QStringLiteral("Anmelden"), textstilGroesse(Textstil::headline), false, this);
    titel->setFont(schrift(Textstil::headline));
    titel->setWordWrap(false);
    kopf->addWidget(titel);
    kopf->addStretch(1);
    // In the lock schliessenKnopf_ stays null. aktualisiere() and keyPressEvent() test for that,
    // and any new use of the pointer must do the same.
    if (!alsSperre_) {
        schliessenKnopf_ = new QPushButton(QStringLiteral("Schliessen"), this);
        schliessenKnopf_->setObjectName(QStringLiteral("schliessen"));
        schliessenKnopf_->setAccessibleName(QStringLiteral("Schliessen"));
        schliessenKnopf_->setAutoDefault(false);
        connect(schliessenKnopf_, &QPushButton::clicked, this, &SignInScreen::schliessen);
        kopf->addWidget(schliessenKnopf_);
    }
    aussen->addLayout(kopf);
    aussen->addWidget(new Trennlinie(this));

    auto *scroll = new QScrollArea(this);
    // Not a stop of its own for Tab, where it would show no focus: the controls inside are,
    // and the area scrolls to each of them.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The form takes the width of the viewport, so it needs scrolling only when it is taller than
    // the window or has a minimum width above it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QWidget(scroll);
    form->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(16);

    // Intro
    auto *intro = new Formularabschnitt(QString(), form);
    auto *introBox = new QWidget(intro);
    auto *introLayout = new QVBoxLayout(introBox);
    introLayout->setContentsMargins(0, 4, 0, 4);
    introLayout->setSpacing(6);
    auto *introTitel =
        formularText(QStringLiteral("Mit Zelvano anmelden"), textstilGroesse(Textstil::headline), false, introBox);
    introTitel->setFont(schrift(Textstil::headline));
    introLayout->addWidget(introTitel);
    introLayout->addWidget(formularText(
        QStringLiteral("Die App holt sich deine Nebenstelle und den SIP-Zugang automatisch aus deinem Zelvano-Konto. "
                       "Nebenstellen und Geraete verwaltest du in Zelvano. Dein Passwort wird nicht auf dem Computer "
                       "gespeichert."),
        textstilGroesse(Textstil::footnote), true, introBox));
    intro->addZeile(introBox);
    layout->addWidget(intro);

    // Waiting for approval
    warteAbschnitt_ = new Formularabschnitt(QStringLiteral("Warte auf Freigabe im Dashboard"), form);
    // This section and the code section below take turns: aktualisiere() shows exactly one of
    // them, depending on whether the phase is waiting for approval.
    warteAbschnitt_->setObjectName(QStringLiteral("warteAbschnitt"));
    auto *warteBox = new QWidget(warteAbschnitt_);
    auto *warteLayout = new QHBoxLayout(warteBox);
    warteLayout->setContentsMargins(0, 0, 0, 0);
    warteLayout->setSpacing(10);
    warteLayout->addWidget(new Spinner(16, warteBox), 0, Qt::AlignTop);
    auto *warteTexte = new QVBoxLayout;
    warteTexte->setSpacing(4);
    warteTexte->addWidget(formularText(
        QStringLiteral("Im Zelvano-Dashboard erscheint jetzt dieser Computer. Dort \"Freigeben\" waehlen - die "
                       "Anmeldung laeuft hier automatisch weiter."),
        textstilGroesse(Textstil::footnote), false, warteBox));
    // Starts empty; aktualisiere() and tick() fill it while the account waits for approval.
    countdown_ = formularText(QString(), textstilGroesse(Textstil::footnote), true, warteBox);
    countdown_->setObjectName(QStringLiteral("countdown"));
    warteTexte->addWidget(countdown_);
    warteLayout->addLayout(warteTexte, 1);
    warteAbschnitt_->addZeile(warteBox);
    abbrechenKnopf_ = new QPushButton(QStringLiteral("Abbrechen"), warteAbschnitt_);
    abbrechenKnopf_->setObjectName(QStringLiteral("abbrechen"));
    abbrechenKnopf_->setAccessibleName(QStringLiteral("Abbrechen"));
    abbrechenKnopf_->setAutoDefault(false);
    connect(abbrechenKnopf_, &QPushButton::clicked, this, &SignInScreen::cancelPairing);
    warteAbschnitt_->addZeile(abbrechenKnopf_);
    layout->addWidget(warteAbschnitt_);

    // Code
    codeAbschnitt_ = new Formularabschnitt(QStringLiteral("Mit Code aus dem Dashboard anmelden"), form);
    codeAbschnitt_->setObjectName(QStringLiteral("codeAbschnitt"));
    codeAbschnitt_->addZeile(formularText(
        QStringLiteral("Im Zelvano-Dashboard unter Einstellungen > Softphone-App auf \"Geraet koppeln\" klicken, den "
                       "angezeigten Code hier eingeben und die Anmeldung dort freigeben."),
        textstilGroesse(Textstil::footnote), true, codeAbschnitt_));
    codeFeld_ = feld(QStringLiteral("Kopplungscode"), QStringLiteral("kopplungscode"), codeAbschnitt_);
    codeFeld_->setPlaceholderText(QStringLiteral("ABCD-EFGH"));
    codeFeld_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    codeFeld_->installEventFilter(this);
    // From here on a change of the text runs aktualisiere(), which also reads fields and buttons
    // created further down. So no text may be put into a field before baue() is through.
    connect(codeFeld_, &QLineEdit::textChanged, this, &SignInScreen::aktualisiere);
    codeAbschnitt_->addZeile(mitTitel(QStringLiteral("Kopplungscode"), codeFeld_, codeAbschnitt_));
    codeKnopf_ = new StrassenKnopf(codeAbschnitt_);
    codeKnopf_->setObjectName(QStringLiteral("codeKnopf"));
    connect(codeKnopf_, &QPushButton::clicked, this, &SignInScreen::submitCode);
    codeAbschnitt_->addZeile(codeKnopf_);
    layout->addWidget(codeAbschnitt_);

    // Sign-in error
    fehlerAbschnitt_ = new Formularabschnitt(QString(), form);
    // Left empty on purpose at this point: aktualisiere() puts in the error row when there is an
    // error and hides the whole section when there is none.
    fehlerAbschnitt_->setObjectName(QStringLiteral("fehlerAbschnitt"));
    layout->addWidget(fehlerAbschnitt_);

    // Blocked account
    kontoAbschnitt_ = new Formularabschnitt(QStringLiteral("Konto"), form);
    // Filled in the same way, with the reason and a retry button, once the phase is blocked.
    kontoAbschnitt_->setObjectName(QStringLiteral("kontoAbschnitt"));
    layout->addWidget(kontoAbschnitt_);

    // E-mail and password
    auto *emailAbschnitt = new Formularabschnitt(QString(), form);
    auto *emailBox = new QWidget(emailAbschnitt);
    auto *emailLayout = new QVBoxLayout(emailBox);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    emailLayout->setSpacing(8);
    aufklapper_ = new QToolButton(emailBox);
    aufklapper_->setObjectName(QStringLiteral("aufklapper"));
    aufklapper_->setText(QStringLiteral("Stattdessen mit E-Mail und Passwort anmelden"));
    aufklapper_->setAccessibleName(aufklapper_->text());
    aufklapper_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    aufklapper_->setArrowType(Qt::RightArrow);
    aufklapper_->setCheckable(true);
    aufklapper_->setAutoRaise(true);
    aufklapper_->setFont(schrift(Textstil::body));
    emailLayout->addWidget(aufklapper_);
    aufklappInhalt_ = new QWidget(emailBox);
    aufklappInhalt_->setObjectName(QStringLiteral("aufklappInhalt"));
    auto *inhalt = new QVBoxLayout(aufklappInhalt_);
    inhalt->setContentsMargins(0, 0, 0, 0);
    inhalt->setSpacing(8);
    emailFeld_ = feld(QStringLiteral("E-Mail"), QStringLiteral("email"), aufklappInhalt_);
    emailFeld_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    emailFeld_->installEventFilter(this);
    connect(emailFeld_, &QLineEdit::textChanged, this, &SignInScreen::aktualisiere);
    inhalt->addWidget(mitTitel(QStringLiteral("E-Mail"), emailFeld_, aufklappInhalt_));
    passwortFeld_ = feld(QStringLiteral("Passwort"), QStringLiteral("passwort"), aufklappInhalt_);
    passwortFeld_->setEchoMode(QLineEdit::Password);
    passwortFeld_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    passwortFeld_->installEventFilter(this);
    connect(passwortFeld_, &QLineEdit::textChanged, this, &SignInScreen::aktualisiere);
    inhalt->addWidget(mitTitel(QStringLiteral("Passwort"), passwortFeld_, aufklappInhalt_));
    anmeldenKnopf_ = new StrassenKnopf(aufklappInhalt_);
    anmeldenKnopf_->setObjectName(QStringLiteral("anmeldenKnopf"));
    connect(anmeldenKnopf_, &QPushButton::clicked, this, &SignInScreen::submitPassword);
    inhalt->addWidget(anmeldenKnopf_);
    // Hidden by hand to match the unchecked fold-out button, because toggled() fires only when the
    // checked state changes.
    aufklappInhalt_->hide();
    emailLayout->addWidget(aufklappInhalt_);
    // Arrow and content hang on toggled() and not on clicked(), so setChecked() in prefill() and
    // setzeZurueck() opens and folds the section just as a click does.
    connect(aufklapper_, &QToolButton::toggled, this, [this](bool auf) {
        aufklapper_->setArrowType(auf ? Qt::DownArrow : Qt::RightArrow);
        aufklappInhalt_->setVisible(auf);
    });
    emailAbschnitt->addZeile(emailBox);
    layout->addWidget(emailAbschnitt);
    layout->addStretch(1);

    scroll->setWidget(form);
    aussen->addWidget(scroll, 1);
}

// Reads the account and the fields afresh at each call and stores nothing, so the host gets the
// current state even between two redraws.
signin::Anzeige SignInScreen::anzeige() const
{
    const signin::Stand stand{account_.phase(),      codeFlow_,
                              codeFeld_->text(),     emailFeld_->text(),
                              passwortFeld_->text(), account_.signInError()};
    return signin::anzeige(stand);
}

// Stricter than schliessenEnabled in Anzeige, which knows nothing of the lock and is true for an
// idle lock as well.
bool SignInScreen::kannSchliessen() const
{
    return !alsSperre_ && !signin::istBeschaeftigt(account_.phase());
}

void SignInScreen::aktualisiere()
{
    const signin::Anzeige a = anzeige();
    warteAbschnitt_->setVisible(a.wartet);
    codeAbschnitt_->setVisible(!a.wartet);
    // Uses the stored jetzt_ and not the clock, so a redraw caused by typing shows the same
    // remaining time as the last tick. The phase's until() is read only while it is waiting.
    if (a.wartet) countdown_->setText(signin::countdownText(account_.phase().until(), jetzt_));
    codeKnopf_->setBeschriftung(a.codeButton);
    codeKnopf_->setEnabled(a.codeButtonEnabled);
    anmeldenKnopf_->setBeschriftung(a.anmeldenButton);
    anmeldenKnopf_->setEnabled(a.anmeldenButtonEnabled);
    aufklapper_->setEnabled(a.aufklappbarEnabled);
    aufklappInhalt_->setEnabled(a.aufklappbarEnabled);
    if (schliessenKnopf_) schliessenKnopf_->setEnabled(a.schliessenEnabled);

    const QString fehlerText = a.fehler.value_or(QString());
    // aktualisiere() runs on each keystroke, so an unchanged row is left standing and not rebuilt.
    // The comparison relies on the row carrying its message as accessible name; if that changed,
    // the row would be replaced on every call.
    if (!fehlerZeile_ || fehlerZeile_->accessibleName() != fehlerText) {
        fehlerAbschnitt_->leeren();
        // The old row goes with leeren(), so the pointer is dropped at once; without a new error
        // it has to stay null.
        fehlerZeile_ = nullptr;
        if (a.fehler) {
            fehlerZeile_ = symbolZeile(QStringLiteral("exclamationmark.triangle"), *a.fehler, Farbpalette::rot());
            fehlerZeile_->setObjectName(QStringLiteral("fehler"));
            fehlerAbschnitt_->addZeile(fehlerZeile_);
        }
    }
    fehlerAbschnitt_->setVisible(a.fehler.has_value());

    const QString grund = a.sperrgrund.value_or(QString());
    // Same scheme as for the error. The retry button is made and removed together with the reason,
    // so the two never get out of step.
    if (!sperrZeile_ || sperrZeile_->accessibleName() != grund) {
        kontoAbschnitt_->leeren();
        sperrZeile_ = nullptr;
        if (a.sperrgrund) {
            sperrZeile_ = symbolZeile(QStringLiteral("exclamationmark.triangle"), grund, Farbpalette::orange());
            sperrZeile_->setObjectName(QStringLiteral("sperrgrund"));
            kontoAbschnitt_->addZeile(sperrZeile_);
            auto *retry = new QPushButton(QStringLiteral("Erneut versuchen"));
            retry->setObjectName(QStringLiteral("erneutVersuchen"));
            retry->setAccessibleName(retry->text());
            retry->setAutoDefault(false);
            connect(retry, &QPushButton::clicked, this, &SignInScreen::retryProvisioning);
            kontoAbschnitt_->addZeile(retry);
        }
    }
    kontoAbschnitt_->setVisible(a.sperrgrund.has_value());
}

// Clearing a filled field sends textChanged() and thus redraws the screen along the way. Folding
// the section in also matters to prefill(), which picks the focus by whether it is open.
void SignInScreen::setzeZurueck()
{
    codeFeld_->clear();
    emailFeld_->clear();
    passwortFeld_->clear();
    codeFlow_ = false;
    aufklapper_->setChecked(false);
}

void SignInScreen::prefill()
{
    const QString email = account_.email();
    if (!email.isEmpty()) {
        emailFeld_->setText(email);
        // Opened before the focus is chosen, since a field inside a hidden section could not take
        // it. With a known address the cursor lands in the password field, without one in the code
        // field.
        aufklapper_->setChecked(true);
    }
    switch (signin::startFokus(aufklapper_->isChecked(), emailFeld_->text())) {
    case signin::Feld::Code: codeFeld_->setFocus(); break;
    case signin::Feld::Email: emailFeld_->setFocus(); break;
    case signin::Feld::Passwort: passwortFeld_->setFocus(); break;
    }
}

void SignInScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. That is no new appearance, and what was typed must survive it.
    if (event->spontaneous()) return;
    // Every appearance starts afresh; only the e-mail address comes back.
    setzeZurueck();
    // Allows one new closing request for this appearance; without this a sheet that is shown again
    // could no longer ask to close.
    schliessenGemeldet_ = false;
    // Takes the present phase as the starting point, so a sheet opened on an account that is
    // already ready does not close on a signal that brings the same phase again.
    letztePhase_ = account_.phase();
    prefill();
    // Refreshes the time and starts the chain of ticks, which lasts until hideEvent() gives up the
    // handle.
    tick();
}

void SignInScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // The password lives only in the field, and only while the screen is shown.
    passwortFeld_->clear();
    uhr_.reset();
}

// Touches only the countdown text and the stored time. A code running out changes the wording here
// but not the phase, which is the account's to change.
void SignInScreen::tick()
{
    jetzt_ = softphone_.clock().now();
    if (account_.phase().kind() == ZelvanoPhase::Kind::WartetAufFreigabe)
        countdown_->setText(signin::countdownText(account_.phase().until(), jetzt_));
    planeTick();
}

void SignInScreen::planeTick()
{
    // Asks for one call a second ahead; that tick() then plans the next. The QPointer turns null
    // when the screen is destroyed, so a late call does nothing.
    uhr_ = softphone_.clock().schedule(std::chrono::seconds(1), [self = QPointer<SignInScreen>(this)] {
        if (self) self->tick();
    });
}

bool SignInScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The type is checked first because the cast to QKeyEvent is valid only for key events.
    if (event->type() == QEvent::KeyPress && istReturn(static_cast<QKeyEvent *>(event))) {
        // Each field's Return is taken here, so it never also reaches the screen's default.
        if (watched == codeFeld_)
            submitCode();
        else if (watched == emailFeld_)
            passwortFeld_->setFocus();
        else if (watched == passwortFeld_)
            submitPassword();
        else
            return QWidget::eventFilter(watched, event);
        // Taken even when the submit was turned down, for instance with an incomplete code.
        // Otherwise keyPressEvent() would see the same Return and try the code road, even from the
        // password field.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SignInScreen::keyPressEvent(QKeyEvent *event)
{
    if (istReturn(event)) {
        // The code button is the default action.
        if (codeAbschnitt_->isVisible()) submitCode();
        event->accept();
        return;
    }
    // With the button disabled Escape is still accepted, so it does not travel on to the host
    // while a sign-in runs. In the lock there is no button, and the key goes to the base class
    // like any other.
    if (event->key() == Qt::Key_Escape && schliessenKnopf_) {
        if (schliessenKnopf_->isEnabled()) schliessen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Return arrives here without passing through the button, so its enabled state protects nothing
// and the rule is asked again. The check also turns down a second submit once the phase is busy.
void SignInScreen::submitCode()
{
    if (!signin::canRedeemCode(account_.phase(), codeFeld_->text())) return;
    if (QWidget *focused = focusWidget()) focused->clearFocus();
    // Set before the account is called, so that a phase change reported during the call already
    // finds the right road and shows its progress on the code button.
    codeFlow_ = true;
    // The answer may come after the screen is gone, hence the QPointer. The code is cleared only
    // after a successful sign-in; after a failure it stays in the field to be corrected.
    account_.startKopplung(codeFeld_->text(), [self = QPointer<SignInScreen>(this)] {
        if (self && self->account_.isSignedIn()) self->codeFeld_->clear();
    });
    aktualisiere();
}

// Mirrors submitCode() for the other road: codeFlow_ false moves the progress display to the
// password button, and a rejected password stays in the field until it is changed or the screen is
// hidden.
void SignInScreen::submitPassword()
{
    if (!signin::canSignInWithPassword(account_.phase(), emailFeld_->text(), passwortFeld_->text())) return;
    if (QWidget *focused = focusWidget()) focused->clearFocus();
    codeFlow_ = false;
    account_.signIn(emailFeld_->text(), passwortFeld_->text(), [self = QPointer<SignInScreen>(this)] {
        if (self && self->account_.isSignedIn()) self->passwortFeld_->clear();
    });
    aktualisiere();
}

// The task is null when no pairing exists. The screen redraws nothing here; it leaves the waiting
// section when the account reports a new phase.
void SignInScreen::cancelPairing()
{
    if (const std::shared_ptr<ZelvanoAccountTask> &task = account_.kopplungTask()) task->cancel();
}

// codeFlow_ is left as it is, so a following provisioning phase shows on the button of the last
// road. On a freshly opened screen that is the password button.
void SignInScreen::retryProvisioning()
{
    account_.reprovision(QStringLiteral("manuell"));
}

void SignInScreen::phaseGeaendert()
{
    const ZelvanoPhase phase = account_.phase();
    // Compared with the last phase seen, because only a real change may close the sheet, not a
    // repeated signal.
    const bool geaendert = !(phase == letztePhase_);
    letztePhase_ = phase;
    // Brings the time up to date before the redraw, so a countdown that starts now does not begin
    // with a value left from the last tick.
    jetzt_ = softphone_.clock().now();
    aktualisiere();
    // Phase and settings can become complete in either order. This check covers settings that were
    // there first, settingsGeaendert() those that arrive later.
    if (geaendert && isVisible() && signin::schliesstBeiPhase(alsSperre_, phase, softphone_.settings())) schliessen();
}

void SignInScreen::settingsGeaendert()
{
    aktualisiere();
    if (isVisible() && signin::schliesstBeiSettings(alsSperre_, softphone_.settings())) schliessen();
}

void SignInScreen::schliessen()
{
    if (alsSperre_ || schliessenGemeldet_) return;
    // Set before the signal goes out, as the host may react within the emit and lead back here.
    // When a ready phase and new settings arrive one after the other, the second call ends at the
    // check above.
    schliessenGemeldet_ = true;
    emit schliessenAngefragt();
}

} // namespace kavoro
