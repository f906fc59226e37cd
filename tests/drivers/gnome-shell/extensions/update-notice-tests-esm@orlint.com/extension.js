// update-notice-tests@orlint.com for GNOME 45 and later, whose extensions
// are ES modules: the same, but for the form, and for a stand-in for the
// desktop portal's Settings (org.freedesktop.portal.Settings), which a GNOME
// session's xdg-desktop-portal-gnome serves from the same GSettings: Qt 6.8
// draws GNOME's window decorations there, with the buttons it reads from it.
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

let startupId = 0;
let portal = null;

const SettingsInterface = `<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>`;

// What xdg-desktop-portal-gnome's Settings give of the window manager's
// preferences and the appearance.
function settingsPortal() {
    const wm = new Gio.Settings({schema_id: 'org.gnome.desktop.wm.preferences'});
    const desktop = new Gio.Settings({schema_id: 'org.gnome.desktop.interface'});
    const colorSchemes = {'default': 0, 'prefer-dark': 1, 'prefer-light': 2};
    const settings = () => ({
        'org.gnome.desktop.wm.preferences': {
            'button-layout': new GLib.Variant('s', wm.get_string('button-layout')),
            'titlebar-font': new GLib.Variant('s', wm.get_string('titlebar-font')),
        },
        'org.freedesktop.appearance': {
            'color-scheme': new GLib.Variant('u', colorSchemes[desktop.get_string('color-scheme')] ?? 0),
        },
    });
    const one = (namespace, key) => {
        const value = settings()[namespace]?.[key];
        if (!value)
            throw new GLib.Error(Gio.DBusError, Gio.DBusError.UNKNOWN_PROPERTY, `${namespace} ${key}`);
        return value;
    };
    const exported = Gio.DBusExportedObject.wrapJSObject(SettingsInterface, {
        version: 2,
        ReadAll(namespaces) {
            const all = settings();
            return Object.fromEntries(Object.entries(all).filter(([namespace]) =>
                namespaces.length === 0 || namespaces.includes(namespace)));
        },
        // A method's one variant comes back as a variant itself, which
        // gjs would take for the whole reply: the tuple around it goes too.
        ReadOne: (namespace, key) => new GLib.Variant('(v)', [one(namespace, key)]),
        Read: (namespace, key) => new GLib.Variant('(v)', [new GLib.Variant('v', one(namespace, key))]),
    });
    exported.export(Gio.DBus.session, '/org/freedesktop/portal/desktop');
    const name = Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.portal.Desktop',
        Gio.BusNameOwnerFlags.NONE, null, null, null);
    return {exported, name};
}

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

export default class UpdateNoticeTests extends Extension {
    enable() {
        global.context.unsafe_mode = true;
        globalThis.updateNoticeInput = input();
        portal = settingsPortal();
        if (Main.layoutManager._startingUp)
            startupId = Main.layoutManager.connect('startup-complete', startupComplete);
        else
            startupComplete();
    }

    disable() {
        if (startupId)
            Main.layoutManager.disconnect(startupId);
        startupId = 0;
        delete globalThis.updateNoticeInput;
        if (portal) {
            Gio.bus_unown_name(portal.name);
            portal.exported.unexport();
        }
        portal = null;
    }
}
