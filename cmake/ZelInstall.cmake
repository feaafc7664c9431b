# The install layout, for any prefix (/usr/local, /usr with DESTDIR, ~/.local):
#   <prefix>/lib/zel/                 the program folder: Zel, launcher, Zel_config.ini, app-res/
#   <prefix>/bin/zel                  a relative link to the launcher
#   <prefix>/share/applications/      the desktop entry (Exec, Icon, StartupWMClass)
#   <prefix>/share/icons/hicolor/     the application icon, 16 to 256 px
#   <prefix>/share/doc/zel/           copyright and changelog
# The client reads its images and config.json in the program folder, so it
# is one folder rather than spread over bin/ and share/. Under a system
# prefix that config.json is only read; the user's options go to
# ~/.config/Zel/config.json.
set(ZEL_PROGRAM_DIR "lib/zel" CACHE STRING "Program folder, relative to the install prefix")
set(ZEL_ICON_NAME "zel")
set(ZEL_DESKTOP_ENTRY "zel-launcher.desktop")
