# The tool's move on real file systems, loop-mounted: ext4 with and without
# a journal, xfs, btrfs, a 20 MiB ext4, a read-only ext4, an overlay, and
# through FUSE NTFS (ntfs-3g), exFAT (exfat-fuse) and FAT (fusefat). The
# move's cases on each and between pairs, SIGKILL at system calls chosen
# at random (QUORVANE_FS_SEED repeats a run), and a power cut on ext4 (a
# copy of the disk image taken while mounted, then e2fsck). After each case
# the contents, the status and message, leftovers, modes, owners and ACLs
# are checked against the disk. Everything is unmounted and detached at the
# end, whatever happened.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev libssl-dev pkg-config acl attr \
    e2fsprogs xfsprogs btrfs-progs ntfs-3g exfat-fuse exfatprogs fusefat dosfstools strace \
    util-linux mount

if ! losetup -f >/dev/null 2>&1; then
    echo "NOTE: no free loop device (losetup -f): the file-system checks are skipped"
    exit 0
fi
fuse=yes
if [ ! -c /dev/fuse ]; then
    echo "NOTE: no /dev/fuse: NTFS, exFAT and FAT are skipped"
    fuse=
fi

# QUORVANE_FS_TOOL: another build of the tool to try, such as an older one.
Q=${QUORVANE_FS_TOOL:-}
if [ -z "$Q" ]; then
    cmake --preset ci >/dev/null
    cmake --build --preset ci --target quorvane_cli >/dev/null
    Q=$PWD/build/ci/cli/quorvane
fi
seed=${QUORVANE_FS_SEED:-$RANDOM}
RANDOM=$seed
echo "== SIGKILL points from seed $seed (QUORVANE_FS_SEED=$seed repeats them)"

W=$(mktemp -d /tmp/quorvane-fs.XXXXXX)
chmod 755 "$W"
mounts=()  # in the order mounted
loops=()
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    for i in "${loops[@]}"; do losetup -d "$i" 2>/dev/null || true; done
    rm -rf "$W"
}
trap cleanup EXIT

passed=0
failed=0
# fail WHAT: counts and prints one failed check.
fail() {
    failed=$((failed + 1))
    echo "FAIL: $*"
}
# check WHAT COMMAND...: counts a check that COMMAND passes.
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else fail "$what"; fi
}

# one_of VALUE CHOICE...: whether VALUE is one of the choices.
one_of() {
    local value=$1 choice
    shift
    for choice in "$@"; do [ "$value" = "$choice" ] && return 0; done
    return 1
}

# attach IMAGE: a new loop device for IMAGE, in $dev.
attach() {
    dev=$(losetup -f --show "$1")
    loops+=("$dev")
}

# Reference contents, compared byte for byte.
R=$W/ref
mkdir "$R"
printf alpha >"$R/small"
head -c $(((3 << 20) + 123)) /dev/urandom >"$R/big"
head -c $((30 << 20)) /dev/urandom >"$R/huge"
printf 'old destination, longer than the source' >"$R/old"
# 64 KiB of data, a hole, 5000 bytes at 1 MiB, a hole to 2 MiB.
head -c 65536 /dev/urandom >"$R/sparse"
truncate -s $((1 << 20)) "$R/sparse"
head -c 5000 /dev/urandom >>"$R/sparse"
truncate -s $((2 << 20)) "$R/sparse"

# The file systems: name, mount point, and what each holds.
declare -A at owners acls holes caseless
add_fs() {  # NAME MOUNTPOINT OWNERS ACLS HOLES CASELESS
    at[$1]=$2 owners[$1]=$3 acls[$1]=$4 holes[$1]=$5 caseless[$1]=$6
    chmod 777 "$2" 2>/dev/null || true
}
kernel_fs() {  # NAME SIZE-MiB MKFS... : makes, attaches and mounts
    local name=$1 size=$2
    shift 2
    truncate -s "${size}M" "$W/$name.img"
    "$@" "$W/$name.img" >/dev/null 2>&1
    attach "$W/$name.img"
    mkdir -p "$W/m/$name"
    mount "$dev" "$W/m/$name"
    mounts+=("$W/m/$name")
}
kernel_fs ext4 64 mkfs.ext4 -q -F
add_fs ext4 "$W/m/ext4" yes yes yes no
kernel_fs ext4nj 64 mkfs.ext4 -q -F -O ^has_journal
add_fs ext4nj "$W/m/ext4nj" yes yes yes no
kernel_fs xfs 320 mkfs.xfs -q -f
add_fs xfs "$W/m/xfs" yes yes yes no
kernel_fs btrfs 128 mkfs.btrfs -q -f
add_fs btrfs "$W/m/btrfs" yes yes yes no
kernel_fs small 20 mkfs.ext4 -q -F
add_fs small "$W/m/small" yes yes yes no
# The read-only ext4 holds one file, put there before it was mounted so.
kernel_fs ro 16 mkfs.ext4 -q -F
cp "$R/big" "$W/m/ro/keep"
umount "$W/m/ro"
mount -o ro "${loops[-1]}" "$W/m/ro"
add_fs ro "$W/m/ro" yes yes yes no
# The overlay's layers are on an ext4 of their own; its lower layer holds
# one file.
kernel_fs layers 64 mkfs.ext4 -q -F
mkdir -p "$W/m/layers/lower" "$W/m/layers/upper" "$W/m/layers/work" "$W/m/ovl"
cp "$R/big" "$W/m/layers/lower/low"
chmod 777 "$W/m/layers/lower"
mount -t overlay overlay \
    -o "lowerdir=$W/m/layers/lower,upperdir=$W/m/layers/upper,workdir=$W/m/layers/work" "$W/m/ovl"
mounts+=("$W/m/ovl")
add_fs ovl "$W/m/ovl" yes yes yes no
writable=(ext4 ext4nj xfs btrfs ovl)
if [ -n "$fuse" ]; then
    fuse_fs() {  # NAME MKFS... -- MOUNT...: the device comes last for mkfs, first for mount
        local name=$1
        shift
        local mkfs=()
        while [ "$1" != -- ]; do mkfs+=("$1"); shift; done
        shift
        truncate -s 64M "$W/$name.img"
        "${mkfs[@]}" "$W/$name.img" >/dev/null 2>&1
        attach "$W/$name.img"
        mkdir -p "$W/m/$name"
        "$@" "$dev" "$W/m/$name" >/dev/null 2>&1
        mounts+=("$W/m/$name")
    }
    fuse_fs ntfs mkntfs -F -Q -q -- ntfs-3g -o allow_other
    # Its holes cannot be seen through FUSE.
    add_fs ntfs "$W/m/ntfs" no no no no
    fuse_fs exfat mkfs.exfat -- mount.exfat-fuse -o allow_other
    add_fs exfat "$W/m/exfat" no no no yes
    fuse_fs fat mkfs.vfat -F 32 -- fusefat -o rw+,allow_other
    add_fs fat "$W/m/fat" no no no yes
    writable+=(ntfs exfat fat)
fi
for fs in "${writable[@]}" small ro; do
    mountpoint -q "${at[$fs]}" || { echo "could not mount $fs"; exit 1; }
done

case_id=0
d1= d2=
# new_case FS...: a fresh folder on each file system named, in $d1, $d2;
# the previous case's go, to keep room on the small file systems.
new_case() {
    [ -z "$d1" ] || rm -rf "$d1" "$d2"
    case_id=$((case_id + 1))
    d1=${at[$1]}/c$case_id
    mkdir -p "$d1"
    chmod 777 "$d1" 2>/dev/null || true
    d2=$d1
    if [ $# -gt 1 ]; then
        d2=${at[$2]}/c$case_id
        mkdir -p "$d2"
        chmod 777 "$d2" 2>/dev/null || true
    fi
}

# move SRC DEST [PREFIX...]: runs the tool's move; sets $st and $err.
move() {
    local src=$1 dest=$2
    shift 2
    set +e
    err=$("$@" "$Q" move "$src" "$dest" 2>&1 >/dev/null)
    st=$?
    set -e
}

# The checks against the disk.
same() { cmp -s "$1" "$2"; }
gone() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
strays() { ls -A "$@" 2>/dev/null | grep '^\.quorvane-' || true; }
no_strays() { [ -z "$(strays "$@")" ]; }
mode_of() { stat -c %04a "$1"; }
acl_of() { getfacl -cp "$1" 2>/dev/null | grep -v '^$'; }
# attrs_of PATH FS: every extended attribute, but the ACL in xfs's own form
# on xfs.
attrs_of() {
    getfattr --absolute-names -d -m - -e hex "$1" 2>/dev/null | sed 1d |
        if [ "$2" = xfs ]; then grep -v '^trusted\.SGI_ACL_'; else cat; fi
}
# The warning the tool gives when the copy grants more than the source:
# the modes as the disk has them.
widened_warning() {  # SRC DEST SRCMODE
    printf "quorvane: WARNING: '%s' grants more access than '%s' did: its file system keeps it as mode %s, not %s" \
        "$2" "$1" "$(mode_of "$2")" "$3"
}
# expect_moved WHAT SRC DEST REF SRCMODE: status 0, the copy whole, the
# source gone, nothing left over, and a warning exactly when the disk
# shows the copy with bits the source did not have.
expect_moved() {
    local what=$1 src=$2 dest=$3 ref=$4 srcmode=$5 copymode
    check "$what: status 0 ($err)" [ "$st" = 0 ]
    check "$what: copy whole" same "$dest" "$ref"
    check "$what: source gone" gone "$src"
    check "$what: nothing left over" no_strays "$(dirname "$src")" "$(dirname "$dest")"
    copymode=$(mode_of "$dest")
    if (((8#$copymode & ~8#$srcmode) != 0)); then
        check "$what: warns of $copymode over $srcmode ($err)" \
            one_of "${err%% (not kept either: *}" "$(widened_warning "$src" "$dest" "$srcmode")"
    else
        check "$what: no message ($err)" [ -z "$err" ]
    fi
}
# expect_unchanged WHAT SRC REF DEST DESTREF MESSAGE: the copy failed,
# nothing changed, the message given.
expect_unchanged() {
    local what=$1 src=$2 ref=$3 dest=$4 destref=$5 message=$6
    check "$what: status 1" [ "$st" = 1 ]
    check "$what: message ($err)" [ "$err" = "quorvane: cannot move '$src' to '$dest': $message" ]
    check "$what: source unchanged" same "$src" "$ref"
    if [ -n "$destref" ]; then
        check "$what: destination unchanged" same "$dest" "$destref"
    else
        check "$what: no destination" gone "$dest"
    fi
    check "$what: nothing left over" no_strays "$(dirname "$src")" "$(dirname "$dest")"
}

# put REF PATH [MODE]: a file with REF's content (and holes) at PATH.
put() {
    # A FAT driver cannot set a file's size: no holes there.
    cp --sparse=always "$1" "$2" 2>/dev/null || { rm -f "$2" && cat "$1" >"$2"; }
    chmod "${3:-600}" "$2" 2>/dev/null || true
}

# The cases of a move from file system $1 to $2 (the same one, or two).
plain_cases() {
    local a=$1 b=$2 what="$1 to $2" srcmode
    new_case "$a" "$b"
    put "$R/big" "$d1/a"
    srcmode=$(mode_of "$d1/a")
    move "$d1/a" "$d2/b"
    expect_moved "$what, new destination" "$d1/a" "$d2/b" "$R/big" "$srcmode"

    new_case "$a" "$b"
    put "$R/small" "$d1/a"
    put "$R/old" "$d2/b" 644
    srcmode=$(mode_of "$d1/a")
    move "$d1/a" "$d2/b"
    expect_moved "$what, replaced destination" "$d1/a" "$d2/b" "$R/small" "$srcmode"

    new_case "$a" "$b"
    put "$R/sparse" "$d1/a" 644
    srcmode=$(mode_of "$d1/a")
    move "$d1/a" "$d2/b"
    expect_moved "$what, sparse" "$d1/a" "$d2/b" "$R/sparse" "$srcmode"
    if [ "${holes[$a]}${holes[$b]}" = yesyes ]; then
        check "$what, sparse: holes kept" [ "$(stat -c %b "$d2/b")" -lt 1024 ]
    fi

    if [ "${acls[$a]}${acls[$b]}" = yesyes ]; then
        new_case "$a" "$b"
        put "$R/small" "$d1/a" 640
        setfattr -n user.note -v kept "$d1/a"
        setfacl -m u:nobody:r-- "$d1/a"
        local attrs
        attrs=$(attrs_of "$d1/a" "$a")
        move "$d1/a" "$d2/b"
        expect_moved "$what, attributes and ACL" "$d1/a" "$d2/b" "$R/small" 640
        check "$what, attributes and ACL: kept" [ "$(attrs_of "$d2/b" "$b")" = "$attrs" ]
    fi

    if [ "${owners[$a]}${owners[$b]}" = yesyes ]; then
        local by
        for by in root nobody; do
            new_case "$a" "$b"
            put "$R/small" "$d1/a" 6754
            chown 12345:12345 "$d1/a"
            chmod 6754 "$d1/a"
            if [ $by = root ]; then
                move "$d1/a" "$d2/b"
                expect_moved "$what, another's file by root" "$d1/a" "$d2/b" "$R/small" 6754
                check "$what, another's file by root: owner and mode kept" \
                    [ "$(stat -c '%u:%g %04a' "$d2/b")" = "12345:12345 6754" ]
            else
                move "$d1/a" "$d2/b" setpriv --reuid=65534 --regid=65534 --clear-groups
                # Neither set-ID bits nor more for the group than for others.
                expect_moved "$what, another's file by nobody" "$d1/a" "$d2/b" "$R/small" 6754
                check "$what, another's file by nobody: owner nobody, narrowed" \
                    [ "$(stat -c '%u:%g %04a' "$d2/b")" = "65534:65534 0744" ]
            fi
        done
    fi
}

# SIGKILL before the Nth call of a system call the move makes: the source
# is whole at its name or its whole copy at the destination, and the only
# leftovers are a private copy (.tmp) or a claimed source (.old) whose copy
# is in place.
kill_cases() {
    local a=$1 b=$2 count=$3 i call n tmp old srcmode
    local calls=(openat lseek copy_file_range pwrite64 fchown fchmod utimensat fsync linkat
        renameat renameat2 unlinkat newfstatat)
    for ((i = 0; i < count; i++)); do
        call=${calls[RANDOM % ${#calls[@]}]}
        n=$((RANDOM % 3 + 1))
        [ "$call" = openat ] && n=$((RANDOM % 8 + 1))  # the first few load libraries
        local what="$a to $b, SIGKILL before $call #$n"
        new_case "$a" "$b"
        put "$R/big" "$d1/a"
        put "$R/old" "$d2/b" 644
        srcmode=$(mode_of "$d1/a")
        set +e
        err=$( (strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=KILL:when=$n" \
            "$Q" move "$d1/a" "$d2/b" 2>&1 >/dev/null) 2>/dev/null)
        st=$?
        set -e
        tmp=$(strays $(printf '%s\n' "$d1" "$d2" | sort -u) | grep -c '\.tmp$' || true)
        old=$(ls -A "$d1" | grep '^\.quorvane-.*\.old$' || true)
        if [ "$st" = 0 ]; then
            expect_moved "$what (not reached)" "$d1/a" "$d2/b" "$R/big" "$srcmode"
        elif [ -n "$old" ]; then
            check "$what: claimed source whole" same "$d1/$old" "$R/big"
            check "$what: with its copy in place" same "$d2/b" "$R/big"
            check "$what: source name free" gone "$d1/a"
        else
            # Before the copy took its place, after it, or after the
            # source's removal.
            if same "$d2/b" "$R/big"; then
                gone "$d1/a" || check "$what: source whole" same "$d1/a" "$R/big"
            else
                check "$what: source whole" same "$d1/a" "$R/big"
                check "$what: old destination" same "$d2/b" "$R/old"
            fi
        fi
        check "$what: at most one private copy" [ "$tmp" -le 1 ]
        check "$what: killed ($st)" one_of "$st" 137 0
    done
}

# Two moves of the same two files in opposite directions at once. Either
# may replace the other's source before that is copied, as one after the
# other would; what is left is whole, and every leftover is one a message
# names.
crossing_case() {
    local fs=$1 i f
    for i in 1 2 3; do
        new_case "$fs"
        put "$R/big" "$d1/a"
        put "$R/small" "$d1/b"
        set +e
        "$Q" move "$d1/a" "$d1/b" 2>"$d1.err1" &
        "$Q" move "$d1/b" "$d1/a" 2>"$d1.err2"
        wait $!
        set -e
        local left=0
        for f in "$d1"/* "$d1"/.quorvane-*; do
            [ -e "$f" ] || continue
            left=$((left + 1))
            check "$fs, crossing moves $i: $(basename "$f") whole" one_whole "$f"
        done
        check "$fs, crossing moves $i: something left" [ "$left" -gt 0 ]
        for f in $(strays "$d1"); do
            check "$fs, crossing moves $i: $f named in a message" grep -q "$f" "$d1.err1" "$d1.err2"
        done
        rm -f "$d1.err1" "$d1.err2"
    done
}
one_whole() { same "$1" "$R/big" || same "$1" "$R/small"; }

# A writer appends to the source throughout the move.
writer_case() {
    local fs=$1 wpid
    new_case "$fs"
    put "$R/big" "$d1/a" 644
    (exec 3>>"$d1/a"; while :; do printf x >&3; done) 2>/dev/null &
    wpid=$!
    sleep 0.05
    move "$d1/a" "$d1/b"
    kill "$wpid"
    wait "$wpid" 2>/dev/null || true
    if [ "$st" = 0 ]; then
        # The copy is what the source held at some moment: big, then xs.
        check "$fs, appending writer: copy a prefix" \
            cmp -s -n "$(stat -c %s "$d1/b")" "$d1/b" <(cat "$R/big"; yes x | tr -d '\n' | head -c $((1 << 26)))
        check "$fs, appending writer: source gone" gone "$d1/a"
    else
        check "$fs, appending writer: message ($err)" \
            [ "$err" = "quorvane: cannot move '$d1/a' to '$d1/b': the source changed while it was being copied" ]
        check "$fs, appending writer: no copy" gone "$d1/b"
    fi
    check "$fs, appending writer: nothing left over" no_strays "$d1"
}

# The folder of the destination gives nobody rwx by its default ACL.
default_acl_case() {
    local fs=$1
    new_case "$fs"
    mkdir "$d1/out"
    setfacl -d -m u:nobody:rwx "$d1/out"
    put "$R/small" "$d1/a" 660
    move "$d1/a" "$d1/out/b"
    expect_moved "$fs, default ACL of the folder" "$d1/a" "$d1/out/b" "$R/small" 660
    check "$fs, default ACL of the folder: no ACL, 0660" \
        [ "$(acl_of "$d1/out/b" | tr '\n' ' ')" = "user::rw- group::rw- other::--- " ]
    check "$fs, default ACL of the folder: nobody cannot read" nobody_cannot_read "$d1/out/b"
}
nobody_cannot_read() { ! setpriv --reuid=65534 --regid=65534 --clear-groups cat "$1" >/dev/null 2>&1; }

# Under a file-size limit the copy fails with EFBIG, ending nothing.
size_limit_case() {
    local a=$1 b=$2
    new_case "$a" "$b"
    put "$R/big" "$d1/a"
    move "$d1/a" "$d2/b" bash -c 'ulimit -f 1000; exec "$@"' limit
    expect_unchanged "$a to $b, file-size limit" "$d1/a" "$R/big" "$d2/b" "" "File too large"
}

# Report.doc to report.doc: on a case-insensitive file system one file,
# refused; elsewhere a move.
case_only_case() {
    local fs=$1
    new_case "$fs"
    put "$R/small" "$d1/Report.doc"
    move "$d1/Report.doc" "$d1/report.doc"
    if [ "${caseless[$fs]}" = yes ]; then
        check "$fs, case-only move: refused ($err)" \
            [ "$st:$err" = "1:quorvane: cannot move '$d1/Report.doc' to '$d1/report.doc': they are the same file" ]
        check "$fs, case-only move: under its old spelling" [ "$(ls -A "$d1")" = Report.doc ]
        check "$fs, case-only move: whole" same "$d1/Report.doc" "$R/small"
    else
        expect_moved "$fs, case-only move" "$d1/Report.doc" "$d1/report.doc" "$R/small" \
            "$(mode_of "$d1/report.doc")"
    fi
}

# A full and a read-only destination, and a read-only source.
limits_cases() {
    new_case ext4 small
    put "$R/huge" "$d1/a"
    move "$d1/a" "$d2/b"
    expect_unchanged "ext4 to small, full" "$d1/a" "$R/huge" "$d2/b" "" "No space left on device"
    put "$R/old" "$d2/b" 644
    move "$d1/a" "$d2/b"
    expect_unchanged "ext4 to small, full, replaced destination" "$d1/a" "$R/huge" "$d2/b" \
        "$R/old" "No space left on device"
    rm -f "$d1/a"

    new_case ext4
    put "$R/small" "$d1/a"
    move "$d1/a" "${at[ro]}/b"
    expect_unchanged "ext4 to read-only" "$d1/a" "$R/small" "${at[ro]}/b" "" "Read-only file system"

    move "${at[ro]}/keep" "$d1/keep"
    check "read-only to ext4: status 1" [ "$st" = 1 ]
    check "read-only to ext4: message ($err)" [ "$err" = "quorvane: copied '${at[ro]}/keep' to '$d1/keep' but could not remove '${at[ro]}/keep': Read-only file system" ]
    check "read-only to ext4: both whole" same "${at[ro]}/keep" "$R/big"
    check "read-only to ext4: the copy whole" same "$d1/keep" "$R/big"
    check "read-only to ext4: nothing left over" no_strays "${at[ro]}" "$d1"
}

# A file of the overlay's lower layer.
overlay_lower_case() {
    move "${at[ovl]}/low" "${at[ovl]}/from-lower"
    expect_moved "overlay, from the lower layer" "${at[ovl]}/low" "${at[ovl]}/from-lower" "$R/big" \
        "$(mode_of "${at[ovl]}/from-lower")"
    check "overlay, from the lower layer: lower layer untouched" same "$W/m/layers/lower/low" "$R/big"
}

# The power cut: after the move and a flush of the source's folder (as the
# next move in that folder would make), the disk image is copied as it
# stands, repaired and mounted: the content is whole at the source or at
# the destination, and nowhere else. Each on a new ext4 (OPTIONS for
# mkfs.ext4), its folders at the top, where ext4 spreads them apart. With
# kept, nobody moves the file out of a folder it may not change: the copy
# alone must be on disk, whole, beside the source.
power_cut_case() {
    local name=$1 options=$2 run=$3 dest=$4 kept=${5:-} img=$W/cut-fs.img cut=$W/cut.img found fsck
    truncate -s 64M "$img"
    mkfs.ext4 -q -F $options "$img"
    attach "$img"
    mkdir -p "$W/m/fresh" "$W/m/cut"
    mount "$dev" "$W/m/fresh"
    mounts+=("$W/m/fresh")
    mkdir "$W/m/fresh/s" "$W/m/fresh/d"
    chmod 777 "$W/m/fresh/d"
    put "$R/big" "$W/m/fresh/s/a" 644
    sync
    if [ -n "$kept" ]; then
        move "$W/m/fresh/s/a" "$W/m/fresh/$dest" setpriv --reuid=65534 --regid=65534 --clear-groups
        check "$name, power cut $run: source kept ($err)" [ "$st:$err" = "1:quorvane: copied '$W/m/fresh/s/a' to '$W/m/fresh/$dest' but could not remove '$W/m/fresh/s/a': Permission denied" ]
    else
        move "$W/m/fresh/s/a" "$W/m/fresh/$dest"
        check "$name, power cut $run: moved ($err)" [ "$st" = 0 ]
        sync "$W/m/fresh/s"
    fi
    cp --sparse=always "$img" "$cut"
    set +e
    e2fsck -fy "$cut" >/dev/null 2>&1
    fsck=$?
    set -e
    check "$name, power cut $run: e2fsck repaired it ($fsck)" [ "$fsck" -lt 4 ]
    attach "$cut"
    mount -o ro "$dev" "$W/m/cut"
    mounts+=("$W/m/cut")
    found=$(find "$W/m/cut" -type f -size "$(stat -c %s "$R/big")c" -exec cmp -s {} "$R/big" \; \
        -print | sed "s|^$W/m/cut/||" | sort | tr '\n' ' ')
    if [ -n "$kept" ]; then
        check "$name, power cut $run: whole at both names only ($found)" one_of "$found" "$dest s/a "
    else
        check "$name, power cut $run: whole at the source or the destination only ($found)" \
            one_of "$found" "$dest " "s/a " "$dest s/a "
    fi
    umount "$W/m/cut" "$W/m/fresh"
    unset 'mounts[-1]' 'mounts[-1]'
    losetup -d "${loops[-1]}" "${loops[-2]}"
    unset 'loops[-1]' 'loops[-1]'
    rm -f "$img" "$cut"
}

start=$SECONDS
for fs in "${writable[@]}"; do
    plain_cases "$fs" "$fs"
    kill_cases "$fs" "$fs" 24
    crossing_case "$fs"
    writer_case "$fs"
    size_limit_case "$fs" "$fs"
    case_only_case "$fs"
    [ "${acls[$fs]}" = yes ] && default_acl_case "$fs"
    echo "== $fs: $passed passed, $failed failed so far ($((SECONDS - start)) s)"
done
# Each file system to the next and to the one before.
n=${#writable[@]}
for ((i = 0; i < n; i++)); do
    a=${writable[i]}
    for b in "${writable[(i + 1) % n]}" "${writable[(i + n - 1) % n]}"; do
        plain_cases "$a" "$b"
        kill_cases "$a" "$b" 4
    done
done
size_limit_case ext4 "${writable[-1]}"
echo "== between pairs: $passed passed, $failed failed so far ($((SECONDS - start)) s)"
limits_cases
overlay_lower_case
for run in 1 2 3 4 5; do
    # Into the other folder, or beside the source.
    dest=d/b
    [ $((run % 2)) = 0 ] && dest=s/b
    power_cut_case "ext4 without a journal" "-O ^has_journal" "$run" "$dest"
    power_cut_case ext4 "" "$run" "$dest"
    power_cut_case "ext4 without a journal" "-O ^has_journal" "$run, source kept" d/b kept
done
echo "== file systems: $passed passed, $failed failed ($((SECONDS - start)) s)"
[ "$failed" = 0 ]
