/*
 * Builds the call screen's widget tree once and afterwards only updates it: the constructor
 * creates the second-call row and the card, wires the buttons, and then each signal from the
 * Softphone or the palette leads to refresh(). That method copies the current call into call_,
 * lets the plain functions of the call model decide texts, visibility and enabled flags, and
 * writes the results into the widgets. It ends by starting the timer chain in refreshTimer() and
 * by fitting the card to the height in verdichte(). Button clicks travel the other way, into the
 * Softphone's operations, and their effect shows with the next refresh. The number entry sheet is
 * tied to one call by its id and is closed when that call disappears.
 */
#include "ui/call/call_screen.h"

#include "core/anrufe.h"
#include "core/softphone.h"
#include "core/weiterleitung.h"
#include "features/kontaktbuch.h"
#include "features/vertretung_manager.h"
#include "ui/call/audio_device_menu.h"
#include "ui/call/call_model.h"
#include "ui/call/number_entry_sheet.h"
#include "ui/call/zweites_gespraech.h"
#include "ui/components/avatar.h"
#include "ui/components/karte.h"
#include "ui/components/platzbedarf.h"
#include "ui/components/rundmenue.h"
#include "ui/components/rundtaste.h"
#include "ui/components/waehltastatur.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace kavoro {

namespace {

// The bell on the ringing avatar: a white bell in a green circle, ringed in the control
// background so that it stands off the avatar.
class KlingelAbzeichen : public QWidget {
public:
    // Lies on top of the avatar as a child widget of the same container; being transparent for the
    // mouse, it leaves clicks to what is beneath it.
    explicit KlingelAbzeichen(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(34, 34);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen of width 3 is centred on the outline, so half of it falls outside the ellipse.
        // Insetting by 1.5 gives a circle of 31 in the widget of 34, and the ring's outer edge
        // ends exactly at the widget's border instead of being cut off.
        const QRectF kreis = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(Farbpalette::flaeche(), 3));
        p.setBrush(Farbpalette::gruen());
        p.drawEllipse(kreis);
        zeichneSymbol(p, QStringLiteral("bell.fill"), kreis.center(), 15, Qt::white);
    }
};

// Plain text is forced because a QLabel otherwise guesses the format: a name such as "<b>A</b>"
// would be drawn as bold "A" instead of as written.
QLabel *textZeile(QWidget *parent, const QString &objectName, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Starts from the label's own palette and replaces two roles only. The colour is fixed in the
// label from then on, so a change of the colour palette reaches it only through another call,
// which refresh() makes.
void setTextFarbe(QLabel &label, const QColor &farbe)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, farbe);
    palette.setColor(QPalette::Text, farbe);
    label.setPalette(palette);
}

// Opens a centred row: the stretch added here and the one added by schliesse() share the free
// width equally. Widgets must be added between the two calls; without the closing stretch the row
// would be pushed to the right. The layout has no parent until the caller adds it to another
// layout.
QHBoxLayout *reihe(int abstand)
{
    auto *r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(abstand);
    r->addStretch(1);
    return r;
}

void schliesse(QHBoxLayout *r)
{
    r->addStretch(1);
}

// The switch names each tone and has no default, so that compilers can warn when a tone is added;
// the return behind it serves a value outside the enumeration.
QColor tonFarbe(GespraechTon ton)
{
    switch (ton) {
    case GespraechTon::Klingelt: return Farbpalette::gruen();
    case GespraechTon::Gehalten: return Farbpalette::orange();
    case GespraechTon::Akzent: return Farbpalette::akzent();
    }
    return Farbpalette::akzent();
}

} // namespace

// The build methods append to the card's content layout, so their order here is the order from top
// to bottom. They also set the widget pointers, which have no initial value, so connectButtons()
// and the first refresh() must come after them.
CallScreen::CallScreen(Softphone &softphone, QWidget *parent)
    : QWidget(parent), softphone_(softphone), clock_(&softphone.clock())
{
    setObjectName(QStringLiteral("callScreen"));
    auto *stapel = new QVBoxLayout(this);
    stapel_ = stapel;
    stapel->setContentsMargins(0, 0, 0, 0);
    stapel->setSpacing(20);

    zweites_ = new ZweitesGespraech(softphone_, this);
    stapel->addWidget(zweites_);

    karte_ = new Karte(28, this);
    karte_->setObjectName(QStringLiteral("gespraechKarte"));
    karte_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stapel->addWidget(karte_, 1);
    QVBoxLayout *inhalt = karte_->inhaltLayout();
    // The three spacers (12, 24 and 12) take up the card's spare height and keep header and
    // controls apart. These heights are only preferred ones: with an expanding policy a spacer may
    // shrink to nothing when room is short.
    inhalt->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));

    buildHeader();
    inhalt->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));

    buildRingingControls();
    buildInCallControls();
    inhalt->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));

    connectButtons();

    connect(&softphone_, &Softphone::callsChanged, this, &CallScreen::refresh);
    connect(&softphone_, &Softphone::registrationChanged, this, &CallScreen::refresh);
    connect(&softphone_, &Softphone::changed, this, &CallScreen::refresh);
    // Colours are written into the widgets as fixed values, so a change of the palette needs a
    // full redraw.
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, this, &CallScreen::refresh);
    refresh();
}

// The header: the avatar with its ring badge, then the texts.
void CallScreen::buildHeader()
{
    auto *kopf = new QVBoxLayout;
    kopf_ = kopf;
    kopf->setSpacing(14);
    // Avatar and badge are placed by hand in this container, not by a layout. The badge is created
    // second and therefore is stacked above the avatar; wendeAn() has to resize and move both
    // whenever the avatar's size changes.
    auto *avatarFlaeche = new QWidget(karte_);
    avatarFlaeche_ = avatarFlaeche;
    avatarFlaeche->setFixedSize(112, 112);
    avatar_ =
        new Avatar(std::nullopt, QStringLiteral("phone.arrow.down.left"), 112, Farbpalette::akzent(), avatarFlaeche);
    avatar_->setObjectName(QStringLiteral("gespraechAvatar"));
    avatar_->move(0, 0);
    abzeichen_ = new KlingelAbzeichen(avatarFlaeche);
    abzeichen_->setObjectName(QStringLiteral("klingelAbzeichen"));
    // The badge sits flush in the lower right corner: 112 - 34 puts its top left corner at 78, 78.
    abzeichen_->move(112 - 34, 112 - 34);
    kopf->addWidget(avatarFlaeche, 0, Qt::AlignHCenter);

    auto *texte = new QVBoxLayout;
    texte_ = texte;
    texte->setSpacing(6);
    name_ = textZeile(karte_, QStringLiteral("gespraechName"), schrift(34, QFont::Bold));
    name_->setWordWrap(true);
    // Caps the wrapped name at two lines plus 4 pixels; wendeAn() sets this limit again for each
    // step and may lower it to one line.
    name_->setMaximumHeight(2 * QFontMetrics(name_->font()).lineSpacing() + 4);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nummer_ = textZeile(karte_, QStringLiteral("gespraechNummer"), schrift(Textstil::title3));
    nummer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    firma_ = textZeile(karte_, QStringLiteral("gespraechFirma"), schrift(Textstil::callout));
    status_ = textZeile(karte_, QStringLiteral("gespraechStatus"), schrift(Textstil::title3));
    timer_ = textZeile(karte_, QStringLiteral("gespraechDauer"), schrift(22, QFont::Medium));
    // This top margin of 4 is part of the fixed height computed below: with font heights of 27 and
    // 29, both labels become 4 + 29 = 33 high. Changing the margin means changing the 4 there too.
    status_->setContentsMargins(0, 4, 0, 0);
    timer_->setContentsMargins(0, 4, 0, 0);
    // One line shows at a time, the timer or a text such as "Gehalten": both as high as the
    // taller, so that the card does not move when they swap.
    const int statusHoehe = 4 + qMax(QFontMetrics(status_->font()).height(), QFontMetrics(timer_->font()).height());
    status_->setFixedHeight(statusHoehe);
    timer_->setFixedHeight(statusHoehe);
    for (QLabel *label : {name_, nummer_, firma_, status_, timer_}) texte->addWidget(label);
    kopf->addLayout(texte);
    karte_->inhaltLayout()->addLayout(kopf);
}

// The controls while a call rings: reject and answer, and below them the ways to pass the
// call on at once.
void CallScreen::buildRingingControls()
{
    klingelTasten_ = new QWidget(karte_);
    klingelTasten_->setObjectName(QStringLiteral("klingelTasten"));
    auto *klingelSpalte = new QVBoxLayout(klingelTasten_);
    klingelSpalte_ = klingelSpalte;
    klingelSpalte->setContentsMargins(0, 0, 0, 0);
    klingelSpalte->setSpacing(28);
    // Escape is given to this button and to "Auflegen". The two sit in containers of which
    // refresh() shows exactly one, so a shown card offers one of them at a time.
    ablehnen_ = new Rundtaste(QStringLiteral("Ablehnen"), QStringLiteral("phone.down.fill"), Farbpalette::rot(), true,
                              false, 84, QKeySequence(Qt::Key_Escape), klingelTasten_);
    ablehnen_->setObjectName(QStringLiteral("ablehnen"));
    annehmen_ = new Rundtaste(QStringLiteral("Annehmen"), QStringLiteral("phone.fill"), Farbpalette::gruen(), true,
                              false, 84, QKeySequence(Qt::Key_Return), klingelTasten_);
    annehmen_->setObjectName(QStringLiteral("annehmen"));
    auto *erste = reihe(64);
    erste->addWidget(ablehnen_);
    erste->addWidget(annehmen_);
    schliesse(erste);
    klingelSpalte->addLayout(erste);
    anMailbox_ = new Rundtaste(QStringLiteral("An Mailbox"), QStringLiteral("recordingtape"), Farbpalette::akzent(),
                               false, false, 60, QKeySequence(), klingelTasten_);
    anMailbox_->setObjectName(QStringLiteral("anMailbox"));
    anMailbox_->setToolTip(QStringLiteral("Anruf annehmen und sofort an die KI-Mailbox geben"));
    anAgent_ =
        new Rundmenue(QStringLiteral("An KI-Agent"), agentSymbol(), Farbpalette::akzent(), false, 60, klingelTasten_);
    anAgent_->setObjectName(QStringLiteral("anAgent"));
    anAgent_->setToolTip(QStringLiteral("Anruf annehmen und sofort an einen KI-Agenten geben"));
    // The agents are read when the callback runs, not when the button is built, so the menu
    // follows changes in the list of available agents.
    anAgent_->setInhalt([this](QMenu &menu) { fillAgentMenu(menu); });
    haltenUndAnnehmen_ = new Rundtaste(QStringLiteral("Halten + Annehmen"), QStringLiteral("pause.fill"),
                                       Farbpalette::akzent(), false, false, 60, QKeySequence(), klingelTasten_);
    haltenUndAnnehmen_->setObjectName(QStringLiteral("haltenUndAnnehmen"));
    haltenUndAnnehmen_->setToolTip(QStringLiteral("Aktives Gespraech halten und den Anklopfer annehmen"));
    auto *zweite = reihe(28);
    zweite->addWidget(anMailbox_);
    zweite->addWidget(anAgent_);
    zweite->addWidget(haltenUndAnnehmen_);
    schliesse(zweite);
    klingelSpalte->addLayout(zweite);
    karte_->inhaltLayout()->addWidget(klingelTasten_);
}

// The controls during a call: two rows of call functions (which the DTMF keypad replaces when
// shown), then back and hang up.
void CallScreen::buildInCallControls()
{
    gespraechTasten_ = new QWidget(karte_);
    gespraechTasten_->setObjectName(QStringLiteral("gespraechTasten"));
    auto *gespraechSpalte = new QVBoxLayout(gespraechTasten_);
    gespraechSpalte_ = gespraechSpalte;
    gespraechSpalte->setContentsMargins(0, 0, 0, 0);
    gespraechSpalte->setSpacing(28);
    // The two upper rows have a container of their own so that they can be hidden as one. The
    // keypad follows them in the same column, and refresh() makes exactly one of the two visible,
    // while the last row with "Auflegen" stays outside this swap.
    obereReihen_ = new QWidget(gespraechTasten_);
    auto *obere = new QVBoxLayout(obereReihen_);
    obere_ = obere;
    obere->setContentsMargins(0, 0, 0, 0);
    obere->setSpacing(22);
    stumm_ = new Rundtaste(QStringLiteral("Stumm"), QStringLiteral("mic.fill"), Farbpalette::akzent(), false, false, 72,
                           QKeySequence(), obereReihen_);
    stumm_->setObjectName(QStringLiteral("stumm"));
    halten_ = new Rundtaste(QStringLiteral("Halten"), QStringLiteral("pause.fill"), Farbpalette::akzent(), false, false,
                            72, QKeySequence(), obereReihen_);
    halten_->setObjectName(QStringLiteral("halten"));
    // Both are switches: assistive technology reads them as checked or not. The check state
    // follows the call (refresh), never the click alone.
    stumm_->setCheckable(true);
    halten_->setCheckable(true);
    audio_ = new AudioDeviceMenu(softphone_, obereReihen_);
    auto *oben = reihe(36);
    oben->addWidget(stumm_);
    oben->addWidget(halten_);
    oben->addWidget(audio_);
    schliesse(oben);
    obere->addLayout(oben);
    weiterleiten_ = new Rundmenue(QStringLiteral("Weiterleiten"), QStringLiteral("arrow.turn.up.right"),
                                  Farbpalette::akzent(), false, 72, obereReihen_);
    weiterleiten_->setObjectName(QStringLiteral("weiterleiten"));
    weiterleiten_->setInhalt([this](QMenu &menu) { fillForwardMenu(menu); });
    neuerAnruf_ = new Rundtaste(QStringLiteral("Neuer Anruf"), QStringLiteral("plus"), Farbpalette::akzent(), false,
                                false, 72, QKeySequence(), obereReihen_);
    neuerAnruf_->setObjectName(QStringLiteral("neuerAnruf"));
    tasten_ = new Rundtaste(QStringLiteral("Tasten"), QStringLiteral("circle.grid.3x3.fill"), Farbpalette::akzent(),
                            false, false, 72, QKeySequence(), obereReihen_);
    tasten_->setObjectName(QStringLiteral("tasten"));
    auto *unten = reihe(36);
    unten->addWidget(weiterleiten_);
    unten->addWidget(neuerAnruf_);
    unten->addWidget(tasten_);
    schliesse(unten);
    obere->addLayout(unten);
    gespraechSpalte->addWidget(obereReihen_);

    keypad_ = new Waehltastatur(64, Waehltastatur::standardReihen(), gespraechTasten_);
    keypad_->setObjectName(QStringLiteral("dtmfTastatur"));
    gespraechSpalte->addWidget(keypad_, 0, Qt::AlignHCenter);

    zurueck_ = new Rundtaste(QStringLiteral("Zurueck"), QStringLiteral("chevron.down"), Farbpalette::akzent(), false,
                             false, 84, QKeySequence(), gespraechTasten_);
    zurueck_->setObjectName(QStringLiteral("zurueck"));
    auflegen_ = new Rundtaste(QStringLiteral("Auflegen"), QStringLiteral("phone.down.fill"), Farbpalette::rot(), true,
                              false, 84, QKeySequence(Qt::Key_Escape), gespraechTasten_);
    auflegen_->setObjectName(QStringLiteral("auflegen"));
    auto *letzte = reihe(64);
    letzte->addWidget(zurueck_);
    letzte->addWidget(auflegen_);
    schliesse(letzte);
    gespraechSpalte->addLayout(letzte);
    karte_->inhaltLayout()->addWidget(gespraechTasten_);
}

void CallScreen::connectButtons()
{
    // The buttons act on the call as it was last drawn; hold alone asks again.
    connect(ablehnen_, &QAbstractButton::clicked, this, [this] {
        // call_ is empty when there is no current call; a click that still arrives then does
        // nothing.
        if (call_) softphone_.anrufe().hangup(*call_);
    });
    connect(auflegen_, &QAbstractButton::clicked, this, [this] {
        if (call_) softphone_.anrufe().hangup(*call_);
    });
    // Both buttons make the same request, answer(); no hold is asked for here. They differ in
    // their caption, size and in when refresh() shows them.
    for (Rundtaste *taste : {annehmen_, haltenUndAnnehmen_})
        connect(taste, &QAbstractButton::clicked, this, [this] {
            if (call_) softphone_.anrufe().answer(*call_);
        });
    connect(anMailbox_, &QAbstractButton::clicked, this, &CallScreen::forwardToMailbox);
    // A click flips the check mark by itself; what shows is the call's state afterwards.
    connect(stumm_, &QAbstractButton::clicked, this, [this] {
        // If the toggle leads to refresh() before it returns, call_ already holds the new state.
        // Otherwise the click's check mark is taken back until the change arrives: on an unmuted
        // call the click sets the mark, call_->muted is still false, and the mark goes off again.
        toggleMute();
        stumm_->setChecked(call_ && call_->muted);
    });
    connect(halten_, &QAbstractButton::clicked, this, [this] {
        toggleHold();
        halten_->setChecked(call_ && call_->onHold);
    });
    connect(neuerAnruf_, &QAbstractButton::clicked, this, [this] { openNumberSheet(NumberSheet::secondCall); });
    connect(tasten_, &QAbstractButton::clicked, this, [this] { setShowKeypad(true); });
    connect(zurueck_, &QAbstractButton::clicked, this, [this] { setShowKeypad(false); });
    connect(keypad_, &Waehltastatur::tasteGedrueckt, this, &CallScreen::sendDTMF);
}

CallScreen::~CallScreen() = default;

// Only the pointer is kept, so the clock must live as long as the screen uses it. refreshTimer()
// drops the tick planned with the previous clock and, if a timer is showing, plans a new one with
// this clock.
void CallScreen::setClock(Clock &clock)
{
    clock_ = &clock;
    refreshTimer();
}

// Passed to the sheet as its submit callback. A second call reports what dial() returns; a
// transfer without a current call returns false and starts nothing.
bool CallScreen::submitNumber(const QString &number, NumberSheet sheet)
{
    if (sheet == NumberSheet::secondCall) return softphone_.anrufe().dial(number);
    const auto call = softphone_.anrufe().currentCall();
    if (!call) return false;
    softphone_.weiterleitung().transfer(number);
    // `call` is a copy from before the transfer, so its flag says nothing about the outcome. The
    // call is looked up again by its id in the present list, and its transferring flag is the
    // answer.
    for (const ActiveCall &c : softphone_.calls())
        if (c.id == call->id) return c.transferring;
    // The call ended while being handed over.
    return true;
}

// No call is handed over here; which one receives the tone is decided behind anrufe(), not by
// call_.
void CallScreen::sendDTMF(const QString &digit)
{
    softphone_.anrufe().sendDTMF(digit);
}

void CallScreen::toggleMute()
{
    softphone_.anrufe().toggleMute();
}

// Passes the wanted state instead of a bare toggle: a call with onHold false is asked to go to
// true, and the reverse. The value comes from the freshly fetched call, so a drawing that lags
// behind does not reverse the request.
void CallScreen::toggleHold()
{
    const auto call = softphone_.anrufe().currentCall();
    if (!call || call->state != CallState::Confirmed) return;
    softphone_.anrufe().setHold(call->id, !call->onHold);
}

// Serves both the ringing button and the forwarding menu of a connected call; either way the call
// last drawn goes through answerAndForward().
void CallScreen::forwardToMailbox()
{
    if (call_) softphone_.weiterleitung().answerAndForward(*call_, Weiterleitungsziel::mailbox());
}

void CallScreen::forwardToAgent(const VoiceAgentZiel &agent)
{
    if (call_) softphone_.weiterleitung().answerAndForward(*call_, Weiterleitungsziel::zuAgent(agent));
}

// Opens at most one sheet at a time, and none without a current call. open() returns at once, so
// the number arrives later through the callback, which carries its own copy of `sheet` and does
// not depend on numberSheet_.
void CallScreen::openNumberSheet(NumberSheet sheet)
{
    if (sheet_ || !call_) return;
    const bool transfer = sheet == NumberSheet::transfer;
    numberSheet_ = sheet;
    auto *dialog = new NumberEntrySheet(
        softphone_, transfer ? QStringLiteral("Weiterleiten an") : QStringLiteral("Zweiter Anruf"),
        transfer ? QStringLiteral("Weiterleiten") : QStringLiteral("Anrufen"),
        [this, sheet](const QString &number) { return submitNumber(number, sheet); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Runs however the sheet ends, accepted or rejected. sheet_ is not cleared here: as a QPointer
    // it becomes null by itself once the dialog is deleted, and until then openNumberSheet()
    // refuses a new sheet.
    connect(dialog, &QDialog::finished, this, [this] {
        numberSheet_.reset();
        sheetCallId_.reset();
    });
    sheet_ = dialog;
    sheetCallId_ = call_->id;
    dialog->open();
}

// Searches all calls, not just the current one: a sheet stays open while its call lives on as the
// other call. After the sheet has finished, sheetCallId_ is empty and the method returns early,
// even if the dialog is still waiting to be deleted.
void CallScreen::schliesseVerwaistesBlatt()
{
    if (!sheet_ || !sheetCallId_) return;
    for (const ActiveCall &call : softphone_.calls())
        if (call.id == *sheetCallId_) return;
    // Closing deletes the sheet later (it deletes itself on close), so this is safe even when
    // the sheet's own submit ended the call.
    sheet_->reject();
}

// The early return spares a redraw when nothing changes. refresh() resets showKeypad_ directly
// instead of calling this method, which would start a second refresh inside the first.
void CallScreen::setShowKeypad(bool show)
{
    if (showKeypad_ == show) return;
    showKeypad_ = show;
    refresh();
}

void CallScreen::fillAgentMenu(QMenu &menu)
{
    for (const WeiterleitenEintrag &eintrag : agentMenue(softphone_.vertretung().verfuegbareAgenten())) {
        QAction *action = menu.addAction(symbolIcon(eintrag.symbol, Farbpalette::primaer()), eintrag.titel);
        // Copied because the menu item can be triggered long after this loop and its list are
        // gone; the lambda then keeps a copy of its own.
        const VoiceAgentZiel agent = *eintrag.agent;
        connect(action, &QAction::triggered, this, [this, agent] { forwardToAgent(agent); });
    }
}

// A number takes the longer way through the sheet and submitNumber(), which ends in transfer().
// Mailbox and agents need no further input and go straight to answerAndForward().
void CallScreen::fillForwardMenu(QMenu &menu)
{
    for (const WeiterleitenEintrag &eintrag : weiterleitenMenue(softphone_.vertretung().verfuegbareAgenten())) {
        switch (eintrag.art) {
        case WeiterleitenEintrag::Art::Trenner: menu.addSeparator(); break;
        case WeiterleitenEintrag::Art::Rufnummer:
            connect(menu.addAction(symbolIcon(eintrag.symbol, Farbpalette::primaer()), eintrag.titel),
                    &QAction::triggered, this, [this] { openNumberSheet(NumberSheet::transfer); });
            break;
        case WeiterleitenEintrag::Art::Mailbox:
            connect(menu.addAction(symbolIcon(eintrag.symbol, Farbpalette::primaer()), eintrag.titel),
                    &QAction::triggered, this, &CallScreen::forwardToMailbox);
            break;
        case WeiterleitenEintrag::Art::Agent: {
            const VoiceAgentZiel agent = *eintrag.agent;
            connect(menu.addAction(symbolIcon(eintrag.symbol, Farbpalette::primaer()), eintrag.titel),
                    &QAction::triggered, this, [this, agent] { forwardToAgent(agent); });
            break;
        }
        }
    }
}

// Redraws everything from the Softphone's present state and may be called at any time after
// construction. Repeating it without a change of state gives the same picture.
void CallScreen::refresh()
{
    const auto current = softphone_.anrufe().currentCall();
    const auto other = softphone_.anrufe().otherCall();
    const std::optional<qint32> currentId = current ? std::optional<qint32>(current->id) : std::nullopt;
    // Another call became current, or the current one went: the keypad was for that call.
    if (currentId != lastCurrentId_) {
        lastCurrentId_ = currentId;
        showKeypad_ = false;
    }
    call_ = current;
    schliesseVerwaistesBlatt();

    zweites_->setVisible(other.has_value());
    if (other) zweites_->setCall(*other);

    karte_->setVisible(current.has_value());
    // Without a current call the card is hidden and keeps its old contents unseen. The tick must
    // go as well, or it would wake the screen for a call that is no longer there.
    if (!current) {
        tick_.reset();
        return;
    }

    const QString userPart = current->userPart();
    const Kontaktbuch &buch = softphone_.kontakte();
    const GespraechKopf kopf =
        gespraechKopf(*current, buch.kontaktForNummer(userPart), buch.nameForNummer(userPart), other.has_value());
    avatar_->setInitialen(kopf.initialen);
    avatar_->setSystemImage(kopf.avatarSymbol);
    avatar_->setFarbe(tonFarbe(kopf.ton));
    abzeichen_->setVisible(kopf.klingelAbzeichen);
    name_->setText(kopf.name);
    name_->setAccessibleName(kopf.name);
    // Remembered because wendeAn() decides again about these lines without access to the header. A
    // line shows only if the call has it and the current step allows it.
    hatNummer_ = kopf.nummernZeile.has_value();
    hatFirma_ = kopf.firmaZeile.has_value();
    nummer_->setVisible(hatNummer_ && stufe_.nummernZeile);
    nummer_->setText(kopf.nummernZeile.value_or(QString()));
    firma_->setVisible(hatFirma_ && stufe_.firmaZeile);
    firma_->setText(kopf.firmaZeile.value_or(QString()));
    status_->setVisible(!kopf.zeigtDauer);
    status_->setText(kopf.statusText);
    timer_->setVisible(kopf.zeigtDauer);
    setTextFarbe(*name_, Farbpalette::primaer());
    for (QLabel *label : {nummer_, firma_, timer_}) setTextFarbe(*label, Farbpalette::sekundaer());
    setTextFarbe(*status_, kopf.ton == GespraechTon::Klingelt ? Farbpalette::gruen() : Farbpalette::sekundaer());

    const bool hasAgents = !softphone_.vertretung().verfuegbareAgenten().isEmpty();
    // The fields are filled by position, in the order of GespraechLage: call, other call, may
    // place a call, has agents, keypad. The four flags are all bool, so swapping two of them would
    // still compile.
    const GespraechTasten t =
        gespraechTasten({*current, other.has_value(), softphone_.anrufe().canPlaceCall(), hasAgents, showKeypad_});
    klingelTasten_->setVisible(t.klingelTasten);
    gespraechTasten_->setVisible(!t.klingelTasten);
    anAgent_->setEnabled(t.agentMenueAktiv);
    haltenUndAnnehmen_->setVisible(t.haltenUndAnnehmenSichtbar);

    stumm_->setSystemImage(t.stummSymbol);
    stumm_->setAktiv(t.stummHervorgehoben);
    // The check mark comes from the call itself, while the highlight and the symbol come from the
    // model's flags.
    stumm_->setChecked(current->muted);
    stumm_->setEnabled(t.stummAktiv);
    halten_->setTitel(t.haltenTitel);
    halten_->setSystemImage(t.haltenSymbol);
    halten_->setAktiv(t.haltenHervorgehoben);
    halten_->setChecked(current->onHold);
    halten_->setEnabled(t.haltenAktiv);
    weiterleiten_->setEnabled(t.weiterleitenAktiv);
    neuerAnruf_->setEnabled(t.neuerAnrufAktiv);
    tasten_->setEnabled(t.tastenAktiv);
    tasten_->setAktiv(t.tastenHervorgehoben);
    obereReihen_->setVisible(!t.tastaturSichtbar);
    keypad_->setVisible(t.tastaturSichtbar);
    zurueck_->setVisible(t.zurueckSichtbar);

    refreshTimer();
    // Comes last because the needed height depends on the texts and on which lines and rows were
    // made visible above.
    verdichte();
}

void CallScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    verdichte();
}

// Tries the steps from the roomiest one each time, so the card also grows back when the window
// does or when a line disappears. If even the last step (10 of 0 to 10) does not fit, it stays
// applied.
void CallScreen::verdichte()
{
    // Applying a step changes sizes and can cause a resize that leads back here; the flag ends
    // such a nested call. isVisibleTo() asks whether the card would show if the screen did, so
    // this also works before the screen itself is visible.
    if (verdichtet_ || !karte_->isVisibleTo(this)) return;
    verdichtet_ = true;
    // From the full card on, the first step at which the layout's minimum fits the height.
    for (int stufe = 0; stufe < kKartenStufen; ++stufe) {
        wendeAn(kartenStufe(stufe));
        // The card's own layout: the screen's would answer from its cached hints.
        karte_->layout()->invalidate();
        // The second call's row takes its height plus one gap, and that gap has just been set by
        // wendeAn(). With a screen height of 600, a row of 60 and a gap of 20, the card may need
        // at most 520. The width matters because the name wraps.
        const int zweitesGespraech =
            zweites_->isVisibleTo(this) ? zweites_->sizeHint().height() + stapel_->spacing() : 0;
        if (zweitesGespraech + noetigeHoehe(*karte_->layout(), width()) <= height()) break;
    }
    verdichtet_ = false;
}

// Sets every size that depends on the step, whatever step was applied before, so steps can follow
// one another in either direction.
void CallScreen::wendeAn(const KartenStufe &stufe)
{
    stufe_ = stufe;
    // Scales a nominal space but never below 4: at a share of 0.5, 28 becomes 14, and at 0.1 it
    // becomes 4 instead of 3. The text lines, with their smaller nominal 6, have their own floor
    // of 2.
    const auto abstand = [&stufe](int nominal) { return qMax(4, qRound(nominal * stufe.abstandAnteil)); };
    stapel_->setSpacing(abstand(20));
    kopf_->setSpacing(abstand(14));
    texte_->setSpacing(qMax(2, qRound(6 * stufe.abstandAnteil)));
    klingelSpalte_->setSpacing(abstand(28));
    gespraechSpalte_->setSpacing(abstand(28));
    obere_->setSpacing(abstand(22));
    karte_->setInnen(abstand(28));

    const int g = stufe.avatarGroesse;
    avatarFlaeche_->setVisible(g > 0);
    // At size 0 the container is only hidden and keeps its last size. Otherwise the badge moves
    // along to the new corner: for an avatar of 80 and a badge of 34, to 46, 46.
    if (g > 0) {
        avatarFlaeche_->setFixedSize(g, g);
        avatar_->setGroesse(g);
        avatar_->resize(g, g);
        abzeichen_->move(g - abzeichen_->width(), g - abzeichen_->height());
    }
    nummer_->setVisible(hatNummer_ && stufe.nummernZeile);
    firma_->setVisible(hatFirma_ && stufe.firmaZeile);
    name_->setMaximumHeight(stufe.nameZeilen * QFontMetrics(name_->font()).lineSpacing() + 4);
}

// Draws the time and plans its own next run, so one call keeps the timer going. Dropping the old
// tick first ensures that repeated calls, one per refresh, never leave two ticks pending; a call
// that shows a status text ends the chain.
void CallScreen::refreshTimer()
{
    tick_.reset();
    if (!call_ || !zeigtGespraechsdauer(*call_)) return;
    const QDateTime now = clock_->now();
    timer_->setText(gespraechsdauer(*call_, now));
    // Wake at the next full second of the call.
    const qint64 seit = call_->connectedAt->msecsTo(now);
    // After 3250 ms the next full second is 750 ms away; at exactly 3000 ms the wait is a whole
    // 1000, never 0, which would fire again at once. If the clock reads 400 ms before the
    // connection, the wait is 400, up to the start.
    const qint64 bis = seit < 0 ? -seit : 1000 - seit % 1000;
    tick_ = clock_->schedule(std::chrono::milliseconds(bis), [this] {
        // The firing task must outlive its own run; it is dropped at the next tick.
        spentTick_ = std::move(tick_);
        refreshTimer();
    });
}

} // namespace kavoro
