# Sourced by the benchmarks that start the Windows program under Wine and
# wait for its main window (xdotool on their display).

# A shown window of the program's caption wider than the 400-pixel splash.
main_window_shown() {
  local id width
  for id in $(xdotool search --onlyvisible --name '^Velmaris Data Recovery$' 2>/dev/null); do
    width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')
    [ -n "$width" ] && [ "$width" -gt 400 ] && return 0
  done
  return 1
}
