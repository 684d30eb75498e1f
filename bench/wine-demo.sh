# Sourced by the benchmarks that start the Windows program under Wine on the
# demo disks and wait for its main window (bench/startup, bench/idle).

# For run.sh: the demo disks (tests/ui/make-demo-disks.sh, under
# build/bench-data/startup on first use), the programs (this tree's and, with
# a REVISION, an older commit's: bench/windows-programs.sh) and their names,
# and a Wine prefix of their own; sets demo_images, programs, names, prefix.
demo_programs() {  # ROOT [REVISION]
  local root=$1 before=${2:-} data="$1/build/bench-data/startup" built
  [ -f "$data/mbr.img" ] || "$root/tests/ui/make-demo-disks.sh" "$data" >/dev/null
  demo_images="$data/mbr.img;$data/gpt.img"
  built=$("$root/bench/windows-programs.sh" VelmarisRecovery "$before")
  mapfile -t programs <<<"$built"
  names=(this)
  [ -z "$before" ] || names+=("$(git -C "$root" rev-parse --short "$before^{commit}")")
  prefix="$root/build/bench-win64/wineprefix-startup"
  "$root/tools/wine-run" "$prefix" cmd /c exit >/dev/null 2>&1
}

# For measure.sh: Wine runs in PREFIX, on the disk images listed as
# "IMAGE;IMAGE"; sets `images` to their Unix paths.
use_wine_disks() {  # PREFIX "IMAGE;IMAGE"
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" WINEARCH=win64
  local disks="" image
  IFS=';' read -r -a images <<<"$2"
  for image in "${images[@]}"; do disks="$disks${disks:+;}Z:$(tr '/' '\\' <<<"$image")"; done
  export VELMARIS_DISK_IMAGES="$disks"
}

# No Wine server left running in the prefix, as after a log-in.
cold() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }

# A shown window of the program's caption wider than the 400-pixel splash.
main_window_shown() {
  local id width
  for id in $(xdotool search --onlyvisible --name '^Velmaris Data Recovery$' 2>/dev/null); do
    width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')
    [ -n "$width" ] && [ "$width" -gt 400 ] && return 0
  done
  return 1
}
