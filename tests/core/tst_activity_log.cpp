// The activity log on its own, in virtual time: the form and the cap of its lines, a
// message of several lines or with hidden characters as one clean entry, and the counting
// of a line that repeats.

#include "virtual_clock.h"

#include "core/activity_log.h"

#include <QRegularExpression>
#include <QtTest>

using namespace kavoro;
using testsupport::VirtualClock;

namespace {

// The lines without their time of day.
QStringList texts(const QStringList &log)
{
    QStringList out;
    for (const QString &line : log) out.append(line.mid(10));
    return out;
}

} // namespace

class TestActivityLog : public QObject {
    Q_OBJECT

private slots:
    // WHEN more lines than the cap are added THEN the oldest go, the newest stands
    // first, and every line is the time of day, two spaces and the text.
    void logFormatAndCap()
    {
        VirtualClock clock;
        ActivityLog activity(clock);
        for (int i = 1; i <= 201 + 3; ++i) {
            if (i == 201 + 3) clock.advance(std::chrono::seconds(3723));
            activity.append(QStringLiteral("Zeile %1").arg(i));
        }
        const QStringList log = activity.lines();
        QCOMPARE(log.size(), 200);
        const QString now = clock.now().toLocalTime().toString("HH:mm:ss");
        QCOMPARE(log.first(), now + "  Zeile 204");
        QCOMPARE(log.last().mid(10), QString("Zeile 5"));
        const QString before = clock.now().addSecs(-3723).toLocalTime().toString("HH:mm:ss");
        QCOMPARE(log.at(1), before + "  Zeile 203");
        static const QRegularExpression form("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  Zeile [0-9]+$");
        for (const QString &line : log) QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
    }

    // WHEN a message has several lines, control or format characters
    // THEN it is one entry with its time: lines joined, blank lines dropped, nothing hidden.
    void multiLineAndControlCharacters_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("entry");
        // clang-format off
        QTest::newRow("stack message with a line break")
            << "Cannot parse message\ntrying compatibility mode by adding CRLF"
            << "Cannot parse message | trying compatibility mode by adding CRLF";
        QTest::newRow("CR LF, blank lines and trailing break") << "eins\r\n\r\nzwei\n" << "eins | zwei";
        QTest::newRow("Unicode line and paragraph separators") << u"a\u2028b\u2029c"_qs << "a | b | c";
        QTest::newRow("tab becomes a space") << "Spalte\t1" << "Spalte 1";
        // clang-format on
        QTest::newRow("right-to-left override removed")
            << u"Eingehender Anruf von \u202Egnp.exe\u202C (Klingelton Standard)"_qs
            << "Eingehender Anruf von gnp.exe (Klingelton Standard)";
        QTest::newRow("zero-width and bidi isolates removed") << u"An\u200Bna \u2066Meier\u2069"_qs << "Anna Meier";
        QTest::newRow("NUL, escape and bell removed")
            << QString(u"a"_qs + QChar(0) + u"b"_qs + QChar(0x1B) + u"[31mc"_qs + QChar(7)) << "ab[31mc";
    }

    void multiLineAndControlCharacters()
    {
        QFETCH(QString, message);
        QFETCH(QString, entry);
        VirtualClock clock;
        ActivityLog activity(clock);
        const qsizetype before = activity.lines().size();
        activity.append(message);
        QCOMPARE(activity.lines().size(), before + 1);
        const QString time = clock.now().toLocalTime().toString("HH:mm:ss");
        QCOMPARE(activity.lines().first(), time + "  " + entry);
    }

    // WHEN an unchanged line repeats a few times and a different one follows
    // THEN the count comes first, then the new line; only an unchanged line repeats.
    void differentLineSettlesTheCount()
    {
        VirtualClock clock;
        ActivityLog activity(clock);
        activity.append(QStringLiteral("DTMF empfangen: 5"));
        activity.append(QStringLiteral("DTMF empfangen: 5"));
        activity.append(QStringLiteral("DTMF empfangen: 5"));
        activity.append(QStringLiteral("Gespraech beendet"));
        QStringList log = texts(activity.lines());
        QCOMPARE(log.mid(0, 3),
                 (QStringList{"Gespraech beendet", "DTMF empfangen: 5 (2-mal wiederholt)", "DTMF empfangen: 5"}));
        // Only an unchanged line repeats: the next different one is written at once.
        activity.append(QStringLiteral("DTMF empfangen: 5"));
        QCOMPARE(texts(activity.lines()).first(), QStringLiteral("DTMF empfangen: 5"));
    }
};

QTEST_GUILESS_MAIN(TestActivityLog)
#include "tst_activity_log.moc"
