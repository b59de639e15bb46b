#!/usr/bin/env bash
# scripts/demo with the real program under Xvfb: the window opens on the demo's settings, and
# the demo servers end whichever way the demo ends: the program closed by SIGTERM (status 0),
# the program killed (SIGKILL), the script killed (SIGKILL: no trap runs). The demo folder is
# removed, the user's own configuration folder is left untouched.
# Usage: check-demo.sh ROOT PROGRAM      runs ROOT/scripts/demo PROGRAM
#        check-demo.sh ROOT --via-run    runs ROOT/scripts/run --demo (builds first)
set -euo pipefail
root=$1
program=$2

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    case ${CI:-} in true | 1 | yes) fail "$tool is missing (scripts/deps test installs it)" ;; esac
    echo "SKIP: $tool is missing (scripts/deps test installs it)"
    exit 77
  fi
done

if [ "${3:-}" = --on-display ]; then
  how=$4 # close, kill-program or kill-script
  out=$5
  if [ "$program" = --via-run ]; then
    "$root/scripts/run" --demo >"$out" 2>&1 &
  else
    "$root/scripts/demo" "$program" >"$out" 2>&1 &
  fi
  script=$!
  if ! timeout 120 xdotool search --sync --onlyvisible --name '^OrvaFXP' >/dev/null; then
    kill -TERM "$script" 2>/dev/null || true
    cat "$out" >&2
    fail "no OrvaFXP window within 120 s"
  fi
  # scripts/run replaces itself with scripts/demo, so the script's PID stays the demo's.
  app=$(pgrep -P "$script" -x orvafxp) || fail "no orvafxp process under the demo script"
  servers=$(sed -n 's/.*(servers \([0-9 ]*\)).*/\1/p' "$out")
  [ -n "$servers" ] || fail "the demo did not name its servers: $(cat "$out")"
  demo=$(sed -n 's/^demo: settings in \(.*\)\/settings;.*/\1/p' "$out")
  [ -d "$demo/settings" ] || fail "no demo folder: $(cat "$out")"
  for pid in $servers; do kill -0 "$pid" || fail "server $pid is not running"; done
  grep -qx 's1=Demo Left' "$demo/settings/orvafxp.ini" || fail "no Demo Left in the settings"
  case $how in
    close) kill -TERM "$app" ;;
    kill-program) kill -KILL "$app" ;;
    kill-script) kill -KILL "$script" ;;
  esac
  rc=0
  wait "$script" || rc=$?
  if [ "$how" = kill-script ]; then
    # Orphaned, the program runs on; end it here.
    kill -TERM "$app" 2>/dev/null || true
    timeout 10 tail --pid="$app" -f /dev/null || fail "program $app did not end"
  fi
  for pid in $servers; do
    timeout 10 tail --pid="$pid" -f /dev/null || fail "$how: server $pid still runs"
  done
  case $how in
    close) [ "$rc" -eq 0 ] || fail "close: the demo ended with status $rc" ;;
    kill-program) [ "$rc" -eq 137 ] || fail "kill-program: the demo ended with status $rc, not 137" ;;
  esac
  if [ "$how" != kill-script ]; then
    [ ! -e "$demo" ] || fail "$how: the demo folder $demo is still there"
  fi
  echo "demo check ($how): window shown, servers $servers ended, status $rc"
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/config"
for how in close kill-program kill-script; do
  env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$tmp/config" \
    xvfb-run -a -s '-screen 0 1280x800x24' "$0" "$root" "$program" --on-display "$how" "$tmp/$how.out"
done
[ -z "$(ls -A "$tmp/config")" ] || fail "the demo wrote into the user's configuration folder: $(ls -A "$tmp/config")"
# A killed script leaves its folder behind (nothing ran to remove it): remove what it left.
demo=$(sed -n 's/^demo: settings in \(.*\)\/settings;.*/\1/p' "$tmp/kill-script.out")
case $demo in */orvafxp-demo.*) rm -rf "$demo" ;; esac
echo "demo check passed"
