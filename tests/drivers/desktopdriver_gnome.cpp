#include "desktopdriver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMargins>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>

using namespace DesktopDriver;

namespace {

// program, so the window's frame holds Qt's own decoration around the content.
class GnomeDesktop : public Desktop
{
public:
    QString name() const override { return QStringLiteral("GNOME"); }
    bool isWayland() const override { return true; }
    QByteArray pluginLibrary() const override { return "libqwayland-"; }
    QStringList tools() const override { return QStringList(); }

    // As in a GNOME session: the program gets the desktop's variables, by
    // which Qt picks its platform theme (GTK's); Qt's Wayland log tells
    // about activation tokens.
    void prepare(QProcessEnvironment &environment) const override
    {
        for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QLatin1String(name), qEnvironmentVariable(name));
        }
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    }
    QByteArray themeLibrary() const override { return "libqgtk3"; }

    Focused focusedWindow() override
    {
        const QJsonArray focused
            = eval(QStringLiteral("(w => w ? [w.get_pid(), w.get_title()] : [0, ''])(global.display.focus_window)"))
                  .toArray();
        return {focused.at(0).toVariant().toLongLong(), focused.at(1).toString()};
    }

    QStringList windowsTitled(qint64 pid, const QString &title) override
    {
        QStringList windows;
        const QJsonArray ids = eval(QStringLiteral("global.display.list_all_windows()"
                                                   ".filter(w => w.get_pid() === %1 && w.get_title() === '%2'"
                                                   " && w.showing_on_its_workspace() && w.get_frame_rect().width > 0)"
                                                   ".map(w => String(w.get_id()))")
                                        .arg(pid)
                                        .arg(title))
                                   .toArray();
        for (const QJsonValue &id : ids)
            windows.append(id.toString());
        return windows;
    }

    QSize windowSize(const QString &window) override { return content(window).size(); }
    QRect geometry(const QString &window) override { return content(window); }

    bool move(const QString &window, QPoint topLeft) override
    {
        const QMargins margins = decorationOf(window).frame;
        const QPoint frame = topLeft - QPoint(margins.left(), margins.top());
        eval(QStringLiteral("%1.move_frame(true, %2, %3)").arg(windowNamed(window)).arg(frame.x()).arg(frame.y()));
        return true;
    }

    // The shell takes pictures of the screen, so the window comes to the top
    // first, as a user would bring it there to see it (mutter may place a
    // second window over the first one's buttons).
    QImage grab(const QString &window) override
    {
        eval(QStringLiteral("%1.raise()").arg(windowNamed(window)));
        return picture(content(window));
    }

    bool startTyping(const QStringList &keys, int interval) override
    {
        QStringList names;
        for (const QString &key : keys)
            names.append(QLatin1Char('\'') + key + QLatin1Char('\''));
        return eval(QStringLiteral("globalThis.updateNoticeInput.type([%1], %2)")
                        .arg(names.join(QLatin1Char(',')))
                        .arg(interval))
            .toBool();
    }

    bool waitForTyping() override
    {
        QElapsedTimer timer;
        timer.start();
        while (eval(QStringLiteral("globalThis.updateNoticeInput.typing")).toBool()) {
            if (timer.hasExpired(60000))
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    bool pointAt(const QString &window, QPoint at) override
    {
        const QPoint onDesktop = content(window).topLeft() + at;
        return eval(QStringLiteral("globalThis.updateNoticeInput.move(%1, %2)").arg(onDesktop.x()).arg(onDesktop.y()))
            .toBool();
    }

protected:
    bool pressKeys(const QString &window, const QStringList &keys) override
    {
        if (!activate(window))
            return false;
        for (const QString &key : keys) {
            if (!eval(QStringLiteral("globalThis.updateNoticeInput.tap('%1')").arg(key)).toBool())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    bool click(const QString &window, QPoint at) override { return clickOnDesktop(content(window).topLeft() + at); }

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
            const QRect glyph = rightmostGlyph(
                picture(QRect(frame.topLeft(), QSize(frame.width(), decorationOf(window).frame.top()))));
            if (glyph.width() >= 5 && glyph.height() >= 5)
                return clickOnDesktop(frame.topLeft() + glyph.center());
            QThread::msleep(50);
        } while (!timer.hasExpired(Timeout));
        return false;
    }

private:
    // Qt's decoration: a title bar above the content and a thin border
    // around it, which the frame holds, and shadows around the frame, in the
    // window's buffer. Qt's own (Qt 5.15 to 6.8, "bradient"): 30 pixels and
    // 3, no shadows; GNOME's, which Qt 6.8 draws in a GNOME session where its
    // plugin is installed (qtwayland's "adwaita": ceTitlebarHeight 38,
    // ceWindowBorderWidth 1, ceShadowsWidth 10).
    struct Decoration
    {
        QMargins frame;
        int shadows;
    };
    Decoration decorationOf(const QString &window)
    {
        auto known = decorations.constFind(window);
        if (known != decorations.constEnd())
            return *known;
        const qint64 pid = eval(QStringLiteral("%1.get_pid()").arg(windowNamed(window))).toVariant().toLongLong();
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        const Decoration own = {QMargins(3, 30, 3, 3), 0};
        if (!maps.open(QIODevice::ReadOnly))
            return own;
        const Decoration decoration = maps.readAll().contains("wayland-decoration-client/libadwaita")
            ? Decoration{QMargins(1, 39, 1, 1), 10}
            : own;
        return *decorations.insert(window, decoration);
    }
    QHash<QString, Decoration> decorations;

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

    // From the buffer, which holds the whole surface from its first frame on:
    // the frame may take in the shadows until Qt has said where they end.
    QRect content(const QString &window)
    {
        const QJsonArray r = eval(QStringLiteral("(w => { const r = w.get_buffer_rect(); return [r.x, r.y, r.width, "
                                                 "r.height]; })(%1)")
                                      .arg(windowNamed(window)))
                                 .toArray();
        if (r.size() != 4)
            return QRect();
        const Decoration decoration = decorationOf(window);
        const int shadows = decoration.shadows;
        return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt())
            .marginsRemoved(decoration.frame + QMargins(shadows, shadows, shadows, shadows));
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

    bool activate(const QString &window) override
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

    bool clickOnDesktop(QPoint at)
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

} // namespace

std::unique_ptr<Desktop> DesktopDriver::createGnomeDesktop()
{
    return std::unique_ptr<Desktop>(new GnomeDesktop);
}
