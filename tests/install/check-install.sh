#!/usr/bin/env bash
# cmake --install into a temporary prefix: the program, a valid desktop entry and every icon
# land in their places; the installed program starts on an X display (Xvfb), keeps its settings
# in the user's configuration folder (XDG_CONFIG_HOME) and nowhere beside itself, and a
# SIGTERM closes it normally. Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
sizes=(16 22 24 32 48 64 128 256)

if [ "${2:-}" = --on-display ]; then
  # Runs inside xvfb-run: start the installed program and close it the way a session does.
  prefix=$3
  "$prefix/bin/orvafxp" &
  pid=$!
  if ! timeout 30 xdotool search --sync --onlyvisible --name '^OrvaFXP' >/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    echo "FAIL: no OrvaFXP window within 30 s" >&2
    exit 1
  fi
  kill -TERM "$pid"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { echo "FAIL: SIGTERM ended the program with status $rc" >&2; exit 1; }
  exit 0
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    case ${CI:-} in true | 1 | yes) fail "$tool is missing (scripts/deps test installs it)" ;; esac
    echo "SKIP: $tool is missing (scripts/deps test installs it)"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }

[ -x "$prefix/bin/orvafxp" ] || fail "bin/orvafxp not installed"
entry=$prefix/share/applications/orvafxp.desktop
[ -f "$entry" ] || fail "share/applications/orvafxp.desktop not installed"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
grep -qx 'Categories=Network;FileTransfer;' "$entry" || fail "Categories is not Network;FileTransfer;"
grep -qx 'Exec=orvafxp' "$entry" || fail "Exec does not start orvafxp"
grep -qx 'Icon=orvafxp' "$entry" || fail "Icon is not orvafxp"

icons=$prefix/share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/orvafxp.svg" || fail "scalable/apps/orvafxp.svg missing"
png_size() { # width x height from the PNG header (IHDR)
  local w h
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "not a PNG"; return; }
  w=$((16#$(od -An -tx1 -j16 -N4 "$1" | tr -d ' \n')))
  h=$((16#$(od -An -tx1 -j20 -N4 "$1" | tr -d ' \n')))
  echo "${w}x${h}"
}
for n in "${sizes[@]}"; do
  png=$icons/${n}x${n}/apps/orvafxp.png
  [ -f "$png" ] || fail "${n}x${n}/apps/orvafxp.png missing"
  [ "$(png_size "$png")" = "${n}x${n}" ] || fail "$png is $(png_size "$png"), not ${n}x${n}"
done

mkdir -p "$tmp/home" "$tmp/config"
env -u QT_QPA_PLATFORM HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" \
  xvfb-run -a -s '-screen 0 1280x800x24' "$0" "$build" --on-display "$prefix" ||
  fail "the installed program did not start and close normally"

ini=$tmp/config/orvafxp.ini
[ -f "$ini" ] || fail "no orvafxp.ini in XDG_CONFIG_HOME; found: $(find "$tmp" -name 'orvafxp.ini')"
# Written by the window's close: the placement keys. (Without a window manager the window is never
# the active one, which the window records as WindowState 2.)
grep -Eq '^WindowState=[123]$' "$ini" && grep -q '^Width=' "$ini" || fail "the window placement is not in $ini: $(cat "$ini")"
[ "$(stat -c %a "$ini")" = 600 ] || fail "$ini has mode $(stat -c %a "$ini"), not 600"
[ ! -e "$prefix/bin/orvafxp.ini" ] || fail "the installed program wrote bin/orvafxp.ini"
[ ! -e "$tmp/home/.config/orvafxp.ini" ] || fail "settings went to ~/.config despite XDG_CONFIG_HOME"
echo "install check passed: program, desktop entry, ${#sizes[@]} PNG icons and the SVG; settings in XDG_CONFIG_HOME"
