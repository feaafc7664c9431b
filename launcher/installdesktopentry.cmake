# Writes applications/zel-launcher.desktop at install time, when the prefix
# (and so the launcher's absolute path) is known.
set(launcher "${CMAKE_INSTALL_PREFIX}/Zel_Live_Client/launcher")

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

set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/applications/zel-launcher.desktop")
message(STATUS "Installing: ${entry}")
file(WRITE "${entry}" "[Desktop Entry]
Type=Application
Name=${ZEL_DESKTOP_NAME}
Comment=Starts the installed ${ZEL_DESKTOP_NAME} client
Exec=\"${quoted}\"
Terminal=false
Categories=Education;
")
