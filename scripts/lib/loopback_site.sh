# Shell helpers to serve a folder of static files on 127.0.0.1 while a
# script crawls it. Source this file; the caller stops the server with
# stop_site_server (typically from an EXIT trap).

SERVER_PID=

# Prints a free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# serve_folder DIR PORT: starts python's http.server (one thread per request)
# on 127.0.0.1:PORT and waits until it answers (at most about 5 s).
serve_folder() {
  python3 -m http.server "$2" --bind 127.0.0.1 --directory "$1" >/dev/null 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 50); do
    if python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$2/', timeout=1)" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
}

stop_site_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=
  fi
}
