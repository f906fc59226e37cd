#include "wayland.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <wayland-client.h>

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <qpa/qplatformnativeinterface.h>

#include "xdg-activation-v1-client-protocol.h"

#include <unistd.h>
#endif

namespace {

// How long to wait, at most, for a compositor that does not answer.
const int CompositorAnswerTimeout = 2000; // ms

wl_display *display()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    return static_cast<wl_display *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
#else
    auto *wayland = qApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    return wayland ? wayland->display() : nullptr;
#endif
}

void quitOnAnswer(void *, wl_callback *callback, uint32_t)
{
    wl_callback_destroy(callback);
    QCoreApplication::quit();
}

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
// Events for these go to a queue of their own, which Qt fills as it reads
// from the compositor but never dispatches: they are handled only when asked.
struct Presses
{
    wl_event_queue *queue = nullptr;
    uint32_t lastSerial = 0;
};
Presses presses;

void onPress(uint32_t serial)
{
    presses.lastSerial = serial;
}

void keyboardKeymap(void *, wl_keyboard *, uint32_t, int32_t fd, uint32_t)
{
    close(fd);
}
void keyboardEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) { }
void keyboardLeave(void *, wl_keyboard *, uint32_t, wl_surface *) { }
void keyboardKey(void *, wl_keyboard *, uint32_t serial, uint32_t, uint32_t, uint32_t state)
{
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
        onPress(serial);
}
void keyboardModifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { }
void keyboardRepeatInfo(void *, wl_keyboard *, int32_t, int32_t) { }

void pointerEnter(void *, wl_pointer *, uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t) { }
void pointerLeave(void *, wl_pointer *, uint32_t, wl_surface *) { }
void pointerMotion(void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) { }
void pointerButton(void *, wl_pointer *, uint32_t serial, uint32_t, uint32_t, uint32_t state)
{
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        onPress(serial);
}
void pointerAxis(void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) { }
void pointerFrame(void *, wl_pointer *) { }
void pointerAxisSource(void *, wl_pointer *, uint32_t) { }
void pointerAxisStop(void *, wl_pointer *, uint32_t, uint32_t) { }
void pointerAxisDiscrete(void *, wl_pointer *, uint32_t, int32_t) { }
void pointerAxisValue120(void *, wl_pointer *, uint32_t, int32_t) { }
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
void pointerAxisRelativeDirection(void *, wl_pointer *, uint32_t, uint32_t) { }
#endif

struct TokenRequest
{
    xdg_activation_v1 *activation = nullptr;
    QByteArray token;
    bool done = false;
};

void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *request = static_cast<TokenRequest *>(data);
    if (!request->activation && qstrcmp(interface, xdg_activation_v1_interface.name) == 0)
        request->activation
            = static_cast<xdg_activation_v1 *>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}
void registryGlobalRemove(void *, wl_registry *, uint32_t) { }

void tokenDone(void *data, xdg_activation_token_v1 *, const char *token)
{
    auto *request = static_cast<TokenRequest *>(data);
    request->token = token;
    request->done = true;
}

// A proxy for the object whose events go to the queue.
template <typename T>
T *onQueue(T *object, wl_event_queue *queue)
{
    auto *wrapper = static_cast<T *>(wl_proxy_create_wrapper(object));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    return wrapper;
}
#endif

} // namespace

namespace Wayland {

bool isPlatform()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
void watchPresses()
{
    auto *seat
        = static_cast<wl_seat *>(QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_seat"));
    if (!display() || !seat || presses.queue)
        return;
    static const wl_keyboard_listener keyboardListener
        = {keyboardKeymap, keyboardEnter, keyboardLeave, keyboardKey, keyboardModifiers, keyboardRepeatInfo};
    static const wl_pointer_listener pointerListener = {
        pointerEnter,
        pointerLeave,
        pointerMotion,
        pointerButton,
        pointerAxis,
        pointerFrame,
        pointerAxisSource,
        pointerAxisStop,
        pointerAxisDiscrete,
        pointerAxisValue120,
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
        pointerAxisRelativeDirection,
#endif
    };
    presses.queue = wl_display_create_queue(display());
    wl_seat *wrapper = onQueue(seat, presses.queue);
    // A seat without a keyboard or pointer ignores the request for one.
    wl_keyboard_add_listener(wl_seat_get_keyboard(wrapper), &keyboardListener, nullptr);
    wl_pointer_add_listener(wl_seat_get_pointer(wrapper), &pointerListener, nullptr);
    wl_proxy_wrapper_destroy(wrapper);
}

QByteArray activationToken(QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *seat = static_cast<wl_seat *>(native->nativeResourceForIntegration("wl_seat"));
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window));
    wl_display *connection = display();
    if (!connection || !surface)
        return QByteArray();
    if (presses.queue)
        wl_display_dispatch_queue_pending(connection, presses.queue);

    wl_event_queue *queue = wl_display_create_queue(connection);
    wl_display *wrapper = onQueue(connection, queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    static const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};
    TokenRequest request;
    wl_registry_add_listener(registry, &registryListener, &request);
    if (wl_display_roundtrip_queue(connection, queue) != -1 && request.activation) {
        xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(request.activation);
        static const xdg_activation_token_v1_listener tokenListener = {tokenDone};
        xdg_activation_token_v1_add_listener(token, &tokenListener, &request);
        if (seat && presses.lastSerial)
            xdg_activation_token_v1_set_serial(token, presses.lastSerial, seat);
        xdg_activation_token_v1_set_surface(token, surface);
        xdg_activation_token_v1_commit(token);
        while (!request.done && wl_display_dispatch_queue(connection, queue) != -1) { }
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(request.activation);
    }
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return request.token;
}
#endif

void quitOnceAnswered()
{
    static const wl_callback_listener listener = {quitOnAnswer};
    if (wl_display *connection = display()) {
        wl_callback_add_listener(wl_display_sync(connection), &listener, nullptr);
        wl_display_flush(connection);
    }
    QTimer::singleShot(CompositorAnswerTimeout, qApp, &QCoreApplication::quit);
}

} // namespace Wayland
