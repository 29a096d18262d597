// The shell in its main states, light and dark, into build/screenshots/: the window with the
// working layout and with the full-window sign-in, the sidebar in its states, the log sheet.

#include "shell_rig.h"
#include "keyring_home.h"
#include "screenshots.h"

#include "ui/shell/seitenleiste.h"

#include <QtTest>

using namespace shelltest;

namespace {

const QString kBert = QStringLiteral("<sip:0301234@sip.example.org>");

// The sidebar at the height it has in the window, over the same controller.
bool leisteSpeichern(ShellRig &s, const QString &name)
{
    Seitenleiste leiste(*s.phone);
    leiste.setBereich(s.view().bereich());
    leiste.resize(Seitenleiste::breite, 756);
    return kavorotest::saveScreenshots(leiste, name);
}

} // namespace

class ShellScreenshots : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void signedOut()
    {
        ShellRig s;
        QVERIFY(s.startSignedOut());
        QVERIFY(kavorotest::saveScreenshots(*s.window, "shell-fenster-anmeldung"));
        // The sidebar as it would read in this state.
        QVERIFY(leisteSpeichern(s, "shell-seitenleiste-abgemeldet"));
    }

    void registered()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        QVERIFY(kavorotest::saveScreenshots(*s.window, "shell-fenster"));
        QVERIFY(leisteSpeichern(s, "shell-seitenleiste-registriert"));
    }

    void callsAndDoNotDisturb()
    {
        ShellRig s;
        s.seedPraesenz("beschaeftigt", s.rig.clock.now().addSecs(2 * 3600));
        QVERIFY(s.startSignedIn());
        s.rig.connectedOutgoing();
        s.rig.connectedOutgoing("0305678");
        s.view().setBereich(Bereich::anrufe);
        QVERIFY(leisteSpeichern(s, "shell-seitenleiste-zwei-anrufe"));
    }

    void ringingAndLocalDoNotDisturb()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.rig.connectedOutgoing();
        s.rig.raise(incomingJson(9, kBert));
        s.phone->setNichtStoeren(true);
        QVERIFY(leisteSpeichern(s, "shell-seitenleiste-klingelt"));
    }

    void failedRegistration()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        s.rig.raise(regStateJson(0, false, 403, "Forbidden", "sip:anna21@sip.zelvano.test"));
        s.view().setBereich(Bereich::einstellungen);
        QVERIFY(leisteSpeichern(s, "shell-seitenleiste-fehler"));
    }

    void logSheet()
    {
        ShellRig s;
        QVERIFY(s.startSignedIn());
        // A line longer than the sheet is wide shows whole, wrapped.
        s.phone->appendLog(
            QStringLiteral("SIP/2.0 503 Service Unavailable von sip:zentrale@sip.zelvano.test ").repeated(4) +
            QStringLiteral("sips:") + QString(QStringLiteral("abcdefghij")).repeated(12));
        s.menu.request(MenuRequests::Anfrage::log());
        QVERIFY(s.view().logSheet());
        QVERIFY(kavorotest::saveScreenshots(*s.view().logSheet(), "shell-protokoll"));
    }
};

QTEST_MAIN(ShellScreenshots)
#include "tst_shell_screenshots.moc"
