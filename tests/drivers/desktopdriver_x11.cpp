#include "desktopdriver.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>

using namespace DesktopDriver;

namespace {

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

    QStringList windowsTitled(qint64 pid, const QString &title) override
    {
        QByteArray output;
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                 QLatin1Char('^') + title + QLatin1Char('$')},
                &output);
        return QString::fromLatin1(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QSize windowSize(const QString &window) override { return geometry(window).size(); }

    QRect geometry(const QString &window) override
    {
        QByteArray output;
        if (!xdotool(QStringLiteral("getwindowgeometry --shell %1").arg(window), &output))
            return QRect();
        QRect rect;
        for (const QByteArray &line : output.split('\n')) {
            const int value = line.mid(line.indexOf('=') + 1).toInt();
            if (line.startsWith("X="))
                rect.moveLeft(value);
            else if (line.startsWith("Y="))
                rect.moveTop(value);
            else if (line.startsWith("WIDTH="))
                rect.setWidth(value);
            else if (line.startsWith("HEIGHT="))
                rect.setHeight(value);
        }
        return rect;
    }

    bool move(const QString &window, QPoint topLeft) override
    {
        return xdotool(QStringLiteral("windowmove %1 %2 %3").arg(window).arg(topLeft.x()).arg(topLeft.y()));
    }

    QImage grab(const QString &window) override
    {
        return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    }

    Focused focusedWindow() override
    {
        QByteArray pid;
        QByteArray title;
        if (!xdotool(QStringLiteral("getactivewindow getwindowpid"), &pid)
            || !xdotool(QStringLiteral("getactivewindow getwindowname"), &title))
            return {};
        return {pid.trimmed().toLongLong(), QString::fromUtf8(title.trimmed())};
    }

    bool activate(const QString &window) override
    {
        return xdotool(QStringLiteral("windowactivate --sync %1").arg(window));
    }

    bool startTyping(const QStringList &keys, int interval) override
    {
        return startTypist(QStringLiteral("xdotool"),
                           QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(interval)}
                               + keys);
    }

    bool pointAt(const QString &window, QPoint at) override
    {
        return xdotool(QStringLiteral("mousemove --window %1 %2 %3").arg(window).arg(at.x()).arg(at.y()));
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

} // namespace

std::unique_ptr<Desktop> DesktopDriver::createX11Desktop()
{
    return std::unique_ptr<Desktop>(new X11Desktop);
}
