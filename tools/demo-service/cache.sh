# Where the demo service keeps what it makes at set-up, outside the tree:
# sourced by setup and demo-service, with $here set to this folder.
# A folder's name carries a digest of what makes it, so a change of the
# media parameters or of the player's version makes it afresh.
demo_cache=${ZEL_DEMO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zel/demo-service}
demo_media_dir=$demo_cache/media-$(sha256sum <"$here/media/make-media" | cut -c1-16)
demo_player_dir=$demo_cache/player-$(cat "$here/package.json" "$here/package-lock.json" | sha256sum | cut -c1-16)
