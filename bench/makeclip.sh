#!/bin/sh
# The lesson video of the media rows: 20 s of 1280x720 at 30 frames/s, H.264
# (High, yuv420p, 2.5 Mbit/s, a key frame every 2 s) with AAC stereo at
# 128 kbit/s, moov first so that playback starts before the whole file is in.
# Made from ffmpeg's own test sources, so that every machine gets the same
# clip; written to the given path (in a build or cache folder, never the tree)
# and kept when it is already there.
#   bench/makeclip.sh OUT.mp4
set -eu
out=$1
[ -s "$out" ] && exit 0
tmp="$out.part.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t 20 -map 0:v -map 1:a \
    -c:v libx264 -profile:v high -pix_fmt yuv420p -preset medium -b:v 2500k -maxrate 3000k -bufsize 5000k \
    -g 60 -keyint_min 60 -sc_threshold 0 \
    -c:a aac -b:a 128k -ac 2 \
    -movflags +faststart "$tmp"
mv "$tmp" "$out"
