// Opens a private, headless GNOME Shell (43 and 44) to the tests that drive
// it (scripts/desktops/with-gnome.sh): they read windows through org.gnome.Shell.Eval,
// take pictures through org.gnome.Shell.Screenshot, and type and click
// through globalThis.updateNoticeInput, a virtual keyboard and pointer.
// update-notice-tests-esm@orlint.com is the same for GNOME 45 and later.
const { Clutter, GLib } = imports.gi;
const Main = imports.ui.main;

let startupId = 0;

function input() {
    const seat = Clutter.get_default_backend().get_default_seat();
    const keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    const pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    return {
        ready: false,
        // A key by its X name (space, Tab, Return, KP_Enter).
        key(name, pressed) {
            const keyval = Clutter[`KEY_${name}`];
            if (keyval === undefined)
                return false;
            keyboard.notify_keyval(GLib.get_monotonic_time(), keyval,
                pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
            return true;
        },
        move(x, y) {
            pointer.notify_absolute_motion(GLib.get_monotonic_time(), x, y);
            return true;
        },
        // A key pressed and released in one go: a busy shell may take
        // long over a second call, and a release that comes late has Qt
        // repeat the key.
        tap(name) {
            return this.key(name, true) && this.key(name, false);
        },
        // Types the keys, one every interval ms, into whichever window has
        // the keyboard, and returns at once; typing is true until the last.
        typing: false,
        type(names, interval) {
            if (this.typing || names.some(name => Clutter[`KEY_${name}`] === undefined))
                return false;
            const keys = names.slice();
            this.typing = true;
            GLib.timeout_add(GLib.PRIORITY_DEFAULT, interval, () => {
                this.tap(keys.shift());
                this.typing = keys.length > 0;
                return this.typing ? GLib.SOURCE_CONTINUE : GLib.SOURCE_REMOVE;
            });
            return true;
        },
        button(pressed) {
            pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
                pressed ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
            return true;
        },
    };
}

function startupComplete() {
    const devices = globalThis.updateNoticeInput;
    // A new virtual device loses its first event: spend it on nothing.
    devices.move(1, 1);
    devices.key('Shift_L', true);
    devices.key('Shift_L', false);
    // The shell starts in the Overview, where new windows get no focus.
    if (!Main.overview.visible) {
        devices.ready = true;
        return;
    }
    const hiddenId = Main.overview.connect('hidden', () => {
        Main.overview.disconnect(hiddenId);
        devices.ready = true;
    });
    Main.overview.hide();
}

function init() {
}

function enable() {
    // Eval and ScreenshotArea answer other programs only in unsafe mode.
    global.context.unsafe_mode = true;
    globalThis.updateNoticeInput = input();
    if (Main.layoutManager._startingUp)
        startupId = Main.layoutManager.connect('startup-complete', startupComplete);
    else
        startupComplete();
}

function disable() {
    if (startupId)
        Main.layoutManager.disconnect(startupId);
    startupId = 0;
    delete globalThis.updateNoticeInput;
}
