#!/usr/bin/env bash
# Smoke test of the running product: starts scripts/demo on a free port, then, as a browser
# would, checks the page, the login CGI, the gateway with and without a session, logout,
# a second demo on the same port, and a clean stop on SIGTERM; and that what runs and what it
# writes belong to the demo's own account, never root.
#
#   tests/demo/smoke.sh [BUILD_DIR]
# With BUILD_DIR the demo runs from that already-built tree (--no-build); without, the demo
# builds build-demo itself (minutes on a fresh machine).
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build_args=()
start_limit=900
if [ $# -ge 1 ]; then
  build_args=(--build-dir "$1" --no-build)
  start_limit=60
fi

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
  fi
}
contains() { [[ "$1" == *"$2"* ]] || { echo "  expected \"$2\" in: $1" >&2; return 1; }; }
equals() { [ "$1" = "$2" ] || { echo "  expected \"$2\", got: \"$1\"" >&2; return 1; }; }

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
work=$(mktemp -d)
base=http://127.0.0.1:$port
jar=$work/cookies

"$top/scripts/demo" --port "$port" "${build_args[@]}" >"$work/stdout" 2>"$work/stderr" &
demo_pid=$!
cleanup() {
  if kill -0 "$demo_pid" 2>/dev/null; then
    kill -TERM "$demo_pid"
    wait "$demo_pid"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq $((start_limit * 5))); do
  grep -q '^Login: ' "$work/stdout" && break
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.2
done
if ! grep -q '^Login: ' "$work/stdout"; then
  echo "the demo did not start:" >&2
  tail -30 "$work/stderr" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
password=$(sed -n 's/^Login: admin \([A-Za-z0-9]*\)$/\1/p' "$work/stdout")

get() { curl -s --max-time 20 "$@"; }
status_of() { curl -s --max-time 20 -o /dev/null -w '%{http_code}' "$@"; }

check "URL line" equals "$(grep '^URL: ' "$work/stdout")" "URL: $base/"
check "password printed" test -n "$password"
check "page served" contains "$(get "$base/")" "<html"
check "taskrun is not a CGI of its own" equals "$(status_of "$base/cgi-bin/taskrun")" 403

no_session=$(get "$base/cgi-bin/cmdgate?c0=amule_status")
check "no session runs nothing" contains "$no_session" '"error": "login required"'
check "no session: no result" test -z "$(grep -o qvshdata <<<"$no_session")"

check "wrong password refused" equals \
  "$(status_of -c "$jar" -d "user=admin&password=wrong$password" "$base/cgi-bin/login")" 403
check "no cookie after a refusal" test -z "$(grep -o authtok "$jar" 2>/dev/null)"
check "login accepted" contains \
  "$(get -c "$jar" --data-urlencode user=admin --data-urlencode "password=$password" \
     "$base/cgi-bin/login")" '"user": "admin"'
check "session cookie set" grep -Eq 'authtok	[A-Za-z0-9]{64}$' "$jar"
check "who am I" contains "$(get -b "$jar" "$base/cgi-bin/login")" '"user": "admin"'

status=$(get -b "$jar" -d c0=amule_status "$base/cgi-bin/cmdgate")
check "status runs with a session" contains "$status" '"errno0": 0'
check "status has records" contains "$status" '"qvshdata0": [ {'
check "response wrapper" equals "$(head -1 <<<"$status")$(tail -1 <<<"$status")" "()"

# The daemon's folders stay inside the download area of the demo's root.
folders=$(get -b "$jar" -d c0=amule_get+area --data-urlencode "c1=amule_set_dir /etc" \
  -d c2=amule_get+dir "$base/cgi-bin/cmdgate")
area=$(sed -n 's/.*"_Download_area": "\([^"]*\)".*/\1/p' <<<"$folders" | sed 's|\\/|/|g')
check "the area lies in the demo's root" contains "$area" "/root/share/Download"
check "a folder outside the area is refused" contains "$folders" '"errno1": 2'
check "the refusal names the area" contains "$(sed 's|\\/|/|g' <<<"$folders")" "inside the download area $area."
check "the daemon's folder is the area" contains "$(sed 's|\\/|/|g' <<<"$folders")" \
  "\"_Incoming_directory\": \" $area\""

# Nothing that runs is root's: the web server and the programs it starts (the state files
# they write are theirs), and the failure log exists, private to the account.
account_uid=$(id -u trevano-demo 2>/dev/null)
run_dir=$(sed -n 's/^demo: serving .* logs in //p' "$work/stderr")
server_pid=$(cat "$run_dir/lighttpd.pid" 2>/dev/null)
check "account exists" test -n "$account_uid"
check "account is not root" test "${account_uid:-0}" != 0
check "web server runs as the account" equals "$(stat -c %u "/proc/${server_pid:-0}" 2>/dev/null)" "$account_uid"
owners() { stat -c '%u %a' "$@" 2>&1 | sort -u; }
root_dir=$(cd "${1:-$top/build-demo}" && sed -n 's/^APPLIANCE_ROOT:[A-Z]*=//p' CMakeCache.txt)
check "users and sessions written by the account" equals \
  "$(stat -c %u "$root_dir/etc/config/web_users" "$root_dir/etc/config/uam_sessions.db" | sort -u)" "$account_uid"
check "simulated daemon's state written by the client as the account" equals \
  "$(stat -c %u "$root_dir/usr/local/qv-pkgs/var/daemon-sim.db" 2>&1)" "$account_uid"
check "failure log folder the account's, 0700" equals "$(owners "$root_dir/var/log/web_login")" "$account_uid 700"
check "failure log written" equals "$(owners "$root_dir/var/log/web_login/failures.log")" "$account_uid 600"
check "failure logged" grep -q ' address=127.0.0.1 user=admin$' "$root_dir/var/log/web_login/failures.log"

# The web server's logs are capped while the demo runs: one that passes 1 MiB starts anew and
# keeps its tail beside it.
head -c 1100000 /dev/zero | tr '\0' 'x' >>"$run_dir/error.log"
for _ in $(seq 50); do
  [ "$(stat -c %s "$run_dir/error.log")" -lt 1048576 ] && break
  sleep 0.2
done
check "a log past its cap starts anew" test "$(stat -c %s "$run_dir/error.log")" -lt 1048576
check "and keeps its tail" equals "$(stat -c %s "$run_dir/error.log.1" 2>&1)" 262144

token=$(awk '$6 == "authtok" {print $7}' "$jar")
check "logout" contains "$(get -b "$jar" -c "$jar" -d action=logout "$base/cgi-bin/login")" \
  '"ok": true'
check "after logout nothing runs" contains \
  "$(get -H "Cookie: authtok=$token" "$base/cgi-bin/cmdgate?c0=amule_status")" \
  '"error": "login required"'

second=$(timeout 60 "$top/scripts/demo" --port "$port" --no-build 2>&1 >/dev/null)
check "busy port refused" contains "$second" "port $port on 127.0.0.1 is already in use"

kill -TERM "$demo_pid"
wait "$demo_pid"
check "SIGTERM ends the demo with status 0" equals "$?" 0
check "web server stopped" equals "$(status_of "$base/")" 000

# With a real daemon: it runs as the account too, also when the page stops and starts it.
daemon_uids() {  # the owners of the amuled processes on this root's daemon folder
  local proc
  for proc in /proc/[0-9]*; do
    { tr '\0' ' ' <"$proc/cmdline"; } 2>/dev/null | grep -qF -- "--config-dir=$root_dir/var/amuled" &&
      [ "$(cat "$proc/comm" 2>/dev/null)" = amuled ] && stat -c %u "$proc"
  done | sort -u
}
if command -v amuled >/dev/null && [ -x "${1:-$top/build-demo}/amulecmd-ec" ]; then
  : >"$work/stdout"
  "$top/scripts/demo" --port "$port" "${build_args[@]}" --real-daemon >"$work/stdout" 2>"$work/stderr" &
  demo_pid=$!
  for _ in $(seq 300); do
    grep -q '^Login: ' "$work/stdout" && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.2
  done
  password=$(sed -n 's/^Login: admin \([A-Za-z0-9]*\)$/\1/p' "$work/stdout")
  check "real-daemon demo starts" test -n "$password"
  [ -n "$password" ] || tail -5 "$work/stderr" >&2
  get -c "$jar" --data-urlencode user=admin --data-urlencode "password=$password" "$base/cgi-bin/login" >/dev/null
  check "real daemon answers" contains "$(get -b "$jar" -d c0=amule_status "$base/cgi-bin/cmdgate")" '"_eD2k": '
  check "real daemon runs as the account" equals "$(daemon_uids)" "$account_uid"
  get -b "$jar" -d c0=amule_shutdown "$base/cgi-bin/cmdgate" >/dev/null
  for _ in $(seq 50); do [ -z "$(daemon_uids)" ] && break; sleep 0.2; done
  check "shutdown from the page stops it" equals "$(daemon_uids)" ""
  get -b "$jar" -d c0=amule_startup "$base/cgi-bin/cmdgate" >/dev/null
  check "startup from the page runs it as the account" equals "$(daemon_uids)" "$account_uid"
  kill -TERM "$demo_pid"
  wait "$demo_pid"
  check "the daemon stops with the demo" equals "$(daemon_uids)" ""
  check "the service switch drives the simulated daemon again" \
    test ! -e "$root_dir/usr/local/qv-pkgs/etc/real-daemon"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
