#include "desktopdriver.h"

#include <QColor>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace DesktopDriver;

namespace {

const char AnswerInterface[] = "com.orlint.UpdateNoticeTests.KWin";
const char AnswerPath[] = "/UpdateNoticeTests";

// What KWin scripts say back: they cannot answer a D-Bus call, but they can
// make one (callDBus), to this object.
class Answers : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orlint.UpdateNoticeTests.KWin")

public:
    QHash<QString, QString> received;

public slots:
    Q_SCRIPTABLE void answer(const QString &token, const QString &json) { received.insert(token, json); }
};

// Helpers for the scripts, for KWin 5.27 (clients) and 6 (windows) alike.
const char Prelude[] = R"(
const windows = () => workspace.windowList ? workspace.windowList() : workspace.clientList();
const byId = id => windows().find(w => String(w.internalId) === id);
const rect = r => [r.x, r.y, r.width, r.height];
const activate = w => {
    if ('activeWindow' in workspace) workspace.activeWindow = w; else workspace.activeClient = w;
    return w.active;
};
)";

// KDE Plasma's KWin (scripts/desktops/with-kde.sh), on Wayland, shown in a window on
// a private X server: windows through KWin scripts loaded over D-Bus, which
// answer through callDBus; pictures of that X screen; keys and clicks sent to
// it with xdotool, which KWin takes as a user's. KWin draws the title bar and
// its close button.
class KdeDesktop : public Desktop
{
public:
    KdeDesktop()
        : display(qEnvironmentVariable("UPDATE_NOTICE_KDE_DISPLAY"))
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerObject(QLatin1String(AnswerPath), &answers, QDBusConnection::ExportScriptableSlots))
            qWarning("cannot take KWin's answers: %s", qPrintable(bus.lastError().message()));
        const QByteArray name = display.toLocal8Bit();
        x = xcb_connect(name.constData(), nullptr);
    }

    ~KdeDesktop() override { xcb_disconnect(x); }

    QString name() const override { return QStringLiteral("KWin"); }
    bool isWayland() const override { return true; }
    QByteArray pluginLibrary() const override { return "libqwayland-"; }
    QByteArray themeLibrary() const override { return "KDEPlasmaPlatformTheme"; }
    QStringList tools() const override { return {QStringLiteral("xdotool"), QStringLiteral("kscreen-doctor")}; }

    bool setOutputScale(int scale) override
    {
        const QString output = outputScale().first;
        if (output.isEmpty()
            || !runTool(QStringLiteral("kscreen-doctor"),
                        {QStringLiteral("output.%1.scale.%2").arg(output).arg(scale)}))
            return false;
        // Done once KWin has the output at the new scale.
        QElapsedTimer timer;
        timer.start();
        while (outputScale().second != scale) {
            if (timer.hasExpired(Timeout))
                return false;
            QThread::msleep(50);
        }
        this->scale = scale;
        return true;
    }

    // As in a Plasma session: the program gets the desktop's variables, so
    // that Qt loads the Plasma platform theme; Qt's Wayland log tells about
    // activation tokens.
    void prepare(QProcessEnvironment &environment) const override
    {
        for (const char *name :
             {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"}) {
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QLatin1String(name), qEnvironmentVariable(name));
        }
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    }

    // KWin's focus-stealing prevention, at its default level (Low), lets a
    // new window take the focus from an earlier one of the same program, in
    // 5.27 and 6.3 alike.
    bool focusesNewWindows() const override { return true; }
    bool hasFocus(const QString &window) override
    {
        return query(QStringLiteral("(w => w ? w.active : false)(%1)").arg(windowNamed(window))).toBool();
    }

    Focused focusedWindow() override
    {
        const QJsonArray focused
            = query(QStringLiteral("(w => w ? [w.pid, w.caption] : [0, ''])"
                                   "('activeWindow' in workspace ? workspace.activeWindow : workspace.activeClient)"))
                  .toArray();
        return {focused.at(0).toVariant().toLongLong(), focused.at(1).toString()};
    }

    QStringList windowsTitled(qint64 pid, const QString &title) override
    {
        QStringList found;
        // KWin tells windows of the same title apart by a number after it
        // ("MainWindow <2>"); the title the program set is the same.
        const QJsonArray ids = query(QStringLiteral("windows().filter(w => w.pid === %1"
                                                    " && /^%2( <[0-9]+>)?$/.test(w.caption)"
                                                    " && !w.minimized && !w.hidden && w.bufferGeometry.width > 0)"
                                                    ".map(w => String(w.internalId))")
                                         .arg(pid)
                                         .arg(QRegularExpression::escape(title)))
                                   .toArray();
        for (const QJsonValue &id : ids)
            found.append(id.toString());
        return found;
    }

    QSize windowSize(const QString &window) override { return content(window).size(); }
    QRect geometry(const QString &window) override { return content(window); }

    bool move(const QString &window, QPoint topLeft) override
    {
        return query(QStringLiteral("(w => { const f = w.frameGeometry, b = w.bufferGeometry;"
                                    " w.frameGeometry = {x: %2 - (b.x - f.x), y: %3 - (b.y - f.y),"
                                    " width: f.width, height: f.height}; return true; })(%1)")
                         .arg(windowNamed(window))
                         .arg(topLeft.x())
                         .arg(topLeft.y()))
            .toBool();
    }

    // KWin may place a later window over the first one's buttons: the window
    // comes to the top first, as a user would bring it there to see it.
    QImage grab(const QString &window) override { return activate(window) ? picture(content(window)) : QImage(); }

    bool startTyping(const QStringList &keys, int interval) override
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        return startTypist(QStringLiteral("xdotool"),
                           QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(interval)}
                               + keys,
                           environment);
    }

    bool pointAt(const QString &window, QPoint at) override
    {
        const QPoint pixel = (content(window).topLeft() + at) * scale;
        return xdotool({QStringLiteral("mousemove"), QString::number(pixel.x()), QString::number(pixel.y())});
    }

protected:
    bool pressKeys(const QString &window, const QStringList &keys) override
    {
        return activate(window)
            && xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")} + keys);
    }

    bool click(const QString &window, QPoint at) override { return clickOnDesktop(content(window).topLeft() + at); }

    // Clicks the close button that KWin draws at the right of the title bar
    // (Breeze's), once it is drawn as on an active window: a dark glyph. The
    // pointer leaves the title bar first, as it may rest where the button of
    // a window closed before was: Breeze draws a hovered close button red,
    // with a light glyph, and the rightmost dark glyph would be maximise.
    bool close(const QString &window) override
    {
        const QPoint away = content(window).center() * scale;
        if (!activate(window)
            || !xdotool({QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())}))
            return false;
        QElapsedTimer timer;
        timer.start();
        do {
            const QRect frame = this->frame(window);
            const QRect inside = content(window);
            const QImage bar = picture(QRect(frame.topLeft(), QSize(frame.width(), inside.top() - frame.top())));
            if (!bar.isNull() && !hoveredClose(bar)) {
                const QRect glyph = rightmostGlyph(bar.scaled(bar.size() / scale));
                if (glyph.width() >= 5 && glyph.height() >= 5)
                    return clickOnDesktop(frame.topLeft() + glyph.center());
            }
            QThread::msleep(50);
        } while (!timer.hasExpired(Timeout));
        return false;
    }

private:
    // Whether the title bar still shows the close button as hovered: a red
    // disc at its right end, which Breeze fades out over a few frames after
    // the pointer has left (pale pink on the way), where all else is grey.
    static bool hoveredClose(const QImage &bar)
    {
        for (int y = 0; y < bar.height(); ++y) {
            for (int x = qMax(0, bar.width() - 60); x < bar.width(); ++x) {
                const QColor pixel = bar.pixelColor(x, y);
                if (pixel.red() - qMax(pixel.green(), pixel.blue()) > 24)
                    return true;
            }
        }
        return false;
    }

    // The one output's name and scale, as kscreen-doctor tells them.
    static QPair<QString, double> outputScale()
    {
        QByteArray json;
        if (!runTool(QStringLiteral("kscreen-doctor"), {QStringLiteral("--json")}, &json))
            return {};
        const QJsonArray outputs = QJsonDocument::fromJson(json).object().value(QLatin1String("outputs")).toArray();
        if (outputs.size() != 1)
            return {};
        const QJsonObject output = outputs.first().toObject();
        return {output.value(QLatin1String("name")).toString(), output.value(QLatin1String("scale")).toDouble()};
    }

    // Runs a KWin script that evaluates the expression, and returns its value.
    QJsonValue query(const QString &expression)
    {
        const QString token = QString::number(++queries);
        const QString plugin
            = QStringLiteral("update-notice-tests-%1-%2").arg(QCoreApplication::applicationPid()).arg(token);
        const QString file = scripts.filePath(plugin + QLatin1String(".js"));
        const QString script = QLatin1String(Prelude)
            + QStringLiteral("callDBus('%1', '%2', '%3', 'answer', '%4', JSON.stringify([(%5)]));\n")
                  .arg(QDBusConnection::sessionBus().baseService(), QLatin1String(AnswerPath),
                       QLatin1String(AnswerInterface), token, expression);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(script.toUtf8()) < 0)
            return QJsonValue();
        out.close();

        const QDBusMessage loaded = call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                         QStringLiteral("loadScript"), {file, plugin});
        if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty()) {
            qWarning("KWin did not load a script: %s", qPrintable(loaded.errorMessage()));
            return QJsonValue();
        }
        const int id = loaded.arguments().first().toInt();
        // KWin 6 puts a loaded script at /Scripting/Script<id>, KWin 5.27 at /<id>.
        bool ran = false;
        for (const QString &path : {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
            if (call(path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"), {}).type()
                == QDBusMessage::ReplyMessage) {
                ran = true;
                break;
            }
        }
        QElapsedTimer timer;
        timer.start();
        while (ran && !answers.received.contains(token) && !timer.hasExpired(Timeout)) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"),
             {plugin});
        QFile::remove(file);
        if (!answers.received.contains(token)) {
            qWarning("KWin's script gave no answer: %s", qPrintable(expression));
            return QJsonValue();
        }
        const QJsonArray wrapped = QJsonDocument::fromJson(answers.received.take(token).toUtf8()).array();
        return wrapped.isEmpty() ? QJsonValue() : wrapped.first();
    }

    static QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                             const QList<QVariant> &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, Timeout);
    }

    static QString windowNamed(const QString &window) { return QStringLiteral("byId('%1')").arg(window); }

    QRect geometry(const QString &window, const char *which)
    {
        const QJsonArray r
            = query(QStringLiteral("(w => w ? rect(w.%1) : [])(%2)").arg(QLatin1String(which), windowNamed(window)))
                  .toArray();
        return r.size() == 4 ? QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt()) : QRect();
    }

    QRect frame(const QString &window) { return geometry(window, "frameGeometry"); }
    // KWin draws the decoration apart from the program's buffer, which is
    // then the window's content.
    QRect content(const QString &window) { return geometry(window, "bufferGeometry"); }

    // Gives the window the focus, as a click on it would, and waits until KWin says it has it.
    bool activate(const QString &window) override
    {
        QElapsedTimer timer;
        timer.start();
        do {
            if (query(QStringLiteral("(w => w ? activate(w) : false)(%1)").arg(windowNamed(window))).toBool())
                return true;
            QThread::msleep(20);
        } while (!timer.hasExpired(Timeout));
        return false;
    }

    // The part of the desktop in KWin's coordinates, one pixel per pixel of the output.
    QImage picture(const QRect &area)
    {
        if (area.isEmpty() || !x || xcb_connection_has_error(x))
            return QImage();
        const QRect pixels(area.topLeft() * scale, area.size() * scale);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        xcb_get_image_reply_t *reply
            = xcb_get_image_reply(x,
                                  xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, pixels.x(), pixels.y(),
                                                pixels.width(), pixels.height(), ~0u),
                                  nullptr);
        if (!reply)
            return QImage();
        QImage image;
        if (reply->depth == 24 && xcb_get_image_data_length(reply) == pixels.width() * pixels.height() * 4)
            image = QImage(xcb_get_image_data(reply), pixels.width(), pixels.height(), QImage::Format_RGB32).copy();
        std::free(reply);
        image.setDevicePixelRatio(scale);
        return image;
    }

    bool clickOnDesktop(QPoint at)
    {
        const QPoint pixel = at * scale;
        return xdotool({QStringLiteral("mousemove"), QString::number(pixel.x()), QString::number(pixel.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    }

    bool xdotool(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("xdotool"), arguments);
        return process.waitForFinished(Timeout) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    const QString display;
    xcb_connection_t *x = nullptr;
    Answers answers;
    QTemporaryDir scripts;
    int queries = 0;
    int scale = 1;
};

} // namespace

std::unique_ptr<Desktop> DesktopDriver::createKdeDesktop()
{
    return std::unique_ptr<Desktop>(new KdeDesktop);
}

#include "desktopdriver_kde.moc"
