// What the account operations answer to bad arguments, unknown identifiers and a
// stopped engine.

#include "account_fixture.h"

#include <QTest>

namespace {

// The registrar is never reached in these cases: nothing listens on port 9.
fixture::Account account()
{
    fixture::Account acc;
    acc.registrarUri = "sip:127.0.0.1:9";
    return acc;
}

} // namespace

class AccountArgsTest : public QObject {
    Q_OBJECT

    fixture::Engine engine_;

private slots:
    void init() { fixture::events().clear(); }
    void cleanup() { ksip_shutdown(); }

    void notRunning()
    {
        const auto c = account().record();
        QCOMPARE(ksip_account_add(&c), -1);
        QCOMPARE(ksip_account_add(nullptr), -1);
        QCOMPARE(ksip_account_remove(0), -1);
        QCOMPARE(ksip_account_set_registration(0, 1), -1);
        QCOMPARE(ksip_set_suspended(1), -1);
        QCOMPARE(ksip_is_suspended(), 0);
        QCOMPARE(ksip_handle_ip_change(), -1);
        QVERIFY(fixture::events().raw().isEmpty());
    }

    void badRecords_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("errorEvent");
        QTest::newRow("null record") << "record" << -3 << false;
        QTest::newRow("null id_uri") << "id" << -3 << false;
        QTest::newRow("null registrar_uri") << "registrar" << -3 << false;
        QTest::newRow("empty id_uri") << "empty id" << -5 << true;
        QTest::newRow("id_uri not a URI") << "bad id" << -5 << true;
        QTest::newRow("registrar_uri not a URI") << "bad registrar" << -5 << true;
        QTest::newRow("proxy_uri not a URI") << "bad proxy" << -5 << true;
    }

    // WHEN a record is incomplete THEN -3 without an event; WHEN the stack refuses its
    // texts THEN an "error" event and -5, and no account is made.
    void badRecords()
    {
        QFETCH(QString, fault);
        QFETCH(int, result);
        QFETCH(bool, errorEvent);
        QVERIFY(engine_.start());
        auto acc = account();
        if (fault == "empty id") acc.idUri = "";
        if (fault == "bad id") acc.idUri = "<<not a uri";
        if (fault == "bad registrar") acc.registrarUri = "<<not a uri";
        if (fault == "bad proxy") acc.proxyUri = "<<not a uri";
        auto c = acc.record();
        if (fault == "id") c.id_uri = nullptr;
        if (fault == "registrar") c.registrar_uri = nullptr;
        QCOMPARE(ksip_account_add(fault == "record" ? nullptr : &c), result);
        const auto errors = fixture::events().ofType("error");
        QCOMPARE(errors.size(), errorEvent ? 1 : 0);
        if (errorEvent) {
            QCOMPARE(errors.first().value("status").toInt(), -5);
            QCOMPARE(errors.first().value("title").toString(), "Account::create");
        }
        // The next good account still gets the first identifier.
        QCOMPARE(account().add(), 0);
    }

    // Identifiers ascend from 0 and are not reused; unknown ones answer -4.
    void identifiers()
    {
        QVERIFY(engine_.start());
        QCOMPARE(account().add(), 0);
        QCOMPARE(account().add(), 1);
        QCOMPARE(ksip_account_remove(0), 0);
        QCOMPARE(account().add(), 2);
        for (int id : {0, 3, -1}) {
            QCOMPARE(ksip_account_remove(id), -4);
            QCOMPARE(ksip_account_set_registration(id, 1), -4);
            QCOMPARE(ksip_account_set_registration(id, 0), -4);
        }
        QCOMPARE(ksip_account_set_registration(1, 0), 0);
        QCOMPARE(ksip_account_remove(1), 0);
        QCOMPARE(ksip_account_remove(2), 0);
        QVERIFY(fixture::events().ofType("error").isEmpty());
        // A restarted engine counts from 0 again.
        QCOMPARE(ksip_shutdown(), 0);
        QVERIFY(engine_.start());
        QCOMPARE(account().add(), 0);
    }
};

QTEST_GUILESS_MAIN(AccountArgsTest)
#include "tst_account_args.moc"
