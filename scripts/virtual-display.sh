# Sourced by run.sh and test-session.sh.
# start_virtual_display FOLDER: starts Xvfb on a free display number, exports DISPLAY and sets
# xvfb_pid (for the caller's clean-up). Returns 1 when it does not come up; its output is in
# FOLDER/xvfb.log.
start_virtual_display() {
  local folder=$1 number=""
  exec 3<> "$folder/displayfd"
  # -noreset: by default the server resets when its last client leaves, and a client that
  # connects meanwhile (the next test of a suite, say) is turned away.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$folder/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    number=$(head -n1 "$folder/displayfd" 2>/dev/null)
    [ -n "$number" ] && break
    sleep 0.1
  done
  exec 3>&-
  [ -n "$number" ] || return 1
  export DISPLAY=":$number"
}
