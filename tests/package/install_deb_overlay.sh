#!/usr/bin/env bash
# The package installed for real with dpkg, its maintainer scripts run, and
# removed and purged again, without touching this system: everything happens
# in a private mount and network namespace, in a chroot onto an overlay of /
# whose changes live in a tmpfs that goes with the namespace.
#   after installing: the user lumeno (system user, in dialout, home
#   /var/lib/lumeno, no shell), the unit enabled, the conffiles registered;
#   lumenod started by hand as lumeno with the installed files (there is no
#   systemd here) answers its health check on 127.0.0.1:8470 and stops with
#   exit status 0 on SIGTERM;
#   an edited conffile survives a reinstallation;
#   remove keeps the conffiles and masks the unit; purge removes them, the
#   unit's state and lumenod's journals.
# Usage: install_deb_overlay.sh DEB. Needs root, unshare and overlayfs;
# exits 77 (skipped) without them.
set -uo pipefail
deb="$(realpath "$1")"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed for real (skipped)"
    exit 77
fi
if [ "${LUMENO_IN_NAMESPACE:-}" != 1 ]; then
    if ! unshare --mount --net true 2>/dev/null; then
        echo "no private namespaces here: the package is not installed for real (skipped)"
        exit 77
    fi
    LUMENO_IN_NAMESPACE=1 exec unshare --mount --net --fork "$0" "$deb"
fi

# In the namespaces from here on.
mount --make-rprivate /
base="$(mktemp -d)"
trap 'umount -R "$base" 2>/dev/null || umount -l "$base" 2>/dev/null; rmdir "$base"' EXIT
mount -t tmpfs tmpfs "$base" || exit 77
mkdir -p "$base/upper" "$base/work" "$base/root"
if ! mount -t overlay overlay -o "lowerdir=/,upperdir=$base/upper,workdir=$base/work" "$base/root" 2>/dev/null; then
    echo "no overlay of / possible here: the package is not installed for real (skipped)"
    exit 77
fi
root="$base/root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
for d in run tmp; do mount -t tmpfs tmpfs "$root/$d"; done
ip link set lo up
cp "$deb" "$root/tmp/lumeno.deb"

cat >"$root/tmp/checks.sh" <<'CHECKS'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
service_pid=""
cleanup() { [ -n "$service_pid" ] && kill -KILL "$service_pid" 2>/dev/null; }
trap cleanup EXIT

dpkg -i /tmp/lumeno.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg -i"; exit 1; }
entry="$(getent passwd lumeno)"
[ -n "$entry" ] || { fail "postinst made no user lumeno"; exit 1; }
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
[ "$uid" -lt 1000 ] || fail "lumeno is no system user (uid $uid)"
[ "$home" = /var/lib/lumeno ] || fail "lumeno's home is $home"
[ "$shell" = /usr/sbin/nologin ] || fail "lumeno's shell is $shell"
[ "$(id -gn lumeno)" = lumeno ] || fail "lumeno's group is $(id -gn lumeno)"
id -nG lumeno | grep -qw dialout || fail "lumeno is not in dialout: $(id -nG lumeno)"
[ "$(readlink /etc/systemd/system/multi-user.target.wants/lumenod.service)" = /lib/systemd/system/lumenod.service ] ||
    fail "postinst did not enable lumenod.service"
conffiles="$(dpkg-query -W -f='${Conffiles}' lumeno | awk '{print $1}' | sort | tr '\n' ' ')"
[ "$conffiles" = "/etc/lumeno/fleet.ini /etc/lumeno/lumenod.ini " ] || fail "conffiles: $conffiles"

# As systemd would start it: user lumeno with its groups, the state folder
# made for it (StateDirectory=), the installed files as they are.
install -d -o lumeno -g lumeno -m 0750 /var/lib/lumeno
setpriv --reuid=lumeno --regid=lumeno --init-groups /usr/bin/lumenod --config /etc/lumeno/lumenod.ini \
    2>/tmp/lumenod.log &
service_pid=$!
status=000
for _ in $(seq 1 200); do
    status="$(curl -s -o /tmp/health -w '%{http_code}' http://127.0.0.1:8470/api/v1/health)"
    [ "$status" = 200 ] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.05
done
[ "$status" = 200 ] || fail "lumenod as lumeno: GET /api/v1/health gave $status: $(cat /tmp/lumenod.log)"
[ "$(curl -s http://127.0.0.1:8470/api/v1/signs)" = '{"signs":[]}' ] || fail "the installed fleet is not empty"
kill -TERM "$service_pid"
wait "$service_pid"
status=$?
service_pid=""
[ "$status" -eq 0 ] || fail "lumenod ended with $status on SIGTERM: $(cat /tmp/lumenod.log)"

echo "# edited" >>/etc/lumeno/fleet.ini
dpkg -i /tmp/lumeno.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg -i again"; }
[ "$(tail -n 1 /etc/lumeno/fleet.ini)" = "# edited" ] || fail "a reinstallation lost the edited fleet.ini"

dpkg -r lumeno >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg -r"; }
[ -f /etc/lumeno/lumenod.ini ] || fail "remove took the conffiles"
[ -x /usr/bin/lumenod ] && fail "remove left /usr/bin/lumenod"
[ "$(readlink /etc/systemd/system/lumenod.service)" = /dev/null ] || fail "remove did not mask the unit"
echo '{}' >/var/lib/lumeno/lobby.message.json
dpkg -P lumeno >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg -P"; }
[ -e /etc/lumeno ] && fail "purge left /etc/lumeno: $(ls /etc/lumeno)"
[ -e /etc/systemd/system/lumenod.service ] && fail "purge left the unit masked"
[ -e /etc/systemd/system/multi-user.target.wants/lumenod.service ] && fail "purge left the unit enabled"
[ -e /var/lib/lumeno ] && fail "purge left /var/lib/lumeno: $(ls -A /var/lib/lumeno)"
exit $((failures > 0))
CHECKS
chroot "$root" /bin/bash /tmp/checks.sh
status=$?
[ $status -eq 0 ] && echo "installed, ran as lumeno, removed and purged for real (in an overlay)"
exit $status
