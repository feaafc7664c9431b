# Runs at install time, when the prefix (and so the launcher's absolute path)
# is known. Writes the desktop entry aside, one file per destination so that
# installs into different prefixes may run at once, then installs it.
set(launcher "${CMAKE_INSTALL_PREFIX}/${ZEL_PROGRAM_DIR}/launcher")

# Exec quoting of the desktop entry format: inside double quotes, backslash,
# quote, backquote and dollar take a backslash; then the value itself escapes
# its backslashes once more, and a percent sign is doubled.
set(quoted "${launcher}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")

string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(entry "${ZEL_DESKTOP_STAGING}/${destination}/${ZEL_DESKTOP_ENTRY}")
file(WRITE "${entry}" "[Desktop Entry]
Type=Application
Name=${ZEL_DESKTOP_NAME}
Comment=Live classes, study centre and replays of the ${ZEL_DESKTOP_NAME} service
Exec=\"${quoted}\"
Icon=${ZEL_ICON_NAME}
StartupWMClass=${ZEL_WINDOW_CLASS}
Terminal=false
Categories=Education;
Keywords=class;lesson;live;replay;study;
")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${entry}")
