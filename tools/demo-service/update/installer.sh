#!/bin/sh
# The demo service's stand-in for the client's installer. It installs
# nothing: it only shows that it ran, and how, by writing "installer-ran.txt"
# beside itself (the client's update folder) and a line on its error output.
# The client starts it through a descriptor it holds (/proc/self/fd/N), whose
# link names the file's folder.
case $0 in
    /proc/*/fd/* | /dev/fd/*) dir=$(dirname "$(readlink "$0")") ;;
    *) dir=$(dirname "$0") ;;
esac
report="$dir/installer-ran.txt"
{
    echo "started: $(date '+%Y-%m-%d %H:%M:%S')"
    echo "program: $0"
    echo "md5: $(md5sum < "$0" | cut -d' ' -f1)"
    echo "arguments: $#"
    for argument in "$@"; do
        echo "argument: $argument"
    done
} > "$report.part" && mv "$report.part" "$report"
echo "Zel demo installer ran (arguments: $*); see $report" >&2
exit 0
# demo installer padding, line 000: the download is slowed down so that the progress bar moves
# demo installer padding, line 001: the download is slowed down so that the progress bar moves
# demo installer padding, line 002: the download is slowed down so that the progress bar moves
# demo installer padding, line 003: the download is slowed down so that the progress bar moves
# demo installer padding, line 004: the download is slowed down so that the progress bar moves
# demo installer padding, line 005: the download is slowed down so that the progress bar moves
# demo installer padding, line 006: the download is slowed down so that the progress bar moves
# demo installer padding, line 007: the download is slowed down so that the progress bar moves
# demo installer padding, line 008: the download is slowed down so that the progress bar moves
# demo installer padding, line 009: the download is slowed down so that the progress bar moves
# demo installer padding, line 010: the download is slowed down so that the progress bar moves
# demo installer padding, line 011: the download is slowed down so that the progress bar moves
# demo installer padding, line 012: the download is slowed down so that the progress bar moves
# demo installer padding, line 013: the download is slowed down so that the progress bar moves
# demo installer padding, line 014: the download is slowed down so that the progress bar moves
# demo installer padding, line 015: the download is slowed down so that the progress bar moves
# demo installer padding, line 016: the download is slowed down so that the progress bar moves
# demo installer padding, line 017: the download is slowed down so that the progress bar moves
# demo installer padding, line 018: the download is slowed down so that the progress bar moves
# demo installer padding, line 019: the download is slowed down so that the progress bar moves
# demo installer padding, line 020: the download is slowed down so that the progress bar moves
# demo installer padding, line 021: the download is slowed down so that the progress bar moves
# demo installer padding, line 022: the download is slowed down so that the progress bar moves
# demo installer padding, line 023: the download is slowed down so that the progress bar moves
# demo installer padding, line 024: the download is slowed down so that the progress bar moves
# demo installer padding, line 025: the download is slowed down so that the progress bar moves
# demo installer padding, line 026: the download is slowed down so that the progress bar moves
# demo installer padding, line 027: the download is slowed down so that the progress bar moves
# demo installer padding, line 028: the download is slowed down so that the progress bar moves
# demo installer padding, line 029: the download is slowed down so that the progress bar moves
# demo installer padding, line 030: the download is slowed down so that the progress bar moves
# demo installer padding, line 031: the download is slowed down so that the progress bar moves
# demo installer padding, line 032: the download is slowed down so that the progress bar moves
# demo installer padding, line 033: the download is slowed down so that the progress bar moves
# demo installer padding, line 034: the download is slowed down so that the progress bar moves
# demo installer padding, line 035: the download is slowed down so that the progress bar moves
# demo installer padding, line 036: the download is slowed down so that the progress bar moves
# demo installer padding, line 037: the download is slowed down so that the progress bar moves
# demo installer padding, line 038: the download is slowed down so that the progress bar moves
# demo installer padding, line 039: the download is slowed down so that the progress bar moves
# demo installer padding, line 040: the download is slowed down so that the progress bar moves
# demo installer padding, line 041: the download is slowed down so that the progress bar moves
# demo installer padding, line 042: the download is slowed down so that the progress bar moves
# demo installer padding, line 043: the download is slowed down so that the progress bar moves
# demo installer padding, line 044: the download is slowed down so that the progress bar moves
# demo installer padding, line 045: the download is slowed down so that the progress bar moves
# demo installer padding, line 046: the download is slowed down so that the progress bar moves
# demo installer padding, line 047: the download is slowed down so that the progress bar moves
# demo installer padding, line 048: the download is slowed down so that the progress bar moves
# demo installer padding, line 049: the download is slowed down so that the progress bar moves
# demo installer padding, line 050: the download is slowed down so that the progress bar moves
# demo installer padding, line 051: the download is slowed down so that the progress bar moves
# demo installer padding, line 052: the download is slowed down so that the progress bar moves
# demo installer padding, line 053: the download is slowed down so that the progress bar moves
# demo installer padding, line 054: the download is slowed down so that the progress bar moves
# demo installer padding, line 055: the download is slowed down so that the progress bar moves
# demo installer padding, line 056: the download is slowed down so that the progress bar moves
# demo installer padding, line 057: the download is slowed down so that the progress bar moves
# demo installer padding, line 058: the download is slowed down so that the progress bar moves
# demo installer padding, line 059: the download is slowed down so that the progress bar moves
