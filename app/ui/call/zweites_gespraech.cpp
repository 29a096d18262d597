/*
 * Shows one call as a row and turns its buttons into operations on the Softphone. setCall stores a
 * copy of the call and runs refresh, which asks the model for texts, symbols and button states and
 * writes them into widgets built once in the constructor. A palette change runs refresh too, but a
 * change in the calls reaches the row only through a new setCall. Decline and swap therefore look
 * up the calls at the click instead of relying on what was last drawn.
 */
#include "ui/call/zweites_gespraech.h"

#include "core/anrufe.h"
#include "core/softphone.h"
#include "core/weiterleitung.h"
#include "features/kontaktbuch.h"
#include "ui/call/flacher_knopf.h"
#include "ui/call/zweites_gespraech_model.h"
#include "ui/components/avatar.h"
#include "ui/components/kreis_taste.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavoro {

ZweitesGespraech::ZweitesGespraech(Softphone &softphone, QWidget *parent) : Karte(14, parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("zweitesGespraech"));
    auto *inhalt = new QWidget(this);
    auto *zeile = new QHBoxLayout(inhalt);
    zeile->setContentsMargins(0, 0, 0, 0);
    zeile->setSpacing(14);

    avatar_ = new Avatar(std::nullopt, QStringLiteral("pause.fill"), 44, Farbpalette::orange(), inhalt);
    avatar_->setObjectName(QStringLiteral("zweitesGespraechAvatar"));
    zeile->addWidget(avatar_, 0, Qt::AlignVCenter);

    auto *texte = new QVBoxLayout;
    texte->setSpacing(2);
    name_ = new QLabel(inhalt);
    name_->setObjectName(QStringLiteral("zweitesGespraechName"));
    name_->setFont(schrift(Textstil::headline));
    name_->setTextFormat(Qt::PlainText);
    // The name's own width does not count, so a long name cannot widen the row; the stretch of 1
    // below gives the label the room that avatar and buttons leave.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_ = new QLabel(inhalt);
    status_->setObjectName(QStringLiteral("zweitesGespraechStatus"));
    status_->setFont(schrift(Textstil::caption));
    status_->setTextFormat(Qt::PlainText);
    texte->addWidget(name_);
    texte->addWidget(status_);
    zeile->addLayout(texte, 1);

    ablehnen_ = new KreisTaste(QStringLiteral("Ablehnen"), QStringLiteral("phone.down.fill"), 40, 16,
                               Farbpalette::rot(), Qt::white, inhalt);
    ablehnen_->setObjectName(QStringLiteral("zweitesGespraechAblehnen"));
    annehmen_ = new KreisTaste(QStringLiteral("Annehmen"), QStringLiteral("phone.fill"), 40, 16, Farbpalette::gruen(),
                               Qt::white, inhalt);
    annehmen_->setObjectName(QStringLiteral("zweitesGespraechAnnehmen"));
    makeln_ = new FlacherKnopf(QStringLiteral("Makeln"), QStringLiteral("arrow.left.arrow.right"),
                               FlacherKnopf::Art::bordered, inhalt);
    makeln_->setObjectName(QStringLiteral("makeln"));
    makeln_->setPolster(12, 36);
    verbinden_ = new FlacherKnopf(QStringLiteral("Verbinden"), QStringLiteral("person.2.wave.2"),
                                  FlacherKnopf::Art::prominent, inhalt);
    verbinden_->setObjectName(QStringLiteral("verbinden"));
    verbinden_->setPolster(12, 36);
    verbinden_->setToolTip(QStringLiteral("Beide Gespraechspartner miteinander verbinden"));
    // The casts give the list one element type, since the buttons are of two classes.
    for (QWidget *w : {static_cast<QWidget *>(ablehnen_), static_cast<QWidget *>(annehmen_),
                       static_cast<QWidget *>(makeln_), static_cast<QWidget *>(verbinden_)})
        zeile->addWidget(w, 0, Qt::AlignVCenter);
    setInhalt(inhalt);

    // Decline acts on whatever call waits at the moment of the click, not on this row's call.
    connect(ablehnen_, &QAbstractButton::clicked, this, [this] {
        if (const auto waiting = softphone_.anrufe().waitingCall()) softphone_.anrufe().hangup(*waiting);
    });
    connect(annehmen_, &QAbstractButton::clicked, this, [this] {
        // Unlike decline, this acts on the stored call, and it does nothing before the first
        // setCall.
        if (call_) softphone_.anrufe().answer(*call_);
    });
    connect(makeln_, &QAbstractButton::clicked, this, &ZweitesGespraech::swap);
    connect(verbinden_, &QAbstractButton::clicked, this, [this] { softphone_.weiterleitung().connectCalls(); });
    // refresh picks the colours of avatar and status, so a palette change has to run it again.
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, this, &ZweitesGespraech::refresh);
}

void ZweitesGespraech::setCall(const ActiveCall &call)
{
    call_ = call;
    refresh();
}

void ZweitesGespraech::swap()
{
    if (!softphone_.anrufe().hasTwoConnectedCalls()) return;
    // Both calls are looked up before either changes, so the second setHold goes to the call that
    // was on hold at the start: with A active and B held, A is put on hold first and then B is
    // resumed.
    const auto aktiv = softphone_.anrufe().activeCall();
    const auto gehalten = softphone_.anrufe().heldCall();
    if (!aktiv || !gehalten) return;
    // Both operations go out one after the other; a failure of the first is logged by the
    // Softphone and must not keep the held call waiting.
    softphone_.anrufe().setHold(aktiv->id, true);
    softphone_.anrufe().setHold(gehalten->id, false);
}

void ZweitesGespraech::refresh()
{
    // A palette change may arrive before the first setCall, when there is nothing to draw.
    if (!call_) return;
    const QString userPart = call_->userPart();
    const Kontaktbuch &buch = softphone_.kontakte();
    const ZweitesGespraechZeile z =
        zweitesGespraechZeile(*call_, buch.kontaktForNummer(userPart), buch.nameForNummer(userPart),
                              softphone_.anrufe().hasTwoConnectedCalls());
    avatar_->setInitialen(z.initialen);
    avatar_->setSystemImage(z.avatarSymbol);
    avatar_->setFarbe(z.klingelt ? Farbpalette::gruen() : Farbpalette::orange());
    name_->setText(z.name);
    name_->setAccessibleName(z.name);
    status_->setText(z.status);
    QPalette sekundaer = status_->palette();
    sekundaer.setColor(QPalette::WindowText, Farbpalette::sekundaer());
    status_->setPalette(sekundaer);
    // Exactly one pair is shown: decline and answer while the call rings, swap and connect
    // otherwise. The second pair can be shown yet disabled, when there are not two connected
    // calls.
    ablehnen_->setVisible(z.zeigtAnnahme);
    annehmen_->setVisible(z.zeigtAnnahme);
    makeln_->setVisible(!z.zeigtAnnahme);
    verbinden_->setVisible(!z.zeigtAnnahme);
    makeln_->setEnabled(z.makelnAktiv);
    verbinden_->setEnabled(z.verbindenAktiv);
}

} // namespace kavoro
