// The number round trip in the real window against a real registrar: a service code typed
// into the dial field ("#5", "*31#") goes on the wire escaped once, and the failed-call
// notice, the call list row and the call-back from that row all carry the number as typed;
// the call-back puts the same request URI on the wire again.

#include "sip_phone_home.h"
#include "softphone_e2e_rig.h"

#include "ui/calllist/call_list_screen.h"
#include "ui/phone/textzeile.h"
#include "ui/shell/main_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/menu_requests.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

class TestNumberRoundtripWindow : public QObject {
    Q_OBJECT

    testsupport::SipPhoneHome home_;

    // The request URIs' user parts of the authenticated INVITEs the registrar received, in
    // order (each call is first challenged, then sent again with credentials).
    static QStringList invitedUsers(E2eRig &e2e)
    {
        static const QRegularExpression line(QStringLiteral("KINVITE to=(\\S*) .* auth=yes"));
        QStringList users;
        for (const QString &l : e2e.kamailio.logLines(line)) users.append(line.match(l).captured(1));
        return users;
    }

private slots:
    void initTestCase() { QVERIFY(home_.start()); }
    void cleanup() { testsupport::SipPhoneHome::stopSharedEngine(); }

    void typedServiceCodeComesBackAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        // clang-format off
        QTest::addColumn<QString>("onTheWire");  // the request URI's user part
        QTest::newRow("hash code") << "#5" << "%235";
        QTest::newRow("star and hash code") << "*31#" << "*31%23";
        // clang-format on
    }

    void typedServiceCodeComesBackAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, onTheWire);

        E2eRig e2e;
        QVERIFY2(e2e.start(), qPrintable(e2e.dump()));
        MenuRequests menu;
        MainWindow window(*e2e.phone, menu);
        window.resize(1100, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MainView &view = *window.mainView();
        view.setBereich(Bereich::telefon);

        // Typed into the dial field and called with the call button, as a person does.
        auto *feld = window.findChild<QLineEdit *>(QStringLiteral("rufnummer"));
        QVERIFY(feld);
        QTRY_VERIFY(feld->isVisible());
        feld->setFocus();
        QTest::keyClicks(feld, typed);
        QCOMPARE(feld->text(), typed);
        auto *anrufen = window.findChild<QAbstractButton *>(QStringLiteral("anrufen"));
        QVERIFY(anrufen);
        QTRY_VERIFY(anrufen->isEnabled());
        QTest::mouseClick(anrufen, Qt::LeftButton);

        // No one has the number at the registrar: the call fails, and the notice names it.
        QVERIFY2(AccountFixture::waitUntil([&] { return e2e.phone->anrufHinweis().has_value(); }, 15000),
                 qPrintable(e2e.dump()));
        QCOMPARE(invitedUsers(e2e), QStringList{onTheWire});
        QCOMPARE(e2e.phone->anrufHinweis()->gegenstelle, typed);
        auto *hinweis = window.findChild<QWidget *>(QStringLiteral("anrufHinweis"));
        QVERIFY(hinweis);
        QTRY_VERIFY(hinweis->isVisible());
        QStringList shown;
        for (const Textzeile *zeile : hinweis->findChildren<Textzeile *>()) shown.append(zeile->text());
        QVERIFY2(shown.contains(typed), qPrintable(shown.join(" | ")));

        // The call list row shows the number as typed; its call-back dials it again.
        QTRY_COMPARE(e2e.phone->anrufliste().size(), 1);
        QCOMPARE(e2e.phone->anrufliste().first().nummer, typed);
        view.setBereich(Bereich::anrufe);
        CallListScreen *liste = nullptr;
        QTRY_VERIFY((liste = window.findChild<CallListScreen *>()) && liste->isVisible());
        int row = -1;
        for (int r = 0; r < liste->modell().rowCount(); ++r)
            if (liste->modell().index(r, 0).data(Qt::DisplayRole).toString().contains(typed)) row = r;
        QVERIFY2(row >= 0, "no call list row shows the number as typed");
        for (int r = 0; r < liste->modell().rowCount(); ++r)
            QVERIFY(!liste->modell().index(r, 0).data(Qt::DisplayRole).toString().contains(u'%'));
        e2e.phone->setAnrufHinweis(std::nullopt);
        liste->anrufenZeile(row);

        QVERIFY2(AccountFixture::waitUntil([&] { return invitedUsers(e2e).size() == 2; }, 15000),
                 qPrintable(e2e.dump()));
        QCOMPARE(invitedUsers(e2e), (QStringList{onTheWire, onTheWire}));
        QVERIFY2(AccountFixture::waitUntil([&] { return e2e.phone->anrufliste().size() == 2; }, 15000),
                 qPrintable(e2e.dump()));
        QCOMPARE(e2e.phone->anrufliste().first().nummer, typed);
        QCOMPARE(e2e.phone->anrufHinweis()->gegenstelle, typed);
        QVERIFY(e2e.logLines().contains("Rufe " + typed + " an"));
    }
};

QTEST_MAIN(TestNumberRoundtripWindow)
#include "tst_number_roundtrip_window.moc"
