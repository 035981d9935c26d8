#!/bin/sh
# Starts the DICOM receiver in the background (it ends at once when one is
# already running) and then the main application, both from this folder.
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd) || exit 1
"$here/Tidewell" >/dev/null 2>&1 &
exec "$here/Quintara" "$@"
