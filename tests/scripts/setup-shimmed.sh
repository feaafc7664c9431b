#!/usr/bin/env bash
# Runs scripts/setup as a fresh machine meets it, installing nothing: every
# package is reported missing, and apt-get, dpkg and sudo only record their
# calls. Once as root and once as a user with sudo (a shimmed `id -u`).
set -u
setup=$1
status=0
fail() { echo "FAIL ($who): $*"; status=1; }

for who in root user; do
    shim=$(mktemp -d)
    calls=$shim/calls
    : >"$calls"
    printf '#!/bin/sh\nexit 1\n' >"$shim/dpkg-query"
    cat >"$shim/dpkg" <<SH
#!/bin/sh
case "\$1" in
    --print-foreign-architectures) exit 0 ;;
    *) echo "dpkg \$*" >>"$calls" ;;
esac
SH
    cat >"$shim/apt-get" <<SH
#!/bin/sh
echo "apt-get DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-} \$*" >>"$calls"
SH
    # sudo records and runs the rest, so the environment it passes shows.
    cat >"$shim/sudo" <<SH
#!/bin/sh
echo "sudo \$*" >>"$calls"
exec "\$@"
SH
    if [ "$who" = user ]; then
        cat >"$shim/id" <<'SH'
#!/bin/sh
case "$1" in -u) echo 1000 ;; *) exec /usr/bin/id "$@" ;; esac
SH
    fi
    chmod +x "$shim"/*
    out=$(PATH="$shim:$PATH" "$setup" </dev/null 2>&1)
    rc=$?
    [ "$rc" -eq 0 ] || fail "setup ended with $rc: $(printf '%s' "$out" | tail -n 3)"
    install=$(grep '^apt-get .* install ' "$calls")
    [ -n "$install" ] || fail "no apt-get install"
    for pkg in cmake qtwebengine5-dev nginx-light ffmpeg wine32:i386 nsis openbox; do
        printf '%s\n' "$install" | grep -qw -- "$pkg" || fail "apt-get install without $pkg"
    done
    printf '%s\n' "$install" | grep -q 'DEBIAN_FRONTEND=noninteractive' \
        || fail "apt-get install without DEBIAN_FRONTEND=noninteractive"
    grep -q '^dpkg --add-architecture i386' "$calls" || fail "i386 not added"
    if [ "$who" = root ]; then
        ! grep -q '^sudo ' "$calls" || fail "sudo used as root"
    else
        grep -q '^sudo .*apt-get .*install ' "$calls" || fail "apt-get install not through sudo"
        grep -q '^sudo .*dpkg --add-architecture' "$calls" || fail "dpkg not through sudo"
    fi
    echo "== as $who: exit $rc"
    sed 's/^/   /' "$calls"
    rm -rf "$shim"
done
[ "$status" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
