#pragma once

// One running application per user session. The first process takes a well-known name on
// the D-Bus session bus; a later start asks the owner of that name to show its window and
// then ends, so that two SIP stacks never register the same account against each other.

#include <QDBusConnection>
#include <QObject>

namespace kavoro {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.kavoro.softphone.Instance")

public:
    static constexpr auto serviceName = "de.kavoro.softphone";
    static constexpr auto objectPath = "/de/kavoro/softphone";
    static constexpr auto interfaceName = "de.kavoro.softphone.Instance";

    enum class Rolle {
        // This process owns the name and receives requests to show its window.
        erste,
        // Another process owns it and has been asked to show its window.
        weitere,
        // No session bus (or the name could be neither taken nor reached): run alone.
        ohneBus,
    };

    // On the session bus of the process.
    explicit SingleInstance(QObject *parent = nullptr);
    // On a given connection (tests with two connections in one process).
    explicit SingleInstance(QDBusConnection connection, QObject *parent = nullptr);
    ~SingleInstance() override;

    Rolle claim();
    QString fehler() const { return fehler_; }

public slots:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Show();

signals:
    void showRequested();

private:
    bool askOwnerToShow();

    QDBusConnection connection_;
    bool owner_ = false;
    QString fehler_;
};

} // namespace kavoro
