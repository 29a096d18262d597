/*
 * Shows the Softphone's log in a dialog whose list wraps each entry to the visible width. The
 * constructor fills a string list model from the log, and the delegate measures and draws the rows
 * with one shared line-breaking routine. Every logChanged replaces the model's whole list with the
 * Softphone's current one. Copying asks the Softphone again instead of reading the model, so the
 * list's state plays no part in it.
 */
#include "ui/shell/log_view.h"

#include "core/softphone.h"
#include "ui/shell/log_view_model.h"
#include "ui/shell/shellstil.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kavoro {

namespace {

// A line is shown as it is and whole: wrapped at word boundaries, and inside a word (a long
// address or path) only where that word is wider than the row. Editing it opens a read-only
// field, so that a part of the line can be selected and copied.
class ZeilenDelegate : public QStyledItemDelegate {
public:
    // The list is also the parent that frees the delegate, since a view does not take ownership of
    // the delegate it is given.
    explicit ZeilenDelegate(QListView *liste) : QStyledItemDelegate(liste), liste_(liste) {}

    // Margin on each side of a row in pixels; sizeHint adds it and paint takes it off again, so
    // both must use the same value.
    static constexpr int kRand = 4;

    // The width comes from the list's viewport, not from the option: a viewport 620 wide gives 610
    // for the text and a hint of 618. A text height of 30.4 is rounded up to 31, so that no
    // fraction is cut off, and with both margins the row is 39 high.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QTextLayout layout(text(index), option.font);
        const qreal hoehe = umbrechen(layout, textBreite());
        return {textBreite() + 2 * kRand,
                int(std::ceil(std::max<qreal>(hoehe, QFontMetricsF(option.font).height()))) + 2 * kRand};
    }

    // Draws the text alone, without the base class, so a row shows no selection or focus
    // background.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect innen = option.rect.adjusted(kRand, kRand, -kRand, -kRand);
        QTextLayout layout(text(index), option.font);
        // The layout from sizeHint is not kept, so the lines are broken again for the row's real
        // width.
        umbrechen(layout, innen.width());
        layout.draw(painter, innen.topLeft());
        painter->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *feld = new QLineEdit(parent);
        feld->setReadOnly(true);
        feld->setFrame(false);
        feld->setFont(shellstil::monoSchrift(10));
        return feld;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The cast holds because createEditor makes nothing but a QLineEdit.
        auto *feld = static_cast<QLineEdit *>(editor);
        feld->setText(index.data(Qt::DisplayRole).toString());
        // With everything selected, the copy shortcut takes the whole line at once.
        feld->selectAll();
    }
    // The log is never changed from here.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

private:
    // The width a line has: the list's visible width, so that nothing needs a horizontal scroll.
    int textBreite() const { return std::max(40, liste_->viewport()->width() - 2 * kRand - 2); }
    static QString text(const QModelIndex &index) { return index.data(Qt::DisplayRole).toString(); }

    // Lays the text out in lines of `breite`; returns the height of all lines.
    static qreal umbrechen(QTextLayout &layout, qreal breite)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal hoehe = 0;
        layout.beginLayout();
        for (QTextLine zeile = layout.createLine(); zeile.isValid(); zeile = layout.createLine()) {
            zeile.setLineWidth(breite);
            zeile.setPosition(QPointF(0, hoehe));
            hoehe += zeile.height();
        }
        layout.endLayout();
        return hoehe;
    }

    QListView *liste_;
};

} // namespace

LogView::LogView(Softphone &softphone, QWidget *parent) : QDialog(parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("protokoll"));
    setAccessibleName(QStringLiteral("Protokoll"));
    setWindowTitle(QStringLiteral("Protokoll"));
    setMinimumSize(620, 440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *kopf = new QHBoxLayout();
    kopf->setContentsMargins(16, 12, 16, 12);
    auto *titel = new QLabel(QStringLiteral("Protokoll"), this);
    titel->setObjectName(QStringLiteral("protokoll-titel"));
    titel->setFont(shellstil::schrift(13, QFont::Bold));
    kopf->addWidget(titel);
    kopf->addStretch(1);
    auto *kopieren = new QPushButton(QStringLiteral("Kopieren"), this);
    kopieren->setObjectName(QStringLiteral("kopieren"));
    kopieren->setAccessibleName(QStringLiteral("Kopieren"));
    // Buttons in a dialog are auto-default; left so, a focused "Kopieren" would take the Enter key
    // from "Fertig".
    kopieren->setAutoDefault(false);
    connect(kopieren, &QPushButton::clicked, this, &LogView::copyLog);
    kopf->addWidget(kopieren);
    auto *fertig = new QPushButton(QStringLiteral("Fertig"), this);
    fertig->setObjectName(QStringLiteral("fertig"));
    fertig->setAccessibleName(QStringLiteral("Fertig"));
    fertig->setDefault(true);
    connect(fertig, &QPushButton::clicked, this, &QDialog::accept);
    kopf->addWidget(fertig);
    layout->addLayout(kopf);

    auto *trenner = new QFrame(this);
    trenner->setFrameShape(QFrame::HLine);
    trenner->setFrameShadow(QFrame::Plain);
    trenner->setForegroundRole(QPalette::Mid);
    layout->addWidget(trenner);

    model_ = new QStringListModel(softphone_.log(), this);
    liste_ = new QListView(this);
    liste_->setObjectName(QStringLiteral("protokoll-liste"));
    liste_->setAccessibleName(QStringLiteral("Protokollzeilen"));
    liste_->setModel(model_);
    liste_->setItemDelegate(new ZeilenDelegate(liste_));
    // The delegate receives this font through its option; the editor sets the same one itself.
    liste_->setFont(shellstil::monoSchrift(10));
    liste_->setFrameShape(QFrame::NoFrame);
    liste_->setSelectionMode(QAbstractItemView::NoSelection);
    // QStringListModel reports its rows as editable, which these triggers rely on to open the
    // read-only field.
    liste_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Rows are as high as their wrapped line; the layout follows the sheet's width.
    liste_->setUniformItemSizes(false);
    liste_->setWordWrap(true);
    // A new width lays the rows out again; otherwise they would keep heights measured for the old
    // one.
    liste_->setResizeMode(QListView::Adjust);
    liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    liste_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    liste_->setTextElideMode(Qt::ElideNone);
    layout->addWidget(liste_, 1);

    // Setting the list resets the model, so a field open on a row closes when the log changes.
    connect(&softphone_, &Softphone::logChanged, this, [this] { model_->setStringList(softphone_.log()); });
}

void LogView::copyLog()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(logKopierText(softphone_.log()));
}

} // namespace kavoro
