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

# Prints the deb822 stanzas of deb-src entries missing for the deb entries of
# Debian's archive (same URI, suite and component), read from the apt sources
# in either format.
apt_missing_deb_src() {
    python3 - /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources <<'PY'
import glob, sys

def one_line(path):
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.split("#", 1)[0].split()
        if len(line) < 3 or line[0] not in ("deb", "deb-src"):
            continue
        kind, rest = line[0], line[1:]
        options = ""
        if rest[0].startswith("["):
            while not rest[0].endswith("]"):
                options += rest.pop(0) + " "
            options += rest.pop(0)
        if len(rest) >= 2:
            yield {"Types": [kind], "URIs": [rest[0]], "Suites": [rest[1]],
                   "Components": rest[2:], "options": options}

def deb822(path):
    stanza = {}
    text = open(path, encoding="utf-8", errors="replace").read() + "\n\n"
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if stanza and stanza.get("Enabled", ["yes"])[0].lower() != "no":
                yield stanza
            stanza = {}
            continue
        if line[0].isspace() or ":" not in line:
            continue
        key, value = line.split(":", 1)
        stanza[key.strip()] = value.split()

entries = []
for path in sys.argv[1:]:
    if not glob.glob(path):
        continue
    entries += list(deb822(path) if path.endswith(".sources") else one_line(path))

def triples(entry, kind):
    if kind not in entry.get("Types", []):
        return set()
    # Only Debian's own archive (and its mirrors) carries the sources we fetch;
    # third-party archives are left as they are.
    return {(u.rstrip("/"), s, c) for u in entry.get("URIs", []) if "debian" in u
            for s in entry.get("Suites", []) for c in entry.get("Components", [])}

have = set().union(*[triples(e, "deb-src") for e in entries]) if entries else set()
for entry in entries:
    wanted = triples(entry, "deb") - have
    if not wanted:
        continue
    have |= wanted
    uris = sorted({u for u, _, _ in wanted})
    suites = sorted({s for _, s, _ in wanted})
    components = sorted({c for _, _, c in wanted})
    print("Types: deb-src")
    print("URIs: " + " ".join(uris))
    print("Suites: " + " ".join(suites))
    print("Components: " + " ".join(components))
    if entry.get("Signed-By"):
        print("Signed-By: " + " ".join(entry["Signed-By"]))
    print()
PY
}

# apt_ensure_deb_src: makes `apt-get source` work for Debian's packages:
# deb-src entries for the deb entries of Debian's archive that lack one, in
# /etc/apt/sources.list.d/zel-deb-src.sources, and fresh lists. Nothing is
# done when source indexes are there already.
apt_ensure_deb_src() {
    if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
        return 0
    fi
    local stanzas list
    stanzas=$(apt_missing_deb_src)
    if [ -n "$stanzas" ]; then
        list=/etc/apt/sources.list.d/zel-deb-src.sources
        [ -e "$list" ] && list=/etc/apt/sources.list.d/zel-deb-src-2.sources
        echo "apt: adding deb-src entries to $list"
        printf '%s\n' "$stanzas" | apt_as_root tee "$list" >/dev/null
    fi
    apt_as_root apt-get -q -o DPkg::Lock::Timeout=600 update
}
