#!/usr/bin/env bash
# The README's scale-out recipe with the real parts: nginx (TLS) in front of two
# `xylor serve` replicas, configured from packaging/nginx/xylor-serve.conf with
# only ports and paths changed. Answers through nginx must be the bytes of a
# direct call; the replicas refuse a request without their token, which nginx
# adds; a client over nginx's rate limit is refused (429) while another is
# served; with one replica killed (kill -9) every request is still answered,
# by the other; SIGTERM then stops that one with status 0.
#
# Usage: nginx_replicas_test.sh XYLOR_PROGRAM SOURCE_DIR
# Runs as root (nginx's workers then run as nobody) and as a normal user.
set -euo pipefail
xylor=$1
source_dir=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in nginx curl openssl python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/bootstrap installs it)"
done

# The README shows the site as it stands, so the recipe a reader copies is the
# one tested here.
python3 - "$source_dir/packaging/nginx/xylor-serve.conf" "$source_dir/README.md" <<'PY' ||
import sys
conf = open(sys.argv[1], encoding="utf-8").read().splitlines()
block = "\n".join("    " + line if line else "" for line in conf) + "\n"
sys.exit(0 if block in open(sys.argv[2], encoding="utf-8").read() else 1)
PY
  fail "README.md does not show packaging/nginx/xylor-serve.conf as it is (indented code block)"

tmp=$(mktemp -d)
# nginx's workers (nobody, when started as root) create files in the temp
# folders below; they may pass through this folder, not list or change it.
chmod 711 "$tmp"
declare -A pid=()

stop() {
  local name=$1 signal=$2
  [ -n "${pid[$name]:-}" ] || return 0
  kill "-$signal" "${pid[$name]}" 2>/dev/null || true
  wait "${pid[$name]}" 2>/dev/null || true
  unset "pid[$name]"
}
cleanup() {
  local status=$?
  if [ $status -ne 0 ]; then
    for log in "$tmp"/*.err "$tmp"/error.log; do
      [ -s "$log" ] && { echo "--- $(basename "$log") (last lines)"; tail -n 20 "$log"; } >&2
    done
  fi
  stop nginx TERM # fast shutdown; its workers end with it
  stop one KILL
  stop two KILL
  rm -rf -- "$tmp"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data XDG_CONFIG_HOME=$tmp/home/config
mkdir -p "$HOME" "$tmp/maps"
"$source_dir/scripts/install_demo_model" "$tmp/appdata" >/dev/null
# The replicas' token, and the line of nginx's configuration that adds it.
(umask 077 && head -c 32 /dev/urandom | base64 >"$tmp/serve.token")
token=$(cat "$tmp/serve.token")
(umask 077 && printf 'proxy_set_header Authorization "Bearer %s";\n' "$token" >"$tmp/xylor-serve-token.conf")

# start_replica NAME: starts `xylor serve` on a free loopback port and sets
# port[NAME] from the line it prints once it listens.
declare -A port=()
start_replica() {
  local name=$1 line i
  : >"$tmp/$name.out" # there before the program writes: read at once below
  # As packaging/systemd/xylor-serve@.service starts them.
  "$xylor" serve --listen 127.0.0.1:0 --appdata "$tmp/appdata" --maps "$tmp/maps" \
    --token-file "$tmp/serve.token" --connections 128 --connections-per-address 128 \
    >"$tmp/$name.out" 2>"$tmp/$name.err" &
  pid[$name]=$!
  for ((i = 0; i < 600; i++)); do
    line=$(head -n 1 "$tmp/$name.out")
    if [[ $line =~ ^xylor\ serve:\ listening\ on\ http://127\.0\.0\.1:([0-9]+)/$ ]]; then
      port[$name]=${BASH_REMATCH[1]}
      return
    fi
    kill -0 "${pid[$name]}" 2>/dev/null || fail "replica $name ended before it listened"
    sleep 0.1
  done
  fail "replica $name printed no 'listening on' line within 60 s (got '$line')"
}
start_replica one
start_replica two

# The configuration as the README shows it, on free ports and with a
# certificate made here for its server name.
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
host=xylor.example.org
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=$host" -addext "subjectAltName=DNS:$host" \
  -keyout "$tmp/$host.key" -out "$tmp/$host.pem" 2>"$tmp/openssl.err" || fail "openssl: $(cat "$tmp/openssl.err")"
sed -e "s/server 127\.0\.0\.1:8751 /server 127.0.0.1:${port[one]} /" \
  -e "s/server 127\.0\.0\.1:8752 /server 127.0.0.1:${port[two]} /" \
  -e "s/listen 443 ssl;/listen 127.0.0.1:$nginx_port ssl;/" \
  -e "s#/etc/ssl/certs/$host\.pem;#$tmp/$host.pem;#" \
  -e "s#/etc/ssl/private/$host\.key;#$tmp/$host.key;#" \
  -e "s#include /etc/nginx/xylor-serve-token\.conf;#include $tmp/xylor-serve-token.conf;#" \
  "$source_dir/packaging/nginx/xylor-serve.conf" >"$tmp/xylor-serve.conf"
# Every change must have found its line: a changed example fails here, not by
# silently testing something else.
for expected in "server 127.0.0.1:${port[one]} " "server 127.0.0.1:${port[two]} " \
  "listen 127.0.0.1:$nginx_port ssl;" "ssl_certificate $tmp/$host.pem;" \
  "ssl_certificate_key $tmp/$host.key;" "server_name $host;" \
  "include $tmp/xylor-serve-token.conf;"; do
  [ "$(grep -cF -- "$expected" "$tmp/xylor-serve.conf")" = 1 ] ||
    fail "packaging/nginx/xylor-serve.conf: no single line became '$expected'"
done
! grep -nE '^[^#]*(875[12]|/etc/ssl|/etc/nginx|listen 443)' "$tmp/xylor-serve.conf" ||
  fail "packaging/nginx/xylor-serve.conf has a port or path the test did not replace"

# What /etc/nginx/nginx.conf gives a site, with every file in the temp folder.
cat >"$tmp/nginx.conf" <<EOF
pid $tmp/nginx.pid;
error_log $tmp/error.log info;
worker_processes 1;
events { worker_connections 64; }
http {
    access_log $tmp/access.log;
    client_body_temp_path $tmp/client_body_temp;
    proxy_temp_path $tmp/proxy_temp;
    fastcgi_temp_path $tmp/fastcgi_temp;
    uwsgi_temp_path $tmp/uwsgi_temp;
    scgi_temp_path $tmp/scgi_temp;
    include $tmp/xylor-serve.conf;
}
EOF
nginx -t -p "$tmp" -e "$tmp/error.log" -c "$tmp/nginx.conf" 2>"$tmp/nginx-t.err" ||
  fail "nginx -t: $(cat "$tmp/nginx-t.err")"
nginx -p "$tmp" -e "$tmp/error.log" -c "$tmp/nginx.conf" -g 'daemon off;' 2>"$tmp/nginx.err" &
pid[nginx]=$!

proxy=https://$host:$nginx_port
# request BASE PATH OUT [BODY]: the body of the answer into OUT, the status on
# standard output (000: no answer).
request() {
  local args=(-sS --max-time 60 -o "$3" -w '%{http_code}')
  if [[ $1 == https:* ]]; then
    args+=(--cacert "$tmp/$host.pem" --resolve "$host:$nginx_port:127.0.0.1")
  else
    args+=(-H "Authorization: Bearer $token") # a direct call: the replicas' token
  fi
  if [ $# -ge 4 ]; then
    args+=(-H 'Content-Type: application/json' --data-binary "@$4")
  fi
  curl "${args[@]}" "$1$2" 2>>"$tmp/curl.err" || true
}

ready=""
for ((i = 0; i < 300; i++)); do
  kill -0 "${pid[nginx]}" 2>/dev/null || fail "nginx ended: $(tail -n 5 "$tmp/error.log")"
  if [ "$(request "$proxy" /healthz /dev/null)" = 200 ]; then
    ready=yes
    break
  fi
  sleep 0.1
done
[ -n "$ready" ] || fail "no 200 from $proxy/healthz within 30 s"

# The requests, answered directly by replica one: the bytes to expect.
# The API, the web page and a library it loads. A request of 400 places is
# larger than nginx keeps in memory: its body goes through
# client_body_temp_path, which nginx's workers must be able to write.
"$source_dir/scripts/demo_places_request.py" 400 "$tmp/places400.json"
paths=(/v1/models "/v1/models/demo/location?lat=49.2&lon=16.6&date=2024-07-15" /v1/maps
  /v1/requests /v1/requests / /lib/leaflet/leaflet.js)
bodies=("" "" "" "$source_dir/demo/requests/brno_2024-07-15.json" "$tmp/places400.json" "" "")
for i in "${!paths[@]}"; do
  status=$(request "http://127.0.0.1:${port[one]}" "${paths[i]}" "$tmp/expected$i" ${bodies[i]:+"${bodies[i]}"})
  [ "$status" = 200 ] || fail "${paths[i]} directly: status $status: $(head -c 300 "$tmp/expected$i" 2>/dev/null)"
done
for i in 3 4; do
  [ -s "$tmp/expected$i" ] || fail "POST /v1/requests of $(basename "${bodies[i]}") directly: empty answer"
done

# Without the token a replica answers no API request: nothing on this
# machine goes around nginx.
status=$(curl -sS --max-time 60 -o /dev/null -w '%{http_code}' "http://127.0.0.1:${port[one]}/v1/models")
[ "$status" = 401 ] || fail "/v1/models directly without the token: status $status, not 401"

# through_nginx ROUNDS: every request ROUNDS times through nginx, each answer
# 200 with the expected bytes.
through_nginx() {
  local round i status
  for ((round = 1; round <= $1; round++)); do
    for i in "${!paths[@]}"; do
      status=$(request "$proxy" "${paths[i]}" "$tmp/got" ${bodies[i]:+"${bodies[i]}"})
      [ "$status" = 200 ] || fail "${paths[i]} through nginx ($2, round $round): status $status"
      cmp -s "$tmp/expected$i" "$tmp/got" ||
        fail "${paths[i]} through nginx ($2, round $round) differs from the direct answer"
    done
  done
}
lines() { wc -l <"$tmp/$1.err"; }

# Both replicas take part: each one's access log grows.
before_one=$(lines one) before_two=$(lines two)
through_nginx 3 "both replicas"
[ "$(lines one)" -gt "$before_one" ] || fail "nginx sent nothing to replica one"
[ "$(lines two)" -gt "$before_two" ] || fail "nginx sent nothing to replica two"

# One client (127.0.0.2) asks 300 times at once on one connection: beyond
# the rate and its burst nginx refuses it (429), while another client
# (127.0.0.3) is served.
burst=()
for ((i = 0; i < 300; i++)); do
  burst+=(-o /dev/null "$proxy/v1/models")
done
curl -sS --max-time 120 --interface 127.0.0.2 --cacert "$tmp/$host.pem" \
  --resolve "$host:$nginx_port:127.0.0.1" -w '%{http_code}\n' "${burst[@]}" >"$tmp/burst" \
  2>>"$tmp/curl.err" || true
served=$(grep -c '^200$' "$tmp/burst" || true)
refused=$(grep -c '^429$' "$tmp/burst" || true)
[ "$served" -gt 0 ] && [ "$refused" -gt 0 ] && [ $((served + refused)) -eq 300 ] ||
  fail "300 requests of one client: $served answered, $refused refused (429), of 300"
status=$(curl -sS --max-time 60 --interface 127.0.0.3 --cacert "$tmp/$host.pem" \
  --resolve "$host:$nginx_port:127.0.0.1" -o /dev/null -w '%{http_code}' "$proxy/v1/models" \
  2>>"$tmp/curl.err" || true)
[ "$status" = 200 ] || fail "another client beside the one over the limit: status $status"

# Replica one dies without a word; the other answers everything, also the
# requests nginx first tries on the dead one.
stop one KILL
before_two=$(lines two)
through_nginx 4 "replica one killed"
answered=$(($(lines two) - before_two))
[ "$answered" -ge $((4 * ${#paths[@]})) ] ||
  fail "replica two logged $answered requests of $((4 * ${#paths[@]})) after replica one was killed"

# SIGTERM: replica two finishes and exits 0.
kill -TERM "${pid[two]}"
for ((i = 0; i < 300; i++)); do
  kill -0 "${pid[two]}" 2>/dev/null || break
  sleep 0.1
done
kill -0 "${pid[two]}" 2>/dev/null && fail "replica two still runs 30 s after SIGTERM"
status=0
wait "${pid[two]}" || status=$?
unset "pid[two]"
[ $status -eq 0 ] || fail "replica two exited with status $status after SIGTERM"
echo "nginx in front of two replicas: answers equal direct calls, the replicas need nginx's token, a client over the rate limit gets 429 while another is served, one killed replica is covered, SIGTERM exits 0"
