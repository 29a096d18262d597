#pragma once

// The call row (AnrufZeile) as a list model and its delegate, so that the recent calls and
// the call list of any length share one painted row: kind symbol, main and detail line,
// time, and the call-back button; hovering fills the row, a double click calls back.

#include "domain/anruflisteneintrag.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

class QAccessibleInterface;

namespace kavoro {

class Clock;

class AnrufZeilenModell : public QAbstractListModel {
    Q_OBJECT

public:
    enum Rolle {
        SymbolRolle = Qt::UserRole + 1, // QString symbol name
        DetailRolle,                    // QString detail line
        ZeitRolle,                      // QString time text
        VerpasstRolle,                  // bool: drawn in red
        RueckrufRolle,                  // QString: the number a call-back dials, empty: none
        IdRolle,                        // QUuid of the entry
    };

    // `clock` gives "today" for the time texts.
    explicit AnrufZeilenModell(const Clock &clock, QObject *parent = nullptr);

    void setEintraege(const QList<Anruflisteneintrag> &eintraege);
    const QList<Anruflisteneintrag> &eintraege() const { return eintraege_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // What a row shows of one entry under `role`, for any model that lists call rows (the
    // call list puts day titles between them); `jetzt` tells today from yesterday.
    static QVariant daten(const Anruflisteneintrag &eintrag, int role, const QDateTime &jetzt);

private:
    const Clock &clock_;
    QList<Anruflisteneintrag> eintraege_;
};

class AnrufZeileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int hoehe = 52;
    // The call-back button within a row's rectangle.
    static QRectF knopfRechteck(const QRect &zeile);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // A call-back asked for by assistive technology's press action on a row's button.
    void rufeZurueckAusZugang(const QString &nummer) { emit anrufen(nummer); }

signals:
    // The call-back of a row: its button or a double click anywhere on it, only for a row
    // with a number that can be dialled.
    void anrufen(const QString &nummer);
};

// The list of call rows: transparent, hover tracked, no selection, a double click on a row
// calls back like its button, and so do Return, Enter and Space on the current row, so that a
// row can be called back from the keyboard.
class AnrufZeilenAnsicht : public QListView {
    Q_OBJECT

public:
    // `delegate` paints the rows (a subclass may add rows of its own); a plain call-row
    // delegate when none is given. The view takes ownership.
    explicit AnrufZeilenAnsicht(QWidget *parent = nullptr, AnrufZeileDelegate *delegate = nullptr);

    ~AnrufZeilenAnsicht() override;

    AnrufZeileDelegate &zeilen() const { return *delegate_; }

    // Assistive technology reads each row as a list item (its width the list's), and the
    // call-back button of a row with a dialable number as a button "Zurueckrufen" of its own
    // whose press action calls back like a click.
    void setRueckrufZugaenglich(bool an);
    bool rueckrufZugaenglich() const { return rueckrufZugaenglich_; }

    void setModel(QAbstractItemModel *model) override;

    // The accessible interfaces of a row and of its button, made once per row and dropped
    // when the rows change.
    QAccessibleInterface *zeilenZugang(int row) const;
    QAccessibleInterface *knopfZugang(int row) const;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void vergissZugaenge();

    AnrufZeileDelegate *delegate_;
    bool rueckrufZugaenglich_ = false;
    mutable QHash<int, unsigned> zeilenZugaenge_;
    mutable QHash<int, unsigned> knopfZugaenge_;
};

} // namespace kavoro
