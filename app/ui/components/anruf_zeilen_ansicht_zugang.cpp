// What assistive technology reads of a list of call rows: the rows as list items with the
// list's width, and each dialable row's call-back button as a button of its own.

#include "ui/components/anruf_zeilen_ansicht.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <mutex>

namespace kavoro {

namespace {

// A null view or a view without a model gives an invalid index. Its data() is an empty variant, so
// callers can read roles from the result without checking first.
QModelIndex indexVon(const AnrufZeilenAnsicht *ansicht, int row)
{
    return ansicht && ansicht->model() ? ansicht->model()->index(row, 0) : QModelIndex();
}

// Empty also for a row whose model does not answer RueckrufRolle; such a row then gets no button.
QString rueckrufNummerVon(const AnrufZeilenAnsicht *ansicht, int row)
{
    return indexVon(ansicht, row).data(AnrufZeilenModell::RueckrufRolle).toString();
}

// The row's rectangle on screen, cut to the part of the list that shows.
QRect zeilenRechteck(const AnrufZeilenAnsicht *ansicht, int row)
{
    const QModelIndex index = indexVon(ansicht, row);
    if (!index.isValid()) return {};
    // Both rectangles are in viewport coordinates. A row 52 high that starts at y -20 keeps its
    // lower 32 pixels; a row scrolled out entirely gives an empty rectangle, which state() reports
    // as invisible.
    const QRect sichtbar = ansicht->visualRect(index).intersected(ansicht->viewport()->rect());
    if (sichtbar.isEmpty()) return {};
    return QRect(ansicht->viewport()->mapToGlobal(sichtbar.topLeft()), sichtbar.size());
}

// The button exists only as paint, so this object stands in for it. It keeps just the view and the
// row position and reads the model afresh on each query. QAccessible owns it once knopfZugang has
// registered it, and vergissZugaenge deletes it.
class KnopfZugang : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    KnopfZugang(AnrufZeilenAnsicht *ansicht, int row) : ansicht_(ansicht), row_(row) {}

    // Turns false as soon as the row loses its number or the view is gone, even if a client still
    // holds this interface.
    bool isValid() const override { return ansicht_ && !rueckrufNummerVon(ansicht_, row_).isEmpty(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return ansicht_ ? ansicht_->window()->windowHandle() : nullptr; }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return ansicht_ ? ansicht_->zeilenZugang(row_) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return QStringLiteral("Zurueckrufen");
        if (t == QAccessible::Description) return rueckrufNummerVon(ansicht_, row_);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const QModelIndex index = indexVon(ansicht_, row_);
        if (!index.isValid()) return {};
        // Rounded outwards to whole pixels: a button from y 9.5 to 41.5 becomes 9 to 42, so 33
        // high.
        const QRect knopf = AnrufZeileDelegate::knopfRechteck(ansicht_->visualRect(index)).toAlignedRect();
        const QRect sichtbar = knopf.intersected(ansicht_->viewport()->rect());
        return sichtbar.isEmpty() ? QRect()
                                  : QRect(ansicht_->viewport()->mapToGlobal(sichtbar.topLeft()), sichtbar.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = rect().isEmpty();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*: with two base classes the action part
        // may sit at another address than the object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // The number is checked again at the moment of the press, since the row may have changed
        // after the client looked it up.
        if (name != pressAction() || !isValid()) return;
        // The same as a click on the painted button.
        ansicht_->zeilen().rufeZurueckAusZugang(rueckrufNummerVon(ansicht_, row_));
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Becomes null when the view is destroyed, which the methods here test for.
    QPointer<AnrufZeilenAnsicht> ansicht_;
    int row_;
};

// Sits between the list and the button: its parent is the view's interface, and its one possible
// child is the button of a dialable row.
class ZeileZugang : public QAccessibleInterface {
public:
    ZeileZugang(AnrufZeilenAnsicht *ansicht, int row) : ansicht_(ansicht), row_(row) {}

    bool isValid() const override { return indexVon(ansicht_, row_).isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return ansicht_ ? ansicht_->window()->windowHandle() : nullptr; }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Null for a row without a number. The button's rectangle is already cut to the viewport,
        // so a hidden part of it is not hit.
        QAccessibleInterface *knopf = child(0);
        return knopf && knopf->rect().contains(x, y) ? knopf : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return ansicht_ ? QAccessible::queryAccessibleInterface(ansicht_.data()) : nullptr;
    }
    QAccessibleInterface *child(int index) const override
    {
        // A childCount() of 1 needs a non-empty number, and that needs a living view, so ansicht_
        // is not null here.
        return index == 0 && childCount() == 1 ? ansicht_->knopfZugang(row_) : nullptr;
    }
    int childCount() const override { return rueckrufNummerVon(ansicht_, row_).isEmpty() ? 0 : 1; }
    int indexOfChild(const QAccessibleInterface *kind) const override
    {
        // Comparing pointers works because the view hands out the same interface for a row until
        // vergissZugaenge runs.
        return childCount() == 1 && kind == ansicht_->knopfZugang(row_) ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        const QModelIndex index = indexVon(ansicht_, row_);
        if (t == QAccessible::Name) {
            const QString text = index.data(Qt::AccessibleTextRole).toString();
            // Rows of another model may have no accessible text; they are read by what they
            // display.
            return text.isEmpty() ? index.data(Qt::DisplayRole).toString() : text;
        }
        if (t == QAccessible::Description) return index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return zeilenRechteck(ansicht_, row_); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = rect().isEmpty();
        s.focusable = true;
        // Focus belongs to the list widget, so the row that counts as focused is the current one
        // while the list has it.
        s.focused = ansicht_ && ansicht_->hasFocus() && ansicht_->currentIndex() == indexVon(ansicht_, row_);
        return s;
    }

private:
    QPointer<AnrufZeilenAnsicht> ansicht_;
    int row_;
};

// Makes the rows the direct children of the list. They are created on demand through zeilenZugang,
// while name, position and state of the list itself come from QAccessibleWidget.
class ListeZugang : public QAccessibleWidget {
public:
    explicit ListeZugang(AnrufZeilenAnsicht *ansicht) : QAccessibleWidget(ansicht, QAccessible::List) {}

    AnrufZeilenAnsicht *ansicht() const { return static_cast<AnrufZeilenAnsicht *>(widget()); }
    int childCount() const override { return ansicht()->model() ? ansicht()->model()->rowCount() : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index >= 0 && index < childCount() ? ansicht()->zeilenZugang(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *kind) const override
    {
        // Rows passed on the way get their interface made if they have none yet.
        for (int i = 0; i < childCount(); ++i)
            if (ansicht()->zeilenZugang(i) == kind) return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Clients ask in screen coordinates, indexAt expects those of the viewport.
        const QModelIndex index = ansicht()->indexAt(ansicht()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? ansicht()->zeilenZugang(index.row()) : nullptr;
    }
};

// Null leaves the object to Qt's other factories, so other widgets and views with the switch off
// keep their usual interface. The cast also accepts subclasses of the view.
QAccessibleInterface *fabrik(const QString &, QObject *object)
{
    auto *ansicht = qobject_cast<AnrufZeilenAnsicht *>(object);
    if (ansicht && ansicht->rueckrufZugaenglich()) return new ListeZugang(ansicht);
    return nullptr;
}

} // namespace

void AnrufZeilenAnsicht::setRueckrufZugaenglich(bool an)
{
    // Factories are registered for the whole process, so one registration serves each view.
    static std::once_flag einmal;
    std::call_once(einmal, [] { QAccessible::installFactory(fabrik); });
    if (rueckrufZugaenglich_ == an) return;
    // Set before the old interfaces go, because fabrik reads it when the next one is requested.
    rueckrufZugaenglich_ = an;
    // An interface made before (the accessible name announced itself) is dropped, so that
    // the next query gets the one that fits.
    vergissZugaenge();
    if (QAccessible::isActive() || QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(this)));
}

QAccessibleInterface *AnrufZeilenAnsicht::zeilenZugang(int row) const
{
    // The hash keeps ids, not pointers. These interfaces have no QObject by which Qt could find
    // them again, so the id from registration is the way back to them.
    if (auto it = zeilenZugaenge_.constFind(row); it != zeilenZugaenge_.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto *zugang = new ZeileZugang(const_cast<AnrufZeilenAnsicht *>(this), row);
    // Registration hands the object over to QAccessible; from here on it is deleted by its id, not
    // with delete.
    zeilenZugaenge_.insert(row, QAccessible::registerAccessibleInterface(zugang));
    return zugang;
}

QAccessibleInterface *AnrufZeilenAnsicht::knopfZugang(int row) const
{
    if (auto it = knopfZugaenge_.constFind(row); it != knopfZugaenge_.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto *zugang = new KnopfZugang(const_cast<AnrufZeilenAnsicht *>(this), row);
    knopfZugaenge_.insert(row, QAccessible::registerAccessibleInterface(zugang));
    return zugang;
}

// Buttons go before the rows that are their parents. The hashes must be emptied as well, or
// zeilenZugang and knopfZugang would look up ids that no longer exist.
void AnrufZeilenAnsicht::vergissZugaenge()
{
    for (const unsigned id : std::as_const(knopfZugaenge_)) QAccessible::deleteAccessibleInterface(id);
    for (const unsigned id : std::as_const(zeilenZugaenge_)) QAccessible::deleteAccessibleInterface(id);
    knopfZugaenge_.clear();
    zeilenZugaenge_.clear();
}

void AnrufZeilenAnsicht::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *alt = this->model()) disconnect(alt, nullptr, this, nullptr);
    vergissZugaenge();
    QListView::setModel(model);
    if (!model) return;
    // A row's interfaces stand for its position: when rows come, go or move, they are made
    // anew.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { vergissZugaenge(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { vergissZugaenge(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { vergissZugaenge(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { vergissZugaenge(); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { vergissZugaenge(); });
}

AnrufZeilenAnsicht::~AnrufZeilenAnsicht()
{
    // The interfaces belong to QAccessible and would stay registered after the view is gone.
    vergissZugaenge();
}

} // namespace kavoro
