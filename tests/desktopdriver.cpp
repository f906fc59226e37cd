#include "desktopdriver.h"

#include "config.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

using namespace DesktopDriver;

namespace {

// The notice's fixed content area: the window is 4 pixels wider and 7 taller,
// and the two buttons sit at its bottom right, 6 pixels apart.
const int ContentWidth = 491;
const int BelowContent = 188 - 181;
const int ButtonSpacing = 6;

bool xdotool(const QString &command, QByteArray *output = nullptr)
{
    return runTool(QStringLiteral("xdotool"), command.split(QLatin1Char(' ')), output);
}

// An X server with a window manager, driven with xdotool and wmctrl.
class X11Desktop : public Desktop
{
public:
    QString name() const override { return QStringLiteral("X11"); }
    bool isWayland() const override { return false; }
    QByteArray pluginLibrary() const override { return "libqxcb.so"; }
    QStringList tools() const override { return {QStringLiteral("xdotool"), QStringLiteral("wmctrl")}; }

    QStringList windowsOf(qint64 pid) override
    {
        QByteArray output;
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                 QStringLiteral("^MainWindow$")},
                &output);
        return QString::fromLatin1(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QSize windowSize(const QString &window) override
    {
        QByteArray output;
        if (!xdotool(QStringLiteral("getwindowgeometry --shell %1").arg(window), &output))
            return QSize();
        QSize size;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("WIDTH="))
                size.setWidth(line.mid(6).toInt());
            else if (line.startsWith("HEIGHT="))
                size.setHeight(line.mid(7).toInt());
        }
        return size;
    }

    QImage grab(const QString &window) override
    {
        return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    }

protected:
    bool pressKeys(const QString &window, const QStringList &keys) override
    {
        return xdotool(QStringLiteral("windowactivate --sync %1 key --delay 20 %2").arg(window, keys.join(' ')));
    }

    bool click(const QString &window, QPoint at) override
    {
        return xdotool(QStringLiteral("mousemove --window %1 %2 %3 click 1").arg(window).arg(at.x()).arg(at.y()));
    }

    bool close(const QString &window) override
    {
        return runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window});
    }
};

// A sway compositor: windows and outputs from its IPC through swaymsg, keys
// from wtype, clicks from wlpointer (one virtual pointer for the whole run),
// pictures from grim.
class WaylandDesktop : public Desktop
{
public:
    WaylandDesktop()
    {
        pointer.setProgram(QStringLiteral(UPDATE_NOTICE_WLPOINTER));
        pointer.start();
        // Once it is ready, the seat has a pointer before any program starts.
        if (!pointer.waitForReadyRead(Timeout) || pointer.readLine() != "ready\n")
            qWarning("wlpointer did not start: %s", pointer.readAllStandardError().constData());
    }

    ~WaylandDesktop() override
    {
        pointer.closeWriteChannel();
        if (!pointer.waitForFinished(Timeout))
            pointer.kill();
    }

    QString name() const override { return QStringLiteral("sway"); }
    bool isWayland() const override { return true; }
    QByteArray pluginLibrary() const override { return "libqwayland-"; }
    QStringList tools() const override
    {
        return {QStringLiteral("swaymsg"), QStringLiteral("wtype"), QStringLiteral("grim")};
    }

    bool setOutputScale(int scale) override { return swaymsg({QStringLiteral("output * scale %1").arg(scale)}); }

    // Qt logs its Wayland traffic, which tells whether and what it asked of
    // the compositor, activation tokens among it.
    void prepare(QProcessEnvironment &environment) const override
    {
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    }

    QStringList windowsOf(qint64 pid) override
    {
        QStringList windows;
        for (const QJsonObject &node : windowNodes()) {
            if (node.value(QLatin1String("pid")).toVariant().toLongLong() == pid
                && node.value(QLatin1String("name")).toString() == QLatin1String("MainWindow")
                && node.value(QLatin1String("visible")).toBool())
                windows.append(QString::number(node.value(QLatin1String("id")).toVariant().toLongLong()));
        }
        return windows;
    }

    QSize windowSize(const QString &window) override { return geometry(window).size(); }

    QImage grab(const QString &window) override
    {
        const QRect at = geometry(window);
        QByteArray ppm;
        if (at.isEmpty()
            || !runTool(QStringLiteral("grim"),
                        {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-g"),
                         QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()),
                         QStringLiteral("-")},
                        &ppm))
            return QImage();
        QImage image = QImage::fromData(ppm, "PPM");
        image.setDevicePixelRatio(qreal(image.width()) / at.width());
        return image;
    }

protected:
    bool pressKeys(const QString &window, const QStringList &keys) override
    {
        QStringList arguments = {QStringLiteral("-d"), QStringLiteral("20")};
        for (const QString &key : keys)
            arguments << QStringLiteral("-k") << key;
        return focus(window) && runTool(QStringLiteral("wtype"), arguments);
    }

    bool click(const QString &window, QPoint at) override
    {
        const QRect output = outputGeometry();
        const QPoint onOutput = geometry(window).topLeft() + at - output.topLeft();
        if (!focus(window) || pointer.state() != QProcess::Running)
            return false;
        pointer.write(QStringLiteral("click %1 %2 %3 %4\n")
                          .arg(onOutput.x())
                          .arg(onOutput.y())
                          .arg(output.width())
                          .arg(output.height())
                          .toLatin1());
        return pointer.waitForReadyRead(Timeout) && pointer.readLine() == "ok\n";
    }

    bool close(const QString &window) override { return swaymsg({QStringLiteral("[con_id=%1] kill").arg(window)}); }

private:
    static bool swaymsg(const QStringList &arguments, QByteArray *output = nullptr)
    {
        return runTool(QStringLiteral("swaymsg"), arguments, output);
    }

    bool focus(const QString &window) { return swaymsg({QStringLiteral("[con_id=%1] focus").arg(window)}); }

    static QList<QJsonObject> windowNodes()
    {
        QByteArray tree;
        QList<QJsonObject> found;
        if (!swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")}, &tree))
            return found;
        QList<QJsonObject> nodes = {QJsonDocument::fromJson(tree).object()};
        while (!nodes.isEmpty()) {
            const QJsonObject node = nodes.takeLast();
            if (node.contains(QLatin1String("pid")))
                found.append(node);
            for (const char *children : {"nodes", "floating_nodes"}) {
                for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                    nodes.append(child.toObject());
            }
        }
        return found;
    }

    static QRect rect(const QJsonValue &value)
    {
        const QJsonObject r = value.toObject();
        return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                     r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
    }

    // Where the window's own surface is on the desktop, in the desktop's coordinates.
    static QRect geometry(const QString &window)
    {
        for (const QJsonObject &node : windowNodes()) {
            if (QString::number(node.value(QLatin1String("id")).toVariant().toLongLong()) == window) {
                const QRect frame = rect(node.value(QLatin1String("rect")));
                return rect(node.value(QLatin1String("window_rect"))).translated(frame.topLeft());
            }
        }
        return QRect();
    }

    static QRect outputGeometry()
    {
        QByteArray outputs;
        swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}, &outputs);
        return rect(QJsonDocument::fromJson(outputs).array().first().toObject().value(QLatin1String("rect")));
    }

    QProcess pointer;
};

// GNOME Shell (scripts/with-gnome.sh): windows and pictures through the
// shell's own D-Bus interfaces, keys and clicks through the virtual keyboard
// and pointer of the tests' extension (tests/gnome-shell). GNOME leaves the title bar to the
// program, so the window's frame holds Qt's own decoration around the content.
class GnomeDesktop : public Desktop
{
public:
    QString name() const override { return QStringLiteral("GNOME"); }
    bool isWayland() const override { return true; }
    QByteArray pluginLibrary() const override { return "libqwayland-"; }
    QStringList tools() const override { return QStringList(); }

    void prepare(QProcessEnvironment &environment) const override
    {
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    }

    QStringList windowsOf(qint64 pid) override
    {
        QStringList windows;
        const QJsonArray ids = eval(QStringLiteral("global.display.list_all_windows()"
                                                   ".filter(w => w.get_pid() === %1 && w.get_title() === 'MainWindow'"
                                                   " && w.showing_on_its_workspace() && w.get_frame_rect().width > 0)"
                                                   ".map(w => String(w.get_id()))")
                                        .arg(pid))
                                   .toArray();
        for (const QJsonValue &id : ids)
            windows.append(id.toString());
        return windows;
    }

    QSize windowSize(const QString &window) override { return content(window).size(); }

    // The shell takes pictures of the screen, so the window comes to the top
    // first, as a user would bring it there to see it (mutter may place a
    // second window over the first one's buttons).
    QImage grab(const QString &window) override
    {
        eval(QStringLiteral("%1.raise()").arg(windowNamed(window)));
        return picture(content(window));
    }

protected:
    bool pressKeys(const QString &window, const QStringList &keys) override
    {
        if (!activate(window))
            return false;
        for (const QString &key : keys) {
            for (const char *pressed : {"true", "false"}) {
                if (!eval(QStringLiteral("globalThis.updateNoticeInput.key('%1', %2)").arg(key, QLatin1String(pressed)))
                         .toBool())
                    return false;
                QThread::msleep(20);
            }
        }
        return true;
    }

    bool click(const QString &window, QPoint at) override
    {
        return activate(window) && clickAt(content(window).topLeft() + at);
    }

    // Clicks the close button that Qt draws at the right of its title bar,
    // once it is drawn as on an active window: a dark glyph, where an
    // inactive one is pale.
    bool close(const QString &window) override
    {
        if (!activate(window))
            return false;
        QElapsedTimer timer;
        timer.start();
        do {
            const QRect frame = this->frame(window);
            const QImage bar = picture(QRect(frame.topLeft(), QSize(frame.width(), Decoration.top())));
            // The rightmost glyph (left of it: maximise and minimise), away
            // from the rounded corners and the window's edges.
            QRect glyph;
            bool inGlyph = false;
            for (int x = bar.width() - 6; x > bar.width() - 60 && x >= 0; --x) {
                QRect column;
                for (int y = 6; y < bar.height() - 4; ++y) {
                    if (qGray(bar.pixel(x, y)) < 80)
                        column |= QRect(x, y, 1, 1);
                }
                if (column.isEmpty() && inGlyph)
                    break;
                inGlyph = !column.isEmpty();
                glyph |= column;
            }
            if (glyph.width() >= 5 && glyph.height() >= 5)
                return clickAt(frame.topLeft() + glyph.center());
            QThread::msleep(50);
        } while (!timer.hasExpired(Timeout));
        return false;
    }

private:
    // Qt's decoration in Qt 5.15 to 6.8: a title bar above and a thin border around.
    const QMargins Decoration = QMargins(3, 30, 3, 3);

    QJsonValue eval(const QString &code)
    {
        const QDBusMessage reply = call(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                        QStringLiteral("Eval"), {code});
        const QList<QVariant> values = reply.arguments();
        if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 2 || !values.at(0).toBool()) {
            qWarning("Eval failed: %s: %s %s", qPrintable(code), qPrintable(reply.errorMessage()),
                     values.size() == 2 ? qPrintable(values.at(1).toString()) : "");
            return QJsonValue();
        }
        // Eval answers in JSON (nothing for undefined); a bare value is wrapped to parse it.
        const QJsonArray wrapped = QJsonDocument::fromJson("[" + values.at(1).toString().toUtf8() + "]").array();
        return wrapped.isEmpty() ? QJsonValue() : wrapped.first();
    }

    QString windowNamed(const QString &window) const
    {
        return QStringLiteral("global.display.list_all_windows().find(w => String(w.get_id()) === '%1')").arg(window);
    }

    QRect frame(const QString &window)
    {
        const QJsonArray r = eval(QStringLiteral("(w => { const r = w.get_frame_rect(); return [r.x, r.y, r.width, "
                                                 "r.height]; })(%1)")
                                      .arg(windowNamed(window)))
                                 .toArray();
        return r.size() == 4 ? QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt()) : QRect();
    }

    QRect content(const QString &window)
    {
        const QRect outer = frame(window);
        return outer.isEmpty() ? QRect() : outer.marginsRemoved(Decoration);
    }

    QImage picture(const QRect &area)
    {
        if (area.isEmpty())
            return QImage();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("area.png"));
        const QDBusMessage reply
            = call(QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
                   QStringLiteral("ScreenshotArea"), {area.x(), area.y(), area.width(), area.height(), false, file});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
            || !reply.arguments().first().toBool())
            return QImage();
        return QImage(file);
    }

    // Brings the window to the front with the focus, as a click on it would.
    bool activate(const QString &window)
    {
        const QString w = windowNamed(window);
        QElapsedTimer timer;
        timer.start();
        do {
            if (eval(QStringLiteral(
                         "(w => { if (global.display.focus_window !== w) w.activate(global.get_current_time());"
                         " return global.display.focus_window === w; })(%1)")
                         .arg(w))
                    .toBool())
                return true;
            QThread::msleep(20);
        } while (!timer.hasExpired(Timeout));
        return false;
    }

    bool clickAt(QPoint at)
    {
        for (const QString &code : {QStringLiteral("globalThis.updateNoticeInput.move(%1, %2)").arg(at.x()).arg(at.y()),
                                    QStringLiteral("globalThis.updateNoticeInput.button(true)"),
                                    QStringLiteral("globalThis.updateNoticeInput.button(false)")}) {
            if (!eval(code).toBool())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // A plain method call: an interface object would ask the shell to
    // describe itself first, and keep what it learnt for good.
    static QDBusMessage call(const QString &service, const QString &path, const QString &method,
                             const QList<QVariant> &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, service, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, Timeout);
    }
};

QString findExecutable(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? name : found;
}

bool findButtonsLeftToRight(const QImage &image, QPoint *yes, QPoint *no)
{
    const int bottom = image.height() - BelowContent; // the buttons' lower edge
    if (image.width() < ContentWidth || bottom < 20)
        return false;

    // The buttons' width depends on the style and fonts that the program got,
    // so look: from the right edge of the content, No, a gap as wide as the
    // spacing, then Yes, each column of a button drawn in the band just above
    // the buttons' lower edge, and the window's background left of them.
    const QRgb background = image.pixel(4, bottom - 6);
    const auto drawn = [&](int x) {
        for (int y = bottom - 12; y < bottom; ++y) {
            if (image.pixel(x, y) != background)
                return true;
        }
        return false;
    };
    const auto skip = [&](int x, bool isDrawn) {
        while (x >= 0 && drawn(x) == isDrawn)
            --x;
        return x;
    };
    const int noRight = skip(ContentWidth - 1, false);
    const int gapRight = skip(noRight, true);
    const int yesRight = skip(gapRight, false);
    const int yesLeft = skip(yesRight, true) + 1;
    const int gap = gapRight - yesRight;
    if (noRight < ContentWidth - 4 || noRight - gapRight < 16 || gap < ButtonSpacing || gap > ButtonSpacing + 2
        || yesRight - yesLeft < 15 || yesLeft < 4)
        return false;
    *no = QPoint((noRight + gapRight + 1) / 2, bottom - 6);
    *yes = QPoint((yesRight + yesLeft) / 2, bottom - 6);
    return true;
}

} // namespace

namespace DesktopDriver {

bool runTool(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok
        = process.waitForFinished(Timeout) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

std::unique_ptr<Desktop> Desktop::create()
{
    if (qEnvironmentVariable("UPDATE_NOTICE_DESKTOP") == QLatin1String("gnome"))
        return std::unique_ptr<Desktop>(new GnomeDesktop);
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return std::unique_ptr<Desktop>(new WaylandDesktop);
    return std::unique_ptr<Desktop>(new X11Desktop);
}

QStringList Desktop::waitForWindow(QProcess &program)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (program.state() != QProcess::Running)
            return QStringList();
        const QStringList windows = windowsOf(program.processId());
        if (windows.size() == 1)
            return windows;
        if (timer.hasExpired(Timeout))
            return QStringList();
        program.waitForFinished(20); // a pause that notices the program's end
    }
}

bool Desktop::act(Action action, const QString &window)
{
    // A desktop may list a window before it shows it or sends it input: wait
    // until its buttons are on screen, as a user would.
    QPoint yes;
    QPoint no;
    QElapsedTimer timer;
    timer.start();
    while (!findButtons(grab(window), &yes, &no)) {
        if (timer.hasExpired(Timeout))
            return false;
    }

    switch (action) {
    case Action::ClickYes:
        return click(window, yes);
    case Action::ClickNo:
        return click(window, no);
    case Action::Space:
        return pressKeys(window, {QStringLiteral("space")});
    case Action::TabSpace:
        return pressKeys(window, {QStringLiteral("Tab"), QStringLiteral("space")});
    case Action::ReturnEnterThenClose:
        return pressKeys(window, {QStringLiteral("Return"), QStringLiteral("KP_Enter")}) && close(window);
    case Action::Close:
        return close(window);
    }
    return false;
}

bool findButtons(const QImage &picture, QPoint *yes, QPoint *no)
{
    if (picture.isNull())
        return false;
    // One pixel per pixel of the window, whatever the desktop's scale.
    const QSize size = (QSizeF(picture.size()) / picture.devicePixelRatio()).toSize();
    const QImage image = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (findButtonsLeftToRight(image, yes, no))
        return true;
    // Right to left (-reverse), the content stays put and its layout turns round.
    const QImage mirrored = image.copy(0, 0, ContentWidth, image.height()).mirrored(true, false);
    if (!findButtonsLeftToRight(mirrored, yes, no))
        return false;
    yes->setX(ContentWidth - 1 - yes->x());
    no->setX(ContentWidth - 1 - no->x());
    return true;
}

QString programPath()
{
    const QString chosen = qEnvironmentVariable("UPDATE_NOTICE_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(UPDATE_NOTICE_BINARY) : chosen;
}

bool programIsWindowsExe()
{
    return programPath().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

QString wineLoader()
{
    const QString chosen = qEnvironmentVariable("UPDATE_NOTICE_WINE");
    return findExecutable(chosen.isEmpty() ? QStringLiteral("wine") : chosen);
}

// Empty when the command succeeded; else how it ended and the end of what it
// said. exitCode, when given, gets its exit code (-1 when it did not exit).
static QByteArray failureOf(const QString &program, const QStringList &arguments, int timeout = Timeout,
                            int *exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(timeout);
    const bool exited = ended && process.exitStatus() == QProcess::NormalExit;
    if (exitCode)
        *exitCode = exited ? process.exitCode() : -1;
    if (exited && process.exitCode() == 0)
        return QByteArray();
    const QByteArray how = !ended ? "did not end in " + QByteArray::number(timeout) + " ms"
        : !exited                 ? QByteArray("crashed")
                                  : "exited with " + QByteArray::number(process.exitCode());
    return (QStringList(program) + arguments).join(QLatin1Char(' ')).toLocal8Bit() + ' ' + how + ": "
        + process.readAll().right(2000);
}

QByteArray startWineSession()
{
    const QString server = QStringLiteral("wineserver");
    QByteArray failure;
    // wineserver exits with 2 when another server holds the prefix, as one
    // may again right after --wait: then wait for that one too.
    int exitCode = 2;
    for (int attempt = 0; attempt < 5 && exitCode == 2; ++attempt) {
        failure = failureOf(server, {QStringLiteral("--wait")});
        if (!failure.isEmpty())
            return failure;
        failure = failureOf(server, {QStringLiteral("--persistent")}, Timeout, &exitCode);
    }
    // A first start in a new prefix creates it: a minute or more.
    if (failure.isEmpty())
        failure = failureOf(wineLoader(), {QStringLiteral("wineboot")}, 300000);
    return failure;
}

void endWineSession()
{
    runTool(QStringLiteral("wineserver"), {QStringLiteral("--kill")});
    runTool(QStringLiteral("wineserver"), {QStringLiteral("--wait")});
}

void startProgram(QProcess &process, const QStringList &arguments)
{
    if (programIsWindowsExe())
        process.start(wineLoader(), QStringList(programPath()) + arguments);
    else
        process.start(programPath(), arguments);
}

bool installOpener(const QString &dir, Opener opener)
{
    if (opener == Opener::Missing)
        return QDir(dir).mkpath(QStringLiteral("bin"));
    const QDir at(dir);
    const auto path = [&at](const char *name) { return at.filePath(QLatin1String(name)).toLocal8Bit(); };
    QByteArray script = "#!/bin/sh\n";
    script += "{ printf '[%s]' \"$@\"; printf '\\n'; } >> '" + path("calls") + "'\n";
    for (const char *variable : {"QT_XCB_GL_INTEGRATION", "XDG_ACTIVATION_TOKEN"}) {
        const QByteArray name = variable;
        const QByteArray file = path(name == "XDG_ACTIVATION_TOKEN" ? "token" : "gl");
        script += "[ -z \"${" + name + "+set}\" ] || printf '%s' \"$" + name + "\" > '" + file + "'\n";
    }
    if (opener == Opener::Fails)
        script += "exit 1\n";
    if (opener == Opener::Slow)
        script += "echo $$ > '" + path("slow.pid") + "'\nexec /bin/sleep 60\n";
    QFile file(at.filePath(QStringLiteral("bin/xdg-open")));
    return at.mkpath(QStringLiteral("bin")) && file.open(QIODevice::WriteOnly) && file.write(script) == script.size()
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment openerEnvironment(const QString &dir, const Desktop &desktop)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER", "DEFAULT_BROWSER", "SNAP"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("PATH"), QDir(dir).filePath(QStringLiteral("bin")));
    desktop.prepare(environment);
    return environment;
}

// A started opener is already running when the program ends (QProcess::startDetached
// returns once it is exec'd), so once none is left, every call is in the log.
// Under Wine the program hands the address to winebrowser.exe, which is running
// by then and starts the opener later.
bool openerRunning(const QString &dir)
{
    const QByteArray opener = QDir(dir).filePath(QStringLiteral("bin/xdg-open")).toLocal8Bit();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray cmdline = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (cmdline.contains(opener) || (programIsWindowsExe() && cmdline.contains("winebrowser.exe")))
            return true;
    }
    return false;
}

QByteArray openerCalls(const QString &dir)
{
    return openerRecord(dir, QStringLiteral("calls"));
}

QByteArray openerRecord(const QString &dir, const QString &name)
{
    QFile file(QDir(dir).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray content = file.readAll();
    return content.isNull() ? QByteArray("") : content;
}

QByteArray expectedCall()
{
    return "[" + QUrl(QStringLiteral("http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/")).toEncoded() + "]\n";
}

} // namespace DesktopDriver
