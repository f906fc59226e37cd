#include "desktopdriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>

using namespace DesktopDriver;

namespace {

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

    QStringList windowsTitled(qint64 pid, const QString &title) override
    {
        QStringList windows;
        for (const QJsonObject &node : windowNodes()) {
            if (node.value(QLatin1String("pid")).toVariant().toLongLong() == pid
                && node.value(QLatin1String("name")).toString() == title
                && node.value(QLatin1String("visible")).toBool())
                windows.append(QString::number(node.value(QLatin1String("id")).toVariant().toLongLong()));
        }
        return windows;
    }

    // Its default focus_on_window_activation is "urgent": a window that asks
    // with a valid token is marked urgent and left where it is.
    bool focusesActivatedWindows() const override { return false; }
    bool asksForAttention(qint64 pid) override
    {
        for (const QJsonObject &node : windowNodes()) {
            if (node.value(QLatin1String("pid")).toVariant().toLongLong() == pid
                && node.value(QLatin1String("urgent")).toBool())
                return true;
        }
        return false;
    }

    Focused focusedWindow() override
    {
        for (const QJsonObject &node : windowNodes()) {
            if (node.value(QLatin1String("focused")).toBool())
                return {node.value(QLatin1String("pid")).toVariant().toLongLong(),
                        node.value(QLatin1String("name")).toString()};
        }
        return {};
    }

    QSize windowSize(const QString &window) override { return geometry(window).size(); }
    QRect geometry(const QString &window) override { return placeOf(window); }

    // Floating windows only, as the notice and the text window are.
    bool move(const QString &window, QPoint topLeft) override
    {
        const QPoint frame = topLeft - (placeOf(window).topLeft() - frameOf(window).topLeft());
        return swaymsg({QStringLiteral("[con_id=%1] move position %2 %3").arg(window).arg(frame.x()).arg(frame.y())});
    }

    QImage grab(const QString &window) override
    {
        const QRect at = placeOf(window);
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

    bool pointAt(const QString &window, QPoint at) override { return usePointer("move", window, at); }

    bool startTyping(const QStringList &keys, int interval) override
    {
        QStringList arguments = {QStringLiteral("-d"), QString::number(interval)};
        for (const QString &key : keys)
            arguments << QStringLiteral("-k") << key;
        return startTypist(QStringLiteral("wtype"), arguments);
    }

protected:
    bool pressKeys(const QString &window, const QStringList &keys) override
    {
        QStringList arguments = {QStringLiteral("-d"), QStringLiteral("20")};
        for (const QString &key : keys)
            arguments << QStringLiteral("-k") << key;
        return focus(window) && runTool(QStringLiteral("wtype"), arguments);
    }

    bool click(const QString &window, QPoint at) override { return usePointer("click", window, at); }

    bool close(const QString &window) override { return swaymsg({QStringLiteral("[con_id=%1] kill").arg(window)}); }

private:
    static bool swaymsg(const QStringList &arguments, QByteArray *output = nullptr)
    {
        return runTool(QStringLiteral("swaymsg"), arguments, output);
    }

    bool usePointer(const char *command, const QString &window, QPoint at)
    {
        const QRect output = outputGeometry();
        const QPoint onOutput = placeOf(window).topLeft() + at - output.topLeft();
        if (pointer.state() != QProcess::Running)
            return false;
        pointer.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                          .arg(QLatin1String(command))
                          .arg(onOutput.x())
                          .arg(onOutput.y())
                          .arg(output.width())
                          .arg(output.height())
                          .toLatin1());
        return pointer.waitForReadyRead(Timeout) && pointer.readLine() == "ok\n";
    }

    bool focus(const QString &window) { return swaymsg({QStringLiteral("[con_id=%1] focus").arg(window)}); }
    bool activate(const QString &window) override { return focus(window); }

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

    static QJsonObject nodeOf(const QString &window)
    {
        for (const QJsonObject &node : windowNodes()) {
            if (QString::number(node.value(QLatin1String("id")).toVariant().toLongLong()) == window)
                return node;
        }
        return QJsonObject();
    }

    // Where the window's container, with its title bar and borders, is on the desktop.
    static QRect frameOf(const QString &window) { return rect(nodeOf(window).value(QLatin1String("rect"))); }

    // Where the window's own surface is on the desktop, in the desktop's coordinates.
    static QRect placeOf(const QString &window)
    {
        const QJsonObject node = nodeOf(window);
        return node.isEmpty() ? QRect()
                              : rect(node.value(QLatin1String("window_rect"))).translated(frameOf(window).topLeft());
    }

    static QRect outputGeometry()
    {
        QByteArray outputs;
        swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}, &outputs);
        return rect(QJsonDocument::fromJson(outputs).array().first().toObject().value(QLatin1String("rect")));
    }

    QProcess pointer;
};

// GNOME Shell (scripts/desktops/with-gnome.sh): windows and pictures through the
// shell's own D-Bus interfaces, keys and clicks through the virtual keyboard

} // namespace

std::unique_ptr<Desktop> DesktopDriver::createSwayDesktop()
{
    return std::unique_ptr<Desktop>(new WaylandDesktop);
}
