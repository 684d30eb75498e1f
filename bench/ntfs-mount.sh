# Sourced by the scripts that build benchmark volumes through an ntfs-3g
# mount: $work, a scratch folder removed on exit, and $mnt in it, unmounted
# on exit; unmount_volume lets go of $mnt once ntfs-3g has written it all.
work=$(mktemp -d)
mnt="$work/mnt"
mkdir "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT

unmount_volume() {
  for _ in $(seq 1 120); do umount "$mnt" 2>/dev/null && break; sleep 0.5; done
}
