#!/usr/bin/env bash
# Runs scripts/windows-qt with its long stages shimmed: apt-get serves a tiny
# source tree whose configure writes a Makefile, and ZEL_FAKE_FAIL names the
# stage that breaks. Checks that a failure names its stage and leaves no cache
# that passes for complete, that a good run applies the fixes with the
# posix-thread compilers first on PATH and writes its stamp last, and that a
# second run does nothing.
set -u
script=$1
status=0
fail() { echo "FAIL: $*"; status=1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
shim=$tmp/shim
mkdir -p "$shim"
export XDG_CACHE_HOME=$tmp/cache
calls=$tmp/calls
: >"$calls"

cat >"$shim/apt-get" <<SH
#!/bin/sh
echo "apt-get \$*" >>"$calls"
case "\$1" in
    indextargets) echo Sources ;;
    source)
        src=qtbase-opensource-src-5.15.8+dfsg
        mkdir -p "\$src/src/network/ssl"
        echo 'LIBS_PRIVATE += -lSecur32 -lCrypt32' >"\$src/src/network/ssl/ssl.pri"
        cp "$tmp/configure" "\$src/configure"
        ;;
    *) exit 1 ;;
esac
SH
printf '#!/bin/sh\nexit 0\n' >"$shim/i686-w64-mingw32-strip"
cat >"$tmp/configure" <<'SH'
#!/bin/sh
[ "$ZEL_FAKE_FAIL" = configure ] && { echo "configure: broken" >&2; exit 1; }
src=$(dirname "$0")
while [ $# -gt 0 ]; do [ "$1" = -prefix ] && prefix=$2; shift; done
readlink -f "$(command -v i686-w64-mingw32-g++)" >compiler.txt
{
    printf 'all:\n\t[ "$(ZEL_FAKE_FAIL)" != build ]\n'
    printf 'install:\n\tmkdir -p %s/bin %s/plugins/platforms\n' "$prefix" "$prefix"
    printf '\tcp %s/src/network/ssl/ssl.pri compiler.txt %s/\n' "$src" "$prefix"
    printf '\ttouch %s/bin/Qt5Core.dll %s/plugins/platforms/qwindows.dll\n' "$prefix" "$prefix"
    printf '\t[ "$(ZEL_FAKE_FAIL)" != install ]\n'
} >Makefile
SH
chmod +x "$shim"/* "$tmp/configure"
export PATH=$shim:$PATH
prefix=$("$script" --print-prefix)

for stage in configure build install; do
    out=$(ZEL_FAKE_FAIL=$stage "$script" 2>&1) && fail "$stage: a broken $stage ended with 0"
    grep -q "stage '$stage' failed" <<<"$out" || fail "$stage: the failure does not name the stage: $out"
    [ ! -e "$prefix" ] || fail "$stage: a broken $stage left $prefix"
done

out=$(ZEL_FAKE_FAIL= "$script" 2>&1) || fail "a good run failed: $out"
[ -f "$prefix/.zel-complete" ] || fail "no stamp after a good run"
for stage in fetch fixes configure build install; do
    grep -q "windows-qt: $stage done in [0-9]* s" <<<"$out" || fail "no time line for $stage: $out"
done
grep -q -- '-lsecur32 -lcrypt32' "$prefix/ssl.pri" || fail "ssl.pri not fixed: $(cat "$prefix/ssl.pri")"
grep -q -- '-posix$' "$prefix/compiler.txt" || fail "configure saw $(cat "$prefix/compiler.txt")"
for dll in libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    [ -s "$prefix/bin/$dll" ] || fail "$dll not beside Qt's DLLs"
done

before=$(wc -l <"$calls")
out=$(ZEL_FAKE_FAIL=configure "$script" 2>&1) || fail "a complete cache was built again: $out"
grep -q "up to date" <<<"$out" || fail "second run: $out"
[ "$(wc -l <"$calls")" = "$before" ] || fail "second run called apt-get"

[ "$status" = 0 ] && echo "PASS"
exit "$status"
