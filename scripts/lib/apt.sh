# Shared by every script that installs Debian packages. Source it, then call
#   apt_install_missing PACKAGE...
# It installs those of the packages that are not installed yet, through sudo
# only when not root, non-interactively, waiting for a held dpkg lock.

apt_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        env DEBIAN_FRONTEND=noninteractive "$@"
    else
        sudo env DEBIAN_FRONTEND=noninteractive "$@"
    fi
}

apt_missing() {
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$pkg"
        fi
    done
}

# apt_install_missing [--update] PACKAGE...: --update refreshes the lists even
# when nothing is missing (e.g. after a new architecture was added).
apt_install_missing() {
    local update=0
    if [ "${1:-}" = --update ]; then
        update=1
        shift
    fi
    local missing=()
    mapfile -t missing < <(apt_missing "$@")
    if [ "${#missing[@]}" -eq 0 ] && [ "$update" = 0 ]; then
        return 0
    fi
    echo "setup: installing ${missing[*]:-(package lists only)}"
    apt_as_root apt-get -q -o DPkg::Lock::Timeout=600 update
    if [ "${#missing[@]}" -gt 0 ]; then
        apt_as_root apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
    fi
}
