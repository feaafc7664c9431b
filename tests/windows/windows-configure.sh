#!/bin/sh
# windows-configure.sh <source> <Qt for Windows> <Windows libsodium> <work folder>
#
# Configures the whole project for Windows, the way a Windows developer's
# CMake sees it, with a PATH that holds only what such a machine has (cmake,
# ninja, the compiler, makensis; no ln, gzip, sh or pkg-config, and CMake's
# find_program is kept out of the system's bin folders):
#   1. mingw-w64 (cmake/mingw-i686-qt.cmake, CMAKE_SYSTEM_NAME Windows): the
#      WIN32 branches; shellpath, launcher, the update area (with core,
#      http, chrome) and zel-pe-description are built, the installer's build
#      graph is checked;
#   2. clang-cl as an MSVC compiler: the MSVC branches (run-time choice, the
#      C++ run-time beside the programs); configure only.
# Qt WebEngine, WebChannel and WebSockets have no Windows build here: they
# are configure-only package stand-ins, so Zel.exe itself is not built, and
# windeployqt is a stand-in that is never run. The C++ run-time DLLs of
# step 2 (ZEL_MSVC_RUNTIME_DLLS), the libsodium import library and DLL, the
# engine's locale files and the code-signing certificate are empty files
# with the real names; nothing links against them or reads them. Both
# configures are given a deployment's settings (an owner, an update key,
# origins, a certificate), so that they warn about nothing; one more without
# them must warn about each.
set -eu
src=$1 qt=$2 sodium=$3 work=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/bin"

# The only programs on PATH. windres preprocesses with the plain
# i686-w64-mingw32-gcc, as a MinGW installation has it beside windres.
for tool in cmake ninja makensis osslsigncode \
    i686-w64-mingw32-gcc i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix i686-w64-mingw32-windres \
    i686-w64-mingw32-ar i686-w64-mingw32-ranlib i686-w64-mingw32-nm i686-w64-mingw32-objdump \
    i686-w64-mingw32-strip i686-w64-mingw32-dlltool i686-w64-mingw32-ld \
    lld-link llvm-lib llvm-rc llvm-mt; do
    path=$(command -v "$tool") || fail "$tool not found (scripts/setup installs it)"
    ln -s "$path" "$work/bin/$tool"
done
# Debian names clang-cl by its version only.
clang_cl=$(command -v clang-cl || find /usr/bin -name 'clang-cl-[0-9]*' | sort -V | tail -n 1)
[ -n "$clang_cl" ] || fail "clang-cl not found (scripts/setup installs clang)"
ln -s "$clang_cl" "$work/bin/clang-cl"
for tool in ln gzip sh pkg-config; do
    [ ! -e "$work/bin/$tool" ] || fail "$tool is on the configure's PATH"
done
cat >"$work/windeployqt" <<'EOF'
#!/bin/sh
echo "windeployqt: a stand-in of the configure check; it deploys nothing" >&2
exit 1
EOF
chmod +x "$work/windeployqt"

# Qt for Windows as it is, plus configure-only packages of the modules that
# have no Windows build here. The links keep every Qt path inside the overlay.
overlay=$work/qt
mkdir -p "$overlay/lib/cmake"
for entry in "$qt"/* "$qt"/.zel-complete; do
    [ "$(basename "$entry")" = lib ] || ln -s "$entry" "$overlay/"
done
for entry in "$qt"/lib/*; do
    [ "$(basename "$entry")" = cmake ] || ln -s "$entry" "$overlay/lib/"
done
for entry in "$qt"/lib/cmake/*; do
    ln -s "$entry" "$overlay/lib/cmake/"
done
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\{0,1\}\([0-9.]*\)"\{0,1\})$/\1/p' "$qt/lib/cmake/Qt5Core/Qt5CoreConfigVersion.cmake")
[ -n "$qt_version" ] || fail "no version in $qt/lib/cmake/Qt5Core/Qt5CoreConfigVersion.cmake"
# Qt WebEngine's locales, which the deployment carries.
mkdir -p "$overlay/translations/qtwebengine_locales"
for locale in zh-CN en-US de; do
    : >"$overlay/translations/qtwebengine_locales/$locale.pak"
done
for module in WebSockets WebChannel WebEngineWidgets Quick; do
    [ ! -e "$qt/lib/cmake/Qt5$module" ] || continue
    mkdir "$overlay/lib/cmake/Qt5$module"
    cat >"$overlay/lib/cmake/Qt5$module/Qt5${module}Config.cmake" <<EOF
# Configure-only stand-in (tests/windows/windows-configure.sh): no library.
if(NOT TARGET Qt5::$module)
    add_library(Qt5::$module INTERFACE IMPORTED)
endif()
set(Qt5${module}_FOUND TRUE)
EOF
    cat >"$overlay/lib/cmake/Qt5$module/Qt5${module}ConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION "$qt_version")
set(PACKAGE_VERSION_COMPATIBLE TRUE)
if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
endif()
EOF
done

# find_program looks in the system's bin folders as well as on PATH; they
# are not there on Windows.
hidden="/usr/local/sbin;/usr/local/bin;/usr/sbin;/usr/bin;/sbin;/bin"

run() {
    log=$1
    shift
    printf '+ %s\n' "$*" >"$log"
    if ! env PATH="$work/bin" "$@" >>"$log" 2>&1; then
        cat "$log" >&2
        fail "$* (log: $log)"
    fi
}
no_warnings() {
    if grep -n -A4 "CMake Warning\|CMake Deprecation" "$1" >&2; then
        fail "warnings in $1"
    fi
}

# A deployment's settings, as a release build is given them.
: >"$work/signer.pem"
: >"$work/signer.key"
cat >"$work/deployment.cmake" <<EOF
set(ZEL_COPYRIGHT_HOLDER "Example Learning Ltd" CACHE STRING "")
set(ZEL_UPDATE_PUBLIC_KEY "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" CACHE STRING "")
set(ZEL_WEB_ORIGIN "https://www.learn.test" CACHE STRING "")
set(ZEL_WEB_ORIGIN_TEST "https://test.learn.test" CACHE STRING "")
set(ZEL_API_ORIGIN "https://api.learn.test" CACHE STRING "")
set(ZEL_API_ORIGIN_TEST "https://api-test.learn.test" CACHE STRING "")
set(ZEL_SIGN_CERT "$work/signer.pem" CACHE FILEPATH "")
set(ZEL_SIGN_KEY "$work/signer.key" CACHE FILEPATH "")
EOF

# 1. mingw-w64.
mingw=$work/mingw
run "$work/mingw-configure.log" cmake -C "$work/deployment.cmake" -S "$src" -B "$mingw" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686-qt.cmake" \
    -DZEL_WIN32_QT_PREFIX="$overlay" -DCMAKE_IGNORE_PATH="$hidden" \
    -DCMAKE_BUILD_TYPE=Release \
    -DZEL_REQUIRE_WINDOWS_PARTS=ON \
    -DZEL_SODIUM_ROOT="$sodium" \
    -DZEL_WINDEPLOYQT="$work/windeployqt"
no_warnings "$work/mingw-configure.log"
grep -q "libsodium: $sodium/lib/libsodium.a (static)" "$work/mingw-configure.log" \
    || fail "libsodium not taken from ZEL_SODIUM_ROOT: $(grep -i sodium "$work/mingw-configure.log")"
if [ -e "$mingw/launcher/zel" ] || [ -L "$mingw/launcher/zel" ]; then
    fail "the Unix link bin/zel was made for Windows"
fi

# A folder without libsodium: the configure stops and says what to set.
mkdir "$work/empty"
if env PATH="$work/bin" cmake -S "$src" -B "$work/bad" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686-qt.cmake" -DZEL_WIN32_QT_PREFIX="$overlay" \
    -DCMAKE_IGNORE_PATH="$hidden" -DZEL_SODIUM_ROOT="$work/empty" >"$work/bad-configure.log" 2>&1; then
    fail "configured with ZEL_SODIUM_ROOT=$work/empty"
fi
if ! grep -q "Could NOT find sodium" "$work/bad-configure.log" \
    || ! grep -q "set ZEL_SODIUM_ROOT to a folder" "$work/bad-configure.log"; then
    cat "$work/bad-configure.log" >&2
    fail "no clear message for a ZEL_SODIUM_ROOT without libsodium"
fi

run "$work/mingw-build.log" cmake --build "$mingw" --parallel 4 --target shellpath launcher zel_update zel_updatedialog zel-pe-description
# The installer's graph: every file it needs has a rule (dry run).
run "$work/mingw-installer.log" ninja -C "$mingw" -n installer

# The plug-in loads inside the installer: system DLLs only.
imports=$(i686-w64-mingw32-objdump -p "$mingw/shellpath/shellpath.dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
[ -n "$imports" ] || fail "no imports read from shellpath.dll"
for dll in $imports; do
    case $dll in
        kernel32.dll|user32.dll|advapi32.dll|shell32.dll|netapi32.dll|ws2_32.dll|msvcrt.dll|api-ms-win-*) ;;
        *) fail "shellpath.dll imports $dll" ;;
    esac
done

# 2. clang-cl as MSVC. The run-time DLLs with the names and folders of
# Visual Studio 2019's redist and the Windows 10 SDK's universal CRT (on
# Windows InstallRequiredSystemLibraries finds them; it asks Windows where).
redist=$work/vs/VC/Redist/MSVC/14.29.30133/x86/Microsoft.VC142.CRT
ucrt=$work/kits/Redist/ucrt/DLLs/x86
mkdir -p "$redist" "$ucrt"
runtime=""
for dll in "$redist/msvcp140.dll" "$redist/msvcp140_1.dll" "$redist/vcruntime140.dll" "$redist/concrt140.dll" \
    "$ucrt/ucrtbase.dll" "$ucrt/api-ms-win-crt-runtime-l1-1-0.dll"; do
    : >"$dll"
    runtime="$runtime${runtime:+;}$dll"
done
# libsodium as the official MSVC zip lays it out, its dynamic build: the
# real headers, the import library and the DLL as empty files.
zip=$work/libsodium
mkdir -p "$zip/Win32/Release/v142/dynamic"
cp -R "$sodium/include" "$zip/include"
: >"$zip/Win32/Release/v142/dynamic/libsodium.lib"
: >"$zip/Win32/Release/v142/dynamic/libsodium.dll"
msvc=$work/msvc
msvc_flags="--target=i686-pc-windows-msvc -fms-compatibility-version=19.29"
# From the environment, with a Windows prompt's backslashes.
zip_typed=$(printf '%s' "$zip" | sed 's|/|\\|g')
# msvc_configure <build folder> <run-time DLLs> <initial cache>: the
# configure with clang-cl as MSVC; the caller keeps its output.
msvc_configure() {
    env PATH="$work/bin" ZEL_SODIUM_ROOT="$zip_typed" cmake -C "$3" -S "$src" -B "$1" -G Ninja \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=X86 \
        -DCMAKE_CXX_COMPILER=clang-cl -DCMAKE_CXX_FLAGS="$msvc_flags" \
        -DCMAKE_LINKER=lld-link -DCMAKE_AR="$work/bin/llvm-lib" -DCMAKE_RC_COMPILER=llvm-rc -DCMAKE_MT=llvm-mt \
        -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
        -DCMAKE_PREFIX_PATH="$overlay" -DCMAKE_IGNORE_PATH="$hidden" \
        -DCMAKE_BUILD_TYPE=Release \
        -DZEL_REQUIRE_WINDOWS_PARTS=ON \
        -DZEL_WINDEPLOYQT="$work/windeployqt" \
        -DZEL_MSVC_RUNTIME_DLLS="$2"
}
# No vcruntime140.dll: no installer that a clean PC cannot start.
if msvc_configure "$work/msvc-noruntime" "$redist/msvcp140.dll" "$work/deployment.cmake" >"$work/msvc-noruntime.log" 2>&1; then
    fail "configured for MSVC without vcruntime140.dll"
fi
grep -q "no vcruntime140.dll" "$work/msvc-noruntime.log" \
    || { cat "$work/msvc-noruntime.log" >&2; fail "no clear message for a missing vcruntime140.dll"; }
if ! msvc_configure "$msvc" "$runtime" "$work/deployment.cmake" >"$work/msvc-configure.log" 2>&1; then
    cat "$work/msvc-configure.log" >&2
    fail "configure for MSVC (log: $work/msvc-configure.log)"
fi
no_warnings "$work/msvc-configure.log"
grep -q "libsodium: $zip/Win32/Release/v142/dynamic/libsodium.lib (DLL $zip/Win32/Release/v142/dynamic/libsodium.dll)" \
    "$work/msvc-configure.log" || fail "the zip's libsodium DLL not found: $(grep -i sodium "$work/msvc-configure.log")"
run "$work/msvc-installer.log" ninja -C "$msvc" -n installer

# One run-time per binary: the plug-in and its platform library static, the
# Qt programs and theirs the DLL run-time.
python3 - "$msvc/compile_commands.json" <<'EOF'
import json, re, sys
want = {
    'platform-static/': '-MT', 'shellpath/': '-MT',
    'platform/CMakeFiles/zelplatform.dir/': '-MD', 'launcher/': '-MD',
    'client/CMakeFiles/Zel.dir/': '-MD', 'client/core/': '-MD',
}
seen = set()
for entry in json.load(open(sys.argv[1])):
    match = re.search(r'[-/]Fo(\S+)', entry['command'])
    output = match.group(1) if match else ''
    # Every library reads its sources as UTF-8, not in the system's code page.
    if entry['file'].endswith('.cpp') and not re.search(r'(?:^|\s)[-/]utf-8(?=\s|$)', entry['command']):
        sys.exit(f'FAIL: {output} is compiled without /utf-8')
    for prefix, flag in want.items():
        if output.startswith(prefix):
            flags = set(re.findall(r'(?:^|\s)[-/](M[TD]d?)(?=\s|$)', entry['command']))
            if flags != {flag[1:]}:
                sys.exit(f'FAIL: {output} is compiled with {sorted(flags)}, not {flag}')
            seen.add(prefix)
missing = set(want) - seen
if missing:
    sys.exit(f'FAIL: no compile commands for {sorted(missing)}')
EOF

# The deployment carries the C++ run-time into both program folders.
commands=$(env PATH="$work/bin" ninja -C "$msvc" -t commands zel_deploy)
for dll in vcruntime140.dll msvcp140.dll ucrtbase.dll; do
    count=$(printf '%s\n' "$commands" | grep -o "/$dll" | wc -l)
    [ "$count" -ge 2 ] || fail "zel_deploy copies $dll to $count folder(s), not to the client's and the launcher's"
done
printf '%s\n' "$commands" | grep -q "/libsodium.dll [^&]*$msvc/deploy/client" \
    || fail "zel_deploy does not put libsodium.dll beside Zel.exe"
# The engine's Chinese and English texts, where Qt WebEngine looks beside
# Zel.exe; no other language.
printf '%s\n' "$commands" | grep -q "qtwebengine_locales/zh-CN.pak [^&]*qtwebengine_locales/en-US.pak $msvc/deploy/client/translations/qtwebengine_locales" \
    || fail "zel_deploy does not put zh-CN.pak and en-US.pak into deploy/client/translations/qtwebengine_locales"
if printf '%s\n' "$commands" | grep -q "qtwebengine_locales/de.pak"; then
    fail "zel_deploy ships other engine locales"
fi

# Signed with the given certificate: the staged programs, then the
# installer and its uninstaller through the script's !finalize and
# !uninstfinalize.
for build in "$mingw" "$msvc"; do
    commands=$(env PATH="$work/bin" ninja -C "$build" -t commands installer)
    script="$build/installer/signing.cmake"
    grep -q "set(CERT \[==\[$work/signer.pem\]==\])" "$script" 2>/dev/null || fail "$script does not name the certificate"
    printf '%s\n' "$commands" | grep -q -- "-DSTAGE=$build/installer/stage -P $script" \
        || fail "the installer's build does not sign the staged programs ($build)"
    printf '%s\n' "$commands" | grep -q -- "makensis.*-DSIGN_SCRIPT=$script" \
        || fail "makensis is not given the signing script ($build)"
done
grep -q "Windows signing: launcher.exe, Zel.exe, the installer and the uninstaller with $work/signer.pem" \
    "$work/msvc-configure.log" || fail "the configure does not say that it signs"

# Without a deployment's settings the configure warns about each of them.
: >"$work/none.cmake"
if ! msvc_configure "$work/msvc-bare" "$runtime" "$work/none.cmake" >"$work/msvc-bare.log" 2>&1; then
    cat "$work/msvc-bare.log" >&2
    fail "configure for MSVC without the deployment's settings"
fi
for setting in ZEL_COPYRIGHT_HOLDER ZEL_UPDATE_PUBLIC_KEY ZEL_WEB_ORIGIN ZEL_WEB_ORIGIN_TEST ZEL_API_ORIGIN \
    ZEL_API_ORIGIN_TEST ZEL_SIGN_CERT; do
    tr '\n' ' ' <"$work/msvc-bare.log" | grep -q "CMake Warning at [^ ]* (message): *The installer Zel_Installer_V[0-9.]*\.exe: *$setting " \
        || { cat "$work/msvc-bare.log" >&2; fail "no warning for $setting"; }
done
grep -q "Windows signing: OFF" "$work/msvc-bare.log" || fail "an unsigned configure does not say so"
# The resource scripts (version, icon) compile with the MSVC route's
# resource compiler; they include nothing, so no preprocessor is needed.
# "--" ends the options: llvm-rc reads a path such as /check/... as its /C
# (code page) switch.
# The manifest reaches the linker, which merges it and adds no UAC part of
# its own.
for target in Zel:client launcher:launcher shellpath:shellpath; do
    name=${target%%:*}
    script="$msvc/${target#*:}/${name}_resources.rc"
    env PATH="$work/bin" llvm-rc -no-preprocess -fo "$work/$name.res" -- "$script" >"$work/$name-rc.log" 2>&1 \
        || { cat "$work/$name-rc.log" >&2; fail "llvm-rc cannot compile $script"; }
done
for program in Zel launcher; do
    link=$(env PATH="$work/bin" ninja -C "$msvc" -t commands "$program" | grep -- '--manifests' || true)
    case $link in
    *"--manifests $src/cmake/win32/zel.manifest "*"/MANIFESTUAC:NO"*) ;;
    *) fail "$program does not link with zel.manifest and /MANIFESTUAC:NO: $link" ;;
    esac
done
echo "windows-configure: mingw and clang-cl configures passed"
