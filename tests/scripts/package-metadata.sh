#!/usr/bin/env bash
# cmake/package/metadata.cmake with a changelog of two releases and settings
# full of XML and control characters: the metainfo passes appstreamcli, the
# copyright file passes Debian's parser, releases and years follow the
# changelog. Settings a software centre or a reviewer would reject stop it
# with a message that names them, before any file is written.
set -u
metadata=$1
source=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/changelog" <<'EOF'
zel (2.1.0) unstable; urgency=medium

  * Lessons open in their own window & remember its size <again>.
  * A second item
    that runs over two lines.

 -- Zel developers <dev@zel.example>  Mon, 5 Jan 2026 09:30:00 +0100

zel (2.0.0) unstable; urgency=medium

  * First "public" release.

 -- Zel developers <dev@zel.example>  Tue, 30 Sep 2025 12:00:00 +0000
EOF

good=(
    -DZEL_CHANGELOG="$tmp/changelog"
    -DZEL_INSTALL_NAME="Zel"
    -DZEL_APPSTREAM_ID=org.example.zel
    -DZEL_DESKTOP_ENTRY=zel-launcher.desktop
    -DZEL_HOMEPAGE="https://www.zel.example:8443/a?b=1&c=2"
    -DZEL_DOCS_BASE_URL="https://raw.zel.example/zel/main/docs/"
    -DZEL_COPYRIGHT_HOLDER="Smith & Söhne <\"Lernen\"> GmbH"
    -DZEL_PACKAGE_MAINTAINER="Zel developers <dev@zel.example>"
)

run() { # output folder, extra -D..., ends with the script's status
    local out=$1
    shift
    mkdir -p "$out"
    cmake "${good[@]}" -DZEL_METADATA_OUTPUT="$out" "$@" -P "$metadata" >"$out.log" 2>&1
}

out=$tmp/good
if ! run "$out"; then
    fail "good settings refused: $(cat "$out.log")"
else
    info=$out/org.example.zel.metainfo.xml
    report=$(appstreamcli validate --no-net --strict --pedantic "$info" 2>&1)
    [ $? -eq 0 ] || fail "appstreamcli: $report"
    printf '%s\n' "$report" | grep -Eq '^[EWIP]: ' && fail "appstreamcli: $report"

    # What a software centre reads, through a real XML parser.
    facts=$(/usr/bin/python3 - "$info" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print("developer", root.findtext("developer_name"))
print("homepage", root.findtext("url[@type='homepage']"))
print("launchable", root.findtext("launchable[@type='desktop-id']"))
for image in root.iter("image"):
    print("image", image.text)
for release in root.iter("release"):
    items = [li.text for li in release.iter("li")]
    print("release", release.get("version"), release.get("date"), "|".join(items))
PY
)
    expected='developer Smith & Söhne <"Lernen"> GmbH
homepage https://www.zel.example:8443/a?b=1&c=2
launchable zel-launcher.desktop
image https://raw.zel.example/zel/main/docs/screenshot-lesson.png
release 2.1.0 2026-01-05 Lessons open in their own window & remember its size <again>.|A second item that runs over two lines.
release 2.0.0 2025-09-30 First "public" release.'
    [ "$facts" = "$expected" ] || fail "metainfo reads as
$facts
expected
$expected"

    # Every screenshot it names is one of docs/.
    for image in $(printf '%s\n' "$facts" | sed -n 's|^image https://raw.zel.example/zel/main/docs/||p'); do
        [ -f "$source/docs/$image" ] || fail "screenshot $image is not in docs/"
    done

    dep5=$(/usr/bin/python3 "$source/tests/peers/dep5-check.py" "$out/copyright" 2>&1)
    [ $? -eq 0 ] || fail "copyright: $dep5"
    [ "$dep5" = "copyright: 2025-2026 Smith & Söhne <\"Lernen\"> GmbH" ] || fail "copyright reads as: $dep5"
    grep -qx 'Source: https://www.zel.example:8443/a?b=1&c=2' "$out/copyright" || fail "copyright without Source"

    # Paragraphs as written, for cpack to put under the summary.
    # Two in English, the last one in Chinese.
    [ "$(grep -c '^$' "$out/description")" -eq 2 ] || fail "description is not three paragraphs"
    tail -n 3 "$out/description" | head -n 1 | grep -q '直播课堂' || fail "description without its Chinese paragraph"
    head -n 1 "$out/description" | grep -q '^Zel brings ' || fail "description: $(head -n 1 "$out/description")"
fi

# Refused settings: name, value, what the message must say.
newline='Smith
Jones'
bad=(
    "ZEL_HOMEPAGE|ftp://www.zel.example|ZEL_HOMEPAGE is not an http(s) URL"
    "ZEL_HOMEPAGE|javascript:alert(1)|ZEL_HOMEPAGE is not an http(s) URL"
    "ZEL_DOCS_BASE_URL|https://|ZEL_DOCS_BASE_URL is not an http(s) URL"
    "ZEL_DOCS_BASE_URL|https://a.example/do cs|ZEL_DOCS_BASE_URL is not an http(s) URL"
    "ZEL_APPSTREAM_ID|zel|ZEL_APPSTREAM_ID is not a reverse domain name"
    "ZEL_APPSTREAM_ID|org.example.Zel|ZEL_APPSTREAM_ID is not a reverse domain name"
    "ZEL_APPSTREAM_ID|org.zel-example.zel|ZEL_APPSTREAM_ID is not a reverse domain name"
    "ZEL_APPSTREAM_ID|org.example.zel/../x|ZEL_APPSTREAM_ID is not a reverse domain name"
    "ZEL_DESKTOP_ENTRY|zel launcher.desktop|ZEL_DESKTOP_ENTRY is not a desktop file name"
    "ZEL_COPYRIGHT_HOLDER||ZEL_COPYRIGHT_HOLDER is empty"
    "ZEL_COPYRIGHT_HOLDER|$newline|ZEL_COPYRIGHT_HOLDER holds a line break"
    "ZEL_PACKAGE_MAINTAINER|$newline|ZEL_PACKAGE_MAINTAINER holds a line break"
)
n=0
for case in "${bad[@]}"; do
    IFS='|' read -r -d '' name value message <<<"$case"
    message=${message%$'\n'}
    n=$((n + 1))
    out=$tmp/bad$n
    if run "$out" -D"$name=$value"; then
        fail "$name=$value accepted"
    elif ! grep -qF "$message" "$out.log"; then
        fail "$name=$value: message without \"$message\": $(cat "$out.log")"
    fi
    [ -z "$(ls -A "$out")" ] || fail "$name=$value wrote $(ls "$out")"
done

# A changelog with no complete entry has no release to list.
printf 'zel (1.0.0) unstable; urgency=medium\n\n  * Unfinished.\n' >"$tmp/torn"
out=$tmp/torn-out
if run "$out" -DZEL_CHANGELOG="$tmp/torn"; then
    fail "changelog without a trailer accepted"
elif ! grep -qF "holds no complete entry" "$out.log"; then
    fail "torn changelog: $(cat "$out.log")"
fi
[ -z "$(ls -A "$out")" ] || fail "torn changelog wrote $(ls "$out")"

[ "$status" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$status"
