/*
 * Watches the key presses of the whole application and offers the dial-pad keys to a handler. Each
 * press is first condensed into a TastenLage by lageFuer, then judged by tasteFiltern; the handler
 * has the last word. The filter acts only between start and stop, with laeuft_ keeping the two
 * paired.
 */
#include "ui/phone/tastatureingabe.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace kavoro {

void Tastatureingabe::start()
{
    if (laeuft_ || !qApp) return;
    qApp->installEventFilter(this);
    laeuft_ = true;
}

void Tastatureingabe::stop()
{
    if (!laeuft_) return;
    // The application object may already be gone when the destructor calls this during shutdown.
    if (qApp) qApp->removeEventFilter(this);
    laeuft_ = false;
}

namespace {

bool istTextfeld(const QWidget *widget)
{
    if (!widget) return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)) return true;
    // A combo box counts only when it can be typed into, and the two multi-line editors below only
    // when they are not read-only; there dial keys are free to use.
    if (const auto *combo = qobject_cast<const QComboBox *>(widget)) return combo->isEditable();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget)) return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget)) return !plain->isReadOnly();
    return false;
}

} // namespace

TastenLage Tastatureingabe::lageFuer(QObject *empfaenger, const QKeyEvent &event)
{
    TastenLage lage;
    const auto *widget = qobject_cast<QWidget *>(empfaenger);
    const QWidget *aktiv = QApplication::activeWindow();
    // The receiver must lie in the active window itself, so a press for another top-level window
    // does not count.
    lage.hauptfensterAktiv =
        widget && aktiv && widget->window() == aktiv && aktiv->objectName().startsWith(QLatin1String("main"));
    lage.modalerDialog = QApplication::activeModalWidget() != nullptr;
    lage.textfeldFokus = istTextfeld(QApplication::focusWidget());
    lage.modifiers = event.modifiers();
    lage.key = event.key();
    lage.text = event.text();
    return lage;
}

bool Tastatureingabe::eventFilter(QObject *watched, QEvent *event)
{
    // Only presses that reach a widget; a press passed on to a parent comes by again and
    // is judged the same way.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto &keyEvent = static_cast<const QKeyEvent &>(*event);
    const TastenWahl wahl = tasteFiltern(lageFuer(watched, keyEvent));
    if (wahl.taste == Taste::Keine || !handler_) return false;
    // The handler's answer is the filter's: true stops the event here, false lets it reach the
    // widget.
    return handler_(wahl);
}

} // namespace kavoro
