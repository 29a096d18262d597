/*
 * Runs a modal dialog around one line edit, whose text is the only record of the number. Typing,
 * the dial pad, a chosen suggestion and setNumber all work by changing that text, and its
 * textChanged signal drives refresh, which rebuilds the suggestion rows and enables the button,
 * and passeSchriftAn, which picks the font. Return and the button both lead to submit, which
 * reduces the text to its dialable form, passes it to the callback and closes the dialog unless
 * the callback returns false. The contacts come from the Softphone, which is held by reference and
 * has to outlive the dialog.
 */
#include "ui/call/number_entry_sheet.h"

#include "core/softphone.h"
#include "features/kontaktbuch.h"
#include "ui/call/flacher_knopf.h"
#include "ui/call/number_entry_sheet_model.h"
#include "ui/components/fuell_flaeche.h"
#include "ui/components/rundtaste_stil.h"
#include "ui/components/waehltastatur.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavoro {

namespace {

// One suggestion: the contact's name on the left, its number on the right; the whole row
// takes clicks.
class VorschlagZeile : public QAbstractButton {
public:
    VorschlagZeile(const QString &name, const QString &nummer, QWidget *parent)
        : QAbstractButton(parent), nummer_(nummer), stil_(new RundtasteStil(*this))
    {
        setText(name);
        setAccessibleName(nummer.isEmpty() ? name : name + QLatin1Char(' ') + nummer);
        setCursor(Qt::PointingHandCursor);
        setFont(schrift(Textstil::body));
    }

    // The sheet is 400 wide whatever the names: a long name is elided, the number kept.
    QSize sizeHint() const override
    {
        // The name does not count towards the width, so no name can widen the sheet. The 12 added
        // to the height equal the 6 pixels that paintEvent trims above and below.
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(nummer_) + 40, fm.height() + 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRectF r = QRectF(rect()).adjusted(10, 6, -10, -6);
        stil_->skaliere(p, r.center());
        const QFontMetrics fm(font());
        const int nummerBreite = fm.horizontalAdvance(nummer_);
        p.setFont(font());
        p.setPen(stil_->abdunkeln(Farbpalette::sekundaer()));
        p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, nummer_);
        p.setPen(stil_->abdunkeln(Farbpalette::primaer()));
        // The number keeps its full width and the name takes the rest after a gap of 12: in a row
        // 352 wide, r is 332, and a number of 120 leaves 200. qMax keeps the width from going
        // negative when the number alone fills the row.
        const int nameBreite = qMax(0, int(r.width()) - nummerBreite - 12);
        p.drawText(QRectF(r.left(), r.top(), nameBreite, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(text(), Qt::ElideRight, nameBreite));
    }

private:
    QString nummer_;
    RundtasteStil *stil_;
};

} // namespace

NumberEntrySheet::NumberEntrySheet(Softphone &softphone, const QString &title, const QString &buttonTitle,
                                   std::function<bool(const QString &)> onSubmit, QWidget *parent)
    : QDialog(parent), softphone_(softphone), onSubmit_(std::move(onSubmit))
{
    setObjectName(QStringLiteral("numberEntrySheet"));
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    setFixedWidth(400);

    auto *spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(24, 24, 24, 24);
    spalte->setSpacing(18);
    // The dialog takes its size from the layout's hint: its height follows the suggestion rows,
    // and its width is held at 400 by the submit button's minimum of 352 plus two margins of 24.
    spalte->setSizeConstraint(QLayout::SetFixedSize);

    auto *kopf = new QHBoxLayout;
    auto *titel = new QLabel(title, this);
    titel->setObjectName(QStringLiteral("sheetTitel"));
    titel->setFont(schrift(Textstil::headline));
    titel->setTextFormat(Qt::PlainText);
    kopf->addWidget(titel);
    kopf->addStretch(1);
    auto *abbrechen = new FlacherKnopf(QStringLiteral("Abbrechen"), QString(), FlacherKnopf::Art::bordered, this);
    abbrechen->setObjectName(QStringLiteral("abbrechen"));
    abbrechen->setPolster(10, 28);
    kopf->addWidget(abbrechen);
    spalte->addLayout(kopf);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("nummernFeld"));
    field_->setPlaceholderText(QStringLiteral("Rufnummer, Nebenstelle oder Name"));
    field_->setAccessibleName(QStringLiteral("Rufnummer, Nebenstelle oder Name"));
    field_->setFont(schrift(24));
    field_->setMinimumHeight(44);
    // The placeholder is read whole: while the field is empty its font shrinks until the
    // placeholder fits; typed text has the full size.
    connect(field_, &QLineEdit::textChanged, this, &NumberEntrySheet::passeSchriftAn);
    spalte->addWidget(field_);

    suggestions_ = new FuellFlaeche(10, this);
    suggestions_->setObjectName(QStringLiteral("vorschlaege"));
    suggestionRows_ = new QVBoxLayout(suggestions_);
    suggestionRows_->setContentsMargins(0, 2, 0, 2);
    suggestionRows_->setSpacing(2);
    spalte->addWidget(suggestions_);

    keypad_ = new Waehltastatur(64, Waehltastatur::standardReihen(), this);
    keypad_->setObjectName(QStringLiteral("waehltastatur"));
    spalte->addWidget(keypad_, 0, Qt::AlignHCenter);

    submit_ = new FlacherKnopf(buttonTitle, QStringLiteral("phone.fill"), FlacherKnopf::Art::prominent, this);
    submit_->setObjectName(QStringLiteral("absenden"));
    submit_->setFarbe(Farbpalette::gruen());
    submit_->setSchrift(schrift(Textstil::title3, QFont::Bold));
    submit_->setPolster(8, 44);
    submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    submit_->setMinimumWidth(400 - 48);
    spalte->addWidget(submit_);

    connect(abbrechen, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(submit_, &QAbstractButton::clicked, this, &NumberEntrySheet::submit);
    connect(field_, &QLineEdit::textChanged, this, &NumberEntrySheet::refresh);
    // Digits go to the end of the text, wherever the cursor stands; setText then emits textChanged
    // just as typing does.
    connect(keypad_, &Waehltastatur::tasteGedrueckt, this,
            [this](const QString &ziffer) { field_->setText(field_->text() + ziffer); });
    connect(&softphone_, &Softphone::changed, this, &NumberEntrySheet::refresh);
    refresh();
    passeSchriftAn();
    field_->setFocus();
}

void NumberEntrySheet::passeSchriftAn()
{
    QFont font = schrift(24);
    if (field_->text().isEmpty()) {
        // The field's inner width: the sheet's 400 less its padding, the frame and the
        // line edit's own margins.
        const int innen = 400 - 48 - 2 * 2 - 2 * 4 - 4;
        // The width to fit is 400 - 48 - 4 - 8 - 4 = 336. Sizes from 24 down to 13 are tried and
        // the first that fits is taken; if none does, the font stays at 13.
        for (int punkte = 24; punkte > 12; --punkte) {
            font = schrift(punkte);
            if (QFontMetrics(font).horizontalAdvance(field_->placeholderText()) <= innen) break;
        }
    }
    if (field_->font() != font) field_->setFont(font);
}

QString NumberEntrySheet::number() const
{
    return field_->text();
}

void NumberEntrySheet::setNumber(const QString &number)
{
    field_->setText(number);
}

void NumberEntrySheet::submit()
{
    const QString nummer = nummerZumAbsenden(field_->text());
    if (nummer.isEmpty() || submitted_) return;
    // Return and a click in the same moment must not dial or transfer twice.
    submitted_ = true;
    // The flag is set before the callback, so a second submit arriving while it runs returns
    // early. A refusal clears it for another try; without a callback the number counts as
    // accepted.
    if (onSubmit_ && !onSubmit_(nummer)) {
        submitted_ = false;
        return;
    }
    accept();
}

void NumberEntrySheet::keyPressEvent(QKeyEvent *event)
{
    // The keypad modifier is allowed because Enter on the numeric pad carries it. Return ends here
    // even when submit has nothing to send, so QDialog does not act on it too.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            submit();
            return;
        }
    }
    // Escape cancels without submitting.
    QDialog::keyPressEvent(event);
}

void NumberEntrySheet::refresh()
{
    // A row may be the sender of the click that changed the text: let it finish first.
    while (QLayoutItem *item = suggestionRows_->takeAt(0)) {
        if (QWidget *alt = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden and detached at once and
            // does not show beside the new ones.
            alt->hide();
            alt->setParent(nullptr);
            alt->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting it leaves its widget alone.
        delete item;
    }
    const Kontaktbuch &buch = softphone_.kontakte();
    const QList<Kontakt> vorschlaege =
        nummernVorschlaege(field_->text(), [&buch](const QString &text) { return buch.search(text, kMaxVorschlaege); });
    int index = 0;
    for (const Kontakt &kontakt : vorschlaege) {
        auto *zeile = new VorschlagZeile(kontakt.anzeigename(), vorschlagNummer(kontakt), suggestions_);
        zeile->setObjectName(QStringLiteral("vorschlag%1").arg(index++));
        // The contact is captured by value because the list is gone when the click comes. If the
        // choice changes the text, refresh runs again and replaces this very row.
        connect(zeile, &QAbstractButton::clicked, this,
                [this, kontakt] { field_->setText(vorschlagUebernehmen(field_->text(), kontakt)); });
        suggestionRows_->addWidget(zeile);
    }
    suggestions_->setVisible(!vorschlaege.isEmpty());
    submit_->setEnabled(!nummerZumAbsenden(field_->text()).isEmpty());
}

} // namespace kavoro
