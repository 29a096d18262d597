#pragma once

// The contact list of the phone book: one view over KontaktListeModell, drawn by one
// delegate. The header of the section at the top stays pinned while its rows scroll under
// it, and the jump bar at the trailing edge scrolls a section's header to the top.

#include <QAbstractButton>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>

namespace kavoro {

class KontaktListeModell;

class KontaktZeilenDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Room kept free at the trailing edge of contact rows, so that the jump bar laid over the
    // list never covers a row's spam mark or its selected background.
    void setRechterRand(int rand) { rechterRand_ = rand; }

    static int kopfHoehe();
    static int zeilenHoehe();
    // Draws a section header (also the pinned one).
    static void zeichneKopf(QPainter &painter, const QRect &rect, const QString &schluessel);
    // What a contact row's first paint is slow at, done ahead: its avatar drawn (and kept for
    // the paints to come) and its fonts loaded. Nothing for a header.
    static void bereiteVor(const QModelIndex &index, qreal pixelRatio);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int rechterRand_ = 0;
};

// One key of the jump bar.
class SprungTaste : public QAbstractButton {
    Q_OBJECT

public:
    SprungTaste(const QString &schluessel, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 14); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class KontaktListe : public QListView {
    Q_OBJECT

public:
    explicit KontaktListe(KontaktListeModell &model, QWidget *parent = nullptr);
    ~KontaktListe() override;

    // Shows one key per section (in section order) while `sichtbar`, else no bar.
    void setSprungleiste(bool sichtbar);
    QWidget *sprungleiste() const { return leiste_; }
    // Scrolls until the header of that section (by position) stands at the top.
    void springeZuAbschnitt(int abschnitt);
    // The section whose header is pinned at the top, -1 for an empty list.
    int angehefteterAbschnitt() const;

signals:
    void kontaktGewaehlt(const QString &id);
    void kontaktDoppelklick(const QString &id);
    void kontextmenueAngefragt(const QString &id, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void baueLeiste();
    void platziereLeiste();
    // The rectangle the pinned header takes in the viewport, if one is drawn.
    std::optional<QRect> angehefteterKopf(QString *schluessel = nullptr) const;
    QString idAn(const QPoint &viewportPos) const;

    KontaktListeModell &model_;
    KontaktZeilenDelegate *delegate_;
    QPointer<QWidget> leiste_;
    bool leisteSichtbar_ = false;
    // The keys the bar's buttons stand for.
    QStringList leisteSchluessel_;
};

} // namespace kavoro
