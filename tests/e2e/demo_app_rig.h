// The real application against the local demo on a virtual X server, with the accessibility
// bus in the demo's session and a window driver: what every end-to-end test of the window
// starts with. The steps of such a test build on each other (one application, one account), so
// a failed step prints what the window shows and the steps after it are skipped.

#pragma once

#include "demo_world.h"
#include "window_driver.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <functional>

namespace testsupport {

// Generous: CI runs these tests beside every other test on a loaded machine.
constexpr double kDemoWaitS = 30;

class DemoAppRig {
public:
    // `screenshotFolder` is a folder name beside the test binaries' folder.
    explicit DemoAppRig(QString screenshotFolder) : screenshotFolder_(std::move(screenshotFolder)) {}

    ~DemoAppRig() { stop(); }

    // Starts the demo's parts (after `prepare` has set the world up), the display, the
    // accessibility bus and the application, and connects the driver.
    bool start(QObject *context, const std::function<void(DemoWorld &)> &prepare = {})
    {
        QString error;
        if (prepare) prepare(world);
        if (!world.start(&error)) {
            qWarning().noquote() << "demo:" << error;
            return false;
        }
        if (!display.start()) return false;
        // The world made its keyring's bus this process's session bus: the accessibility bus
        // and the application join it.
        if (!a11y.start(display.display())) return false;
        app.setProcessEnvironment(world.windowEnvironment(display.display()));
        app.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&app, &QProcess::readyRead, context, [this] { output += app.readAll(); });
        app.start(QStringLiteral(KAVORO_APP_BINARY), {});
        if (!app.waitForStarted(20000)) return false;
        if (!driver.start(display.display())) return false;
        QDir(screenshotDir()).removeRecursively();
        return true;
    }

    void stop()
    {
        if (app.state() == QProcess::NotRunning) return;
        app.terminate();
        if (!app.waitForFinished(15000)) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    // For init(): a step after a failed one is skipped; otherwise the application must still run.
    bool broken() const { return broken_; }
    bool running() const { return app.state() == QProcess::Running; }
    // For cleanup().
    void noteResult()
    {
        if (QTest::currentTestFailed()) broken_ = true;
    }

    // Every check of a step goes through here, so a failure shows the window's tree.
    bool expect(bool ok, const char *what)
    {
        if (ok) return true;
        broken_ = true;
        qWarning().noquote() << "step failed:" << what << "\nwindow:\n  " + driver.dump().join("\n  ");
        qWarning().noquote() << "application output (tail):\n" + QString::fromLocal8Bit(output.right(6000));
        shot(QStringLiteral("failed-") + QString::fromLatin1(QTest::currentTestFunction()));
        return false;
    }

    void shot(const QString &name)
    {
        display.screenshot(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Hangs up the call on screen and waits until the phone is idle again.
    bool hangUp()
    {
        return driver.press(QString(), QStringLiteral("Auflegen"), kDemoWaitS) &&
               driver.find(QStringLiteral("push button"), QStringLiteral("Anrufen"), kDemoWaitS) &&
               driver.waitText(QStringLiteral("Bereit"), kDemoWaitS);
    }

    QString screenshotDir() const
    {
        const QString bin = qEnvironmentVariable("KAVORO_TEST_BIN_DIR", QDir::currentPath());
        return QDir(bin).absoluteFilePath(QStringLiteral("../") + screenshotFolder_);
    }

    DemoWorld world;
    VirtualDisplay display;
    AccessibilityBus a11y;
    WindowDriver driver;
    QProcess app;
    QByteArray output;

private:
    QString screenshotFolder_;
    bool broken_ = false;
};

} // namespace testsupport

#define STEP(cond)                                                                                                     \
    do {                                                                                                               \
        if (!rig_.expect((cond), #cond)) QFAIL(#cond);                                                                 \
    } while (false)
