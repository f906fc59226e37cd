# shellcheck shell=bash
# plasma_menu DIR: a Plasma session's applications menu (plasma-workspace's,
# which is too big to install for this) in DIR/menus, and the variables
# through which KDE's programs find it and with it the installed
# applications: kde-open finds the default browser there. KDE Frameworks 5
# bring a menu of their own; 6 rely on the session's. Sourced.
plasma_menu() {
    mkdir -p "$1/menus"
    cat >"$1/menus/plasma-applications.menu" <<'MENU'
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <Include><All/></Include>
</Menu>
MENU
    export XDG_MENU_PREFIX=plasma- XDG_CONFIG_DIRS="$1:${XDG_CONFIG_DIRS:-/etc/xdg}"
}
