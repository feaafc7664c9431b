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
Name[zh_CN]=${ZEL_DESKTOP_NAME}直播课堂
Comment=Live classes, study centre and replays of the ${ZEL_DESKTOP_NAME} service
Comment[zh_CN]=${ZEL_DESKTOP_NAME}在线课堂的直播课、学习中心与课程回放
Exec=\"${quoted}\"
Icon=${ZEL_ICON_NAME}
StartupWMClass=${ZEL_WINDOW_CLASS}
Terminal=false
Categories=Education;
Keywords=class;lesson;live;replay;study;
Keywords[zh_CN]=直播;课堂;直播课;网课;上课;回放;学习中心;
")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${entry}")
