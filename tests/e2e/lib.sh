# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers for the end-to-end scripts: a private X server, the program under it, and
# xdotool / ImageMagick wrappers that work in window-client coordinates.
#
# The window's widgets have fixed pixel geometry, so every control is addressed by its place in
# the client area (the area under the menu bar); only the menu bar's height depends on fonts and
# is taken from the window's size at run time.

E2E_SCREEN=${E2E_SCREEN:-1920x1080x24}
CLIENT_HEIGHT=413 # the window's client area below the menu bar, pixels

# Places, client coordinates (x y), of what the scenarios press and read.
readonly PT_BTN_START="544 347"
readonly PT_BTN_STOP="606 346"
readonly PT_BTN_RESUME="606 370"
readonly PT_ROLL_STRIP="675 200" # the folded roll-out's button strip "S t a t u s"
readonly PT_NL_MEMBRAIN="800 38"
readonly PT_NL_CURRENT="800 64"
readonly PT_NL_RECOVERY="800 90"
readonly PT_NL_PHASE="800 116"
readonly PT_SBT_RIGHT_ARROW="806 390" # time-base bar, its right-hand arrow button
readonly PT_RNG_INPUT="300 360"       # range slider, between its thumbs
readonly PT_CHART_MIDDLE="268 158"
# Regions, client coordinates (WxH+X+Y).
readonly RG_PLOT="408x250+65+33"       # the chart's plotting area, a few pixels inside its frame
readonly RG_STATUS_TEXT="500x17+53+394" # status bar, panel 1
readonly RG_PLOT_FULL="414x257+62+30" # the whole plotting area, frame included
readonly RG_LBL_T="70x16+820+382"      # the time-base label "T:..."

E2E_TMP=""
XVFB_PID=""
APP_PID=""
WID=""
WIN_X=0 WIN_Y=0 WIN_W=0 WIN_H=0

e2e_fail() {
    echo "FAIL: $*" >&2
    if [ -n "$WID" ] && [ -n "$E2E_TMP" ]; then
        import -display "$DISPLAY" -window "$WID" "$E2E_TMP/failure.png" 2>/dev/null \
            && echo "screenshot at failure: $E2E_TMP/failure.png" >&2
        E2E_KEEP=1
    fi
    exit 1
}

e2e_cleanup() {
    set +e # the program and the server may be gone already
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
    fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    if [ -n "$E2E_TMP" ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$E2E_TMP"; fi
    return 0
}

# e2e_start_xvfb: a private X server on a display number it picks itself (-displayfd), so that
# parallel runs never collide.
e2e_start_xvfb() {
    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/spikarium-e2e.XXXXXX")
    trap e2e_cleanup EXIT
    local fifo="$E2E_TMP/displayfd"
    Xvfb -displayfd 3 -screen 0 "$E2E_SCREEN" -nolisten tcp -noreset 3>"$fifo" 2>"$E2E_TMP/xvfb.log" &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do
        [ -s "$fifo" ] && break
        sleep 0.05
    done
    [ -s "$fifo" ] || e2e_fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
    export DISPLAY=":$(head -n1 "$fifo")"
}

# Arguments for the program itself (a parameter file to open), set before e2e_start_app.
E2E_APP_ARGS=()

# e2e_start_app <binary> <assets dir> [env assignments...]: starts the program with the assets as
# its working directory and waits for its window.
e2e_start_app() {
    local bin=$1 assets=$2
    shift 2
    # Windows remember their places in the settings: the scenario's own, never the user's.
    (cd "$assets" && exec env XDG_CONFIG_HOME="$E2E_TMP/config" "$@" "$bin" "${E2E_APP_ARGS[@]}") \
        >"$E2E_TMP/app.log" 2>&1 &
    APP_PID=$!
    local i
    for i in $(seq 100); do
        WID=$(xdotool search --onlyvisible --name '^Spikarium' 2>/dev/null | head -n1) || true
        [ -n "$WID" ] && break
        kill -0 "$APP_PID" 2>/dev/null || e2e_fail "program ended at start: $(cat "$E2E_TMP/app.log")"
        sleep 0.1
    done
    [ -n "$WID" ] || e2e_fail "no window appeared"
    sleep 0.3 # first paint
    e2e_geometry
}

# e2e_geometry: the window's place and size. Without a window manager its position is where the
# program put it, clamped to the screen.
e2e_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    WIN_X=$X WIN_Y=$Y WIN_W=$WIDTH WIN_H=$HEIGHT
}

e2e_title() { xdotool getwindowname "$WID"; }

# e2e_expect_title <text>: waits up to 5 s for the window title.
e2e_expect_title() {
    local want=$1 got i
    for i in $(seq 50); do
        got=$(e2e_title)
        [ "$got" = "$want" ] && return 0
        sleep 0.1
    done
    e2e_fail "title is '$got', expected '$want'"
}

# Client point to screen point.
e2e_screen_xy() { echo "$((WIN_X + $1)) $((WIN_Y + WIN_H - CLIENT_HEIGHT + $2))"; }

e2e_move() { xdotool mousemove $(e2e_screen_xy "$1" "$2"); }
e2e_click() {
    e2e_move "$1" "$2"
    sleep 0.05
    xdotool click 1
}

# e2e_menu <menu index from 0> <item index from 0>: opens the menu bar's first menu by mouse, walks
# to the wanted menu and item with the arrow keys (independent of the menu titles' widths) and
# triggers the item. A menu reached with the arrow keys opens with its first item highlighted.
e2e_menu() {
    local menu=$1 item=$2 i
    xdotool mousemove $((WIN_X + 12)) $((WIN_Y + (WIN_H - CLIENT_HEIGHT) / 2))
    sleep 0.05
    xdotool click 1
    sleep 0.2
    if [ "$menu" -eq 0 ]; then
        xdotool key Right Left
    else
        for ((i = 0; i < menu; i++)); do xdotool key Right; done
    fi
    sleep 0.1
    for ((i = 0; i < item; i++)); do xdotool key Down; done
    sleep 0.05
    xdotool key Return
    sleep 0.2
}

# e2e_shot <file>: a screenshot of the window.
e2e_shot() { import -display "$DISPLAY" -window "$WID" "$1"; }

# e2e_region_to_window <WxH+X+Y in client coordinates>: the same region in window coordinates.
e2e_region() {
    local w h x y
    IFS='x+' read -r w h x y <<<"$1"
    echo "${w}x${h}+${x}+$((y + WIN_H - CLIENT_HEIGHT))"
}

# e2e_count <image> <client region> <#RRGGBB>: pixels of exactly that colour in the region.
e2e_count() {
    convert "$1" -crop "$(e2e_region "$2")" +repage -format %c histogram:info:- \
        | awk -v c="$3" 'toupper($0) ~ (" " toupper(c) " ") {sub(/:.*/, ""); s += $1} END {print s + 0}'
}

# e2e_dark <image> <client region>: pixels darker than mid-grey (text and lines).
e2e_dark() {
    convert "$1" -crop "$(e2e_region "$2")" +repage -colorspace Gray -threshold 50% \
        -format %c histogram:info:- \
        | awk 'toupper($0) ~ / #000000 / {sub(/:.*/, ""); s += $1} END {print s + 0}'
}

# e2e_same <image> <image> <client region>: true when the region is identical in both.
e2e_same() {
    local r d
    r=$(e2e_region "$3")
    convert "$1" -crop "$r" +repage "$E2E_TMP/same-a.png"
    convert "$2" -crop "$r" +repage "$E2E_TMP/same-b.png"
    d=$(compare -metric AE "$E2E_TMP/same-a.png" "$E2E_TMP/same-b.png" null: 2>&1) || true
    [ "${d%% *}" = "0" ]
}

# e2e_teal_lines <image> <client region>: client x of each vertical teal line (the cross-hairs)
# in the region. A line may be smoothed over two columns; each run of neighbouring columns in
# which teal-tinted pixels (green equal to blue, red below them) fill more than half the height
# counts as one line, placed at its most saturated column.
e2e_teal_lines() {
    local w h x y
    IFS='x+' read -r w h x y <<<"$2"
    convert "$1" -crop "$(e2e_region "$2")" +repage -depth 8 txt:- \
        | awk -v half=$((h / 2)) -v x0="$x" -v width="$w" '
            /^[0-9]/ {
                split($1, p, ",")
                t = $2; gsub(/[()]/, "", t); split(t, c, ",")
                if (c[2] == c[3] && c[1] < c[2]) {
                    col = p[1] + 0; n[col]++; sat[col] += c[2] - c[1]
                }
            }
            END {
                best = -1
                for (i = 0; i <= width; i++) {
                    if (i < width && n[i] > half) {
                        if (best < 0 || sat[i] > sat[best]) best = i
                    } else if (best >= 0) {
                        print best + x0; best = -1
                    }
                }
            }'
}

e2e_assert() { # e2e_assert <description> <test expression...>
    local what=$1
    shift
    "$@" || e2e_fail "$what"
}

# e2e_require_tools: exits 77 (CTest: skipped) when the X tools are missing.
e2e_require_tools() {
    local t
    for t in Xvfb xdotool import convert compare; do
        command -v "$t" >/dev/null || { echo "$t not installed: skipped"; exit 77; }
    done
}

# e2e_rightmost <image> <client region> <#RRGGBB>: client x of the rightmost column holding that
# colour in the region, or -1.
e2e_rightmost() {
    local w h x y
    IFS='x+' read -r w h x y <<<"$2"
    convert "$1" -crop "$(e2e_region "$2")" +repage txt:- \
        | awk -v c="$3" -v x0="$x" 'BEGIN {m = -1}
            toupper($0) ~ (" " toupper(c) " ") {split($1, p, ","); if (p[1] + x0 > m) m = p[1] + x0}
            END {print m}'
}

e2e_differ() { ! e2e_same "$@"; }

# e2e_finish: the program must still be running, and must not have reported a sanitizer error or
# a Qt fatal message along the way. Prints PASS.
e2e_finish() {
    kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the program ended during the scenario: $(tail -n 20 "$E2E_TMP/app.log")"
    if grep -E "ERROR: AddressSanitizer|runtime error:|QFATAL|Segmentation" "$E2E_TMP/app.log"; then
        e2e_fail "the program reported an error (above)"
    fi
    echo "PASS"
}

# e2e_wait_for <seconds> <description> <command...>: runs the command every 0.2 s until it
# succeeds; fails the scenario with the description when it has not within the time. Checks of
# what an action shows use it, so that a slow machine only makes them take longer.
e2e_wait_for() {
    local seconds=$1 what=$2 i
    shift 2
    for ((i = 0; i < seconds * 5; i++)); do
        "$@" && return 0
        sleep 0.2
    done
    e2e_fail "$what"
}
