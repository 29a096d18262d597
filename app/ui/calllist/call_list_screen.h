#pragma once

// The call list area: the phone's call list, newest first, in day sections, all of it or only
// the calls that were not taken; call back, copy a number, and empty the whole list after a
// confirmation. The list lives on this computer only.

#include "platform/clock.h"
#include "ui/calllist/call_list_model.h"
#include "ui/components/anruf_zeilen_ansicht.h"

#include <QAbstractListModel>
#include <QWidget>

class QButtonGroup;
class QMessageBox;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace kavoro {

class Leerhinweis;
class Softphone;

// Day titles and entries as one flat list of rows, for one view with one delegate. An entry's
// row answers the roles of the shared call row (AnrufZeilenModell).
class TagesgruppenModell : public QAbstractListModel {
    Q_OBJECT

public:
    enum Rolle { IstTitelRolle = Qt::UserRole + 100 };

    using QAbstractListModel::QAbstractListModel;
    // `jetzt` gives the rows' time texts, as it gave the groups' titles.
    void setGruppen(const QList<anrufe::Tagesgruppe> &gruppen, const QDateTime &jetzt);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The entry of a row; none for a day title.
    std::optional<Anruflisteneintrag> eintrag(int row) const;

private:
    struct Zeile {
        QString titel;
        std::optional<Anruflisteneintrag> eintrag;
    };
    QList<Zeile> zeilen_;
    QDateTime jetzt_;
};

// The shared call row, and between the rows the day titles.
class TagesZeilenDelegate : public AnrufZeileDelegate {
    Q_OBJECT

public:
    using AnrufZeileDelegate::AnrufZeileDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};

// The call rows of the call list. A click never selects a row; assistive technology chooses a
// row with its action, which selects it, and that calls back as the row's button does.
class AnruflistenAnsicht : public AnrufZeilenAnsicht {
    Q_OBJECT

public:
    AnruflistenAnsicht(QWidget *parent, AnrufZeileDelegate *delegate);

signals:
    void zeileGewaehlt(int row);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
};

class CallListScreen : public QWidget {
    Q_OBJECT

public:
    explicit CallListScreen(Softphone &softphone, QWidget *parent = nullptr);
    ~CallListScreen() override;

    anrufe::Filter filter() const { return filter_; }
    void setFilter(anrufe::Filter filter);
    // The current time for the day titles; the phone's clock unless a test sets its own.
    void setJetzt(std::function<QDateTime()> jetzt);
    TagesgruppenModell &modell() { return modell_; }

    // The context menu's actions for a row, as the menu offers them.
    void anrufenZeile(int row);
    void nummerKopieren(int row);
    // Empties the whole list and deletes its file, whatever the filter.
    void leeren();

signals:
    // Call back a number: the main view puts it into the dial field and dials when it can.
    void anrufen(const QString &nummer);

private:
    void aktualisiere();
    void zeigeKontextmenue(const QPoint &pos);
    void bestaetigeLeeren();

    Softphone &softphone_;
    anrufe::Filter filter_ = anrufe::Filter::Alle;
    std::function<QDateTime()> jetzt_;
    TagesgruppenModell modell_;
    QButtonGroup *segmente_;
    QToolButton *papierkorb_;
    QStackedLayout *inhalt_;
    Leerhinweis *leer_;
    AnruflistenAnsicht *liste_;
    // Redraws the day titles when the day changes ("Heute" becomes "Gestern").
    TaskHandle tageswechsel_;
};

} // namespace kavoro
