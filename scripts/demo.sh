#!/usr/bin/env bash
# The demo: builds everything, starts zprov-server with a demo organisation on 127.0.0.1 and
# shows two headless clients chatting through it; with a display, the desktop program starts too,
# ready to log in, with a colleague that answers. The server keeps running (Ctrl+C ends it) for
# further clients; the accounts and their password are printed first.
#   PORT=8686 scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
PORT=${PORT:-8686}

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

DATA=$PWD/build/demo
rm -rf "$DATA"
mkdir -p "$DATA"
PASSWORD=demo-$(head -c 9 /dev/urandom | base64 | tr -dc 'a-zA-Z0-9')
echo "$PASSWORD" | build/bin/zprov-server --data "$DATA/server" demo --password-stdin | tee "$DATA/accounts.txt"
echo
echo "every demo account has the password: $PASSWORD"

build/bin/zprov-server --data "$DATA/server" serve --port "$PORT" >"$DATA/server.out" 2>"$DATA/server.log" &
SERVER=$!
trap 'kill $SERVER 2>/dev/null; wait $SERVER 2>/dev/null' EXIT
for _ in $(seq 100); do grep -q '^listening' "$DATA/server.out" 2>/dev/null && break; sleep 0.1; done
cat "$DATA/server.out"

cli() {  # cli LOGIN COMMAND...
  local login=$1
  shift
  echo "$PASSWORD" | build/bin/zprov-cli --server "127.0.0.1:$PORT" --login "$login" --password-stdin \
    --documents "$DATA/docs-$login" "$@"
}
id_of() { awk -F'\t' -v l="$1" '$1 == l { print $3 }' "$DATA/accounts.txt"; }

echo
echo "== 李娜 (lina) listens; 王芳 (wangfang) sends her a message"
cli lina listen --count 1 --seconds 30 &
LISTENER=$!
sleep 1
cli wangfang send "$(id_of lina)" "你好，李娜！今天下午三点开会。"
wait $LISTENER

if [[ -n ${DISPLAY:-} ]]; then
  # The desktop program in a home of its own, set up for this server; 李娜 answers every message.
  GUI_HOME=$DATA/gui-home
  ROOT="$GUI_HOME/Documents/Marten Files/All Users"
  mkdir -p "$ROOT"
  sed -e "s/^Port=.*/Port=$PORT/" build/bin/ClientConfig.ini >"$ROOT/ClientConfig.ini"
  cli lina listen --echo >"$DATA/lina.out" 2>&1 &
  ECHO=$!
  trap 'kill $SERVER $ECHO 2>/dev/null; wait $SERVER 2>/dev/null' EXIT
  echo
  echo "== the desktop program: log in as wangfang with the password $PASSWORD; 李娜 (lina) answers"
  HOME=$GUI_HOME XDG_CONFIG_HOME=$GUI_HOME/.config build/bin/zprov &
fi

echo
echo "The server keeps running on 127.0.0.1:$PORT. Try, in another terminal:"
echo "  echo $PASSWORD | build/bin/zprov-cli --server 127.0.0.1:$PORT --login lina --password-stdin org"
echo "  echo $PASSWORD | build/bin/zprov-cli --server 127.0.0.1:$PORT --login lina --password-stdin listen"
echo "Ctrl+C stops the server."
wait $SERVER
