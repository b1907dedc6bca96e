# Serial device servers for the tests that run the real program (sourced after
# display.sh): Debian's ser2net on the loopback interface, on ports chosen here.

# A loopback port that nobody listens on now, below the range the system gives
# outgoing connections their ports from: a port taken there meanwhile keeps
# ser2net from listening, and it does not say so.
free_port() {
    local low=32768 port
    read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
    ((low > 11000)) || low=32768
    while :; do
        port=$((10000 + RANDOM % (low - 10000)))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
}

ser2net_listens() {
    local port
    for port in "${ser2net_ports[@]}"; do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || return 1
    done
}

# start_ser2net NAME ACCEPTER-OPTIONS DEVICE [ACCEPTER-OPTIONS DEVICE]...: one
# ser2net offering each DEVICE on a port of its own ("(rfc2217)" for the
# COM-PORT-OPTION, "" for plain Telnet); sets ser2net_ports, in the order given,
# once every accepter takes connections. A port another program took between
# the choice and ser2net's start is chosen anew.
start_ser2net() {
    local name="$1" attempt i port pid
    shift
    local specs=("$@")
    for attempt in 1 2 3 4 5 6; do
        ser2net_ports=()
        : >"$work/$name-ser2net.yaml"
        for ((i = 0; i < ${#specs[@]}; i += 2)); do
            port="$(free_port)"
            ser2net_ports+=("$port")
            printf 'connection: &c%s\n  accepter: telnet%s,tcp,127.0.0.1,%s\n  connector: serialdev,%s,1200n81,local\n  options:\n    chardelay: false\n' \
                "$i" "${specs[i]}" "$port" "${specs[i + 1]}" >>"$work/$name-ser2net.yaml"
        done
        ser2net -n -u -c "$work/$name-ser2net.yaml" >"$work/$name-ser2net.log" 2>&1 &
        pid=$!
        pids+=("$pid")
        wait_for 5 ser2net_listens && return 0
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        forget "$pid"
    done
    fail "$name: ser2net does not take connections"
}
