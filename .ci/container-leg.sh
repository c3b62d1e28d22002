#!/usr/bin/env bash
# CI leg: the container image and the Kubernetes recipe, run by podman. The
# image is built from Debian's packages and the project's .deb
# (scripts/build-image.sh); `tarvel check` passes in it, as an unprivileged
# user on a read-only root with no network and a tmpfs for /tmp, and fails
# on a /tmp too small. Then two shards of 40 documents run as Pods through
# `podman kube play`, a Pod per index as an indexed Job makes them
# (JOB_COMPLETION_INDEX, runAsUser, readOnlyRootFilesystem, an emptyDir for
# /tmp); one is killed in its middle and run again, and `tarvel report` must
# find every document converted once. The image is left as an OCI archive
# in the build folder. Prints the time of each step.
#
# podman needs a private configuration here, outside /etc: the machine
# refuses the open-file limit podman asks for by default, and crun refuses
# its hybrid cgroups, so runc runs the containers. Images and containers
# live in the build folder.
# Usage: .ci/container-leg.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
src=$PWD
build=$(realpath -m "${1:-build-container}")
leg_start=$SECONDS
step() { echo "== container leg: $1 (at $((SECONDS - leg_start)) s)"; }
fail() { echo "container leg: FAILED: $*" >&2; exit 1; }

step "tools"
missing=()
for p in mmdebstrap podman runc catatonit dpkg-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$build/containers"
cat >"$build/containers/containers.conf" <<'EOF'
[containers]
default_ulimits = []
[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
EOF
cat >"$build/containers/storage.conf" <<EOF
[storage]
driver = "vfs"
graphroot = "$build/containers/storage"
runroot = "$build/containers/run"
EOF
export CONTAINERS_CONF=$build/containers/containers.conf
export CONTAINERS_STORAGE_CONF=$build/containers/storage.conf
if ! podman info >/dev/null 2>"$build/podman-info.log"; then
    fail "podman cannot run on this machine: $(grep -m1 . "$build/podman-info.log")"
fi

work=$(mktemp -d /tmp/tarvel-container-leg.XXXXXX)
cleanup() {
    local status=$?
    podman pod rm -f -t 0 -a >/dev/null 2>&1 || true
    podman rm -f -t 0 -a >/dev/null 2>&1 || true
    podman volume rm -f -a >/dev/null 2>&1 || true
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM

step "the Debian package"
deb=$(ls -t build-package/tarvel_*_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
    # As the package leg builds it.
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
        cmake -S . -B "$build/package" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTARVEL_WERROR=ON \
        -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
    cmake --build "$build/package" -j"$(nproc)" >/dev/null
    rm -f "$build/package"/tarvel_*.deb
    (cd "$build/package" && cpack -G DEB >/dev/null)
    deb=$(ls "$build/package"/tarvel_*_*.deb)
fi
echo "package: $deb"
version=$(dpkg-deb -f "$deb" Version)
image=localhost/tarvel:$version

step "the image: mmdebstrap, apt-get install of the package, podman import"
bash scripts/build-image.sh "$deb" "$build" "$image" >"$build/image.log" 2>&1 ||
    { tail -n 30 "$build/image.log"; fail "the image was not built"; }
tail -n 1 "$build/image.log"
podman image inspect --format 'image size: {{.Size}} bytes' "$image"

# How the pods run it, without the pod.
run_confined() {
    podman run --rm --read-only --network=none --user 10001:10001 --security-opt unmask=/proc/* "$@"
}

step "tarvel check in the image"
run_confined --tmpfs /tmp:rw,size=256m,mode=1777 "$image" check || fail "tarvel check failed in the image"
status=0
run_confined --tmpfs /tmp:rw,size=1m,mode=1777 "$image" check 2>"$work/small.log" || status=$?
[ "$status" -eq 1 ] || fail "tarvel check on a 1 MB /tmp ended with $status, not 1"
grep -q '^tarvel: 检查失败：临时文件夹空间不足' "$work/small.log" || fail "the small /tmp was not named: $(cat "$work/small.log")"
status=0
podman run --rm --read-only --network=none --user 10001:10001 --tmpfs /tmp:rw,size=256m,mode=1777 "$image" check \
    2>"$work/masked.log" || status=$?
[ "$status" -eq 1 ] && grep -q '无法在隔离环境中启动 LibreOffice 引擎' "$work/masked.log" ||
    fail "tarvel check with a masked /proc did not fail closed: $(cat "$work/masked.log")"

# The start of a Pod named $1 whose one container runs the image as the
# Job's pods do, up to its command.
pod_start() {
    cat <<EOF
apiVersion: v1
kind: Pod
metadata:
  name: $1
spec:
  restartPolicy: Never
  securityContext:
    runAsUser: 10001
    runAsGroup: 10001
  containers:
    - name: tarvel
      image: $image
EOF
}

step "tarvel check as the probe of a Pod"
# kube play makes the liveness probe the container's health check; with no
# systemd here to run it on a timer, it is run once by hand.
{ pod_start tarvel-probe; cat <<EOF
      command: ["/bin/sleep", "600"]
      securityContext:
        readOnlyRootFilesystem: true
      livenessProbe:
        exec:
          command: ["tarvel", "check", "--no-sandbox"]
        periodSeconds: 600
        timeoutSeconds: 60
      volumeMounts:
        - name: tmp-probe
          mountPath: /tmp
  volumes:
    - name: tmp-probe
      emptyDir: {}
EOF
} >"$work/probe.yaml"
podman kube play --network none "$work/probe.yaml" >/dev/null 2>"$work/probe.log" ||
    fail "the probe's Pod did not start: $(cat "$work/probe.log")"
podman healthcheck run tarvel-probe-tarvel 2>>"$work/probe.log" || fail "the probe failed: $(cat "$work/probe.log")"
podman inspect --format '{{range .State.Health.Log}}{{.Output}}{{end}}' tarvel-probe-tarvel | grep -q '^检查通过' ||
    fail "the probe did not run tarvel check"
podman pod rm -f -t 0 tarvel-probe >/dev/null 2>&1

step "documents"
# Eight documents made by the image itself, each copied to five names
# (blanks and Chinese names included).
mkdir -p "$work/archive/made" "$work/archive/docs" "$work/archive/reports"
for i in $(seq 1 8); do
    printf '第 %d 份文档\nDocument %d of the container leg.\n' "$i" "$i" >"$work/archive/made/d$i.txt"
done
chmod -R a+rwX "$work/archive"
run_confined --tmpfs /tmp:rw,size=256m,mode=1777 -v "$work/archive:/archive" --entrypoint /bin/sh "$image" \
    -c 'tarvel convert --to docx --engines 1 /archive/made/d*.txt' >/dev/null || fail "the documents were not made"
n=0
for i in $(seq 1 8); do
    for place in "" "子 目录/" "a/b/" "c/" "季度 报告/"; do
        n=$((n + 1))
        mkdir -p "$work/archive/docs/$place"
        cp "$work/archive/made/d$i.docx" "$work/archive/docs/${place}文档 $n.docx"
    done
done
chmod -R a+rwX "$work/archive"

# The Pod an indexed Job makes for index $1: the same container as
# packaging/kubernetes-job.yaml, with the archive a host folder instead of
# a claim. podman 4.3's kube play does not act on procMount: Unmasked, and
# bubblewrap cannot mount a /proc of its own under podman's masked one, so
# these Pods run their engines with --no-sandbox, confined by the container
# alone (read-only root, no network, an unprivileged user); the sandbox
# in the image was checked above, with /proc unmasked.
pod_manifest() {
    pod_start "tarvel-convert-$1"
    cat <<EOF
      command: ["/bin/sh", "-c"]
      args:
        - >-
          exec tarvel convert --to txt --from docx --engines 1 --skip-done --no-sandbox
          --shard "\$JOB_COMPLETION_INDEX/2"
          --report "/archive/reports/shard-\$JOB_COMPLETION_INDEX.jsonl"
          /archive/docs
      env:
        - name: JOB_COMPLETION_INDEX
          value: "$1"
      securityContext:
        readOnlyRootFilesystem: true
        procMount: Unmasked
      volumeMounts:
        - name: archive
          mountPath: /archive
        - name: tmp-$1
          mountPath: /tmp
  volumes:
    - name: archive
      hostPath:
        path: $work/archive
        type: Directory
    # kube play makes an emptyDir a volume of this name: one per Pod.
    - name: tmp-$1
      emptyDir: {}
EOF
}
records() { if [ -e "$1" ]; then grep -c . "$1"; else echo 0; fi; }
wait_for() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
    return 1
}
converting() { [ "$(records "$work/archive/reports/shard-1.jsonl")" -ge 5 ]; }
exit_of() { podman wait "tarvel-convert-$1-tarvel"; }

step "two shards as Pods, one killed in its middle"
for k in 0 1; do
    pod_manifest "$k" >"$work/pod-$k.yaml"
    podman kube play --network none "$work/pod-$k.yaml" >/dev/null
done
# A shard takes about a second: the program is killed from here, through
# its PID on this machine, as soon as it has recorded five documents of its twenty, since
# podman kill would come too late.
pid=$(podman inspect --format '{{.State.Pid}}' tarvel-convert-1-tarvel)
[ "$pid" -gt 0 ] || fail "shard 1 was not running when its records were awaited"
for _ in $(seq 6000); do converting && break; sleep 0.01; done
converting || fail "shard 1 did not start converting"
# As a lost node: no signal the program could answer.
kill -KILL "$pid"
before=$(records "$work/archive/reports/shard-1.jsonl")
[ "$(exit_of 0)" -eq 0 ] || { podman logs tarvel-convert-0-tarvel; fail "shard 0 failed"; }
[ "$(exit_of 1)" -ne 0 ] || fail "the killed shard ended well"
[ "$(find "$work/archive/docs" -name '*.txt' | wc -l)" -lt 40 ] || fail "the killed shard finished anyway"

step "the killed shard again"
again_start=$SECONDS
podman kube play --replace --network none "$work/pod-1.yaml" >/dev/null
[ "$(exit_of 1)" -eq 0 ] || { podman logs tarvel-convert-1-tarvel; fail "shard 1 run again failed"; }
echo "shard 1 run again in $((SECONDS - again_start)) s"

step "reports"
[ "$(find "$work/archive/docs" -name '*.txt' | wc -l)" -eq 40 ] || fail "not 40 texts"
[ -z "$(find "$work/archive/docs" -name '*_new*')" ] || fail "a _new output: $(find "$work/archive/docs" -name '*_new*')"
summary=$(run_confined -v "$work/archive:/archive:ro" --entrypoint /bin/sh "$image" \
    -c 'tarvel report /archive/reports/shard-*.jsonl') || fail "the reports do not say all converted: $summary"
echo "$summary"
grep -qE '^total +40$' <<<"$summary" || fail "the reports do not add up to the folder"
twice=$(cat "$work"/archive/reports/shard-*.jsonl | grep '"outcome":"converted"' |
    sed -E 's/^\{"path":("([^"\\]|\\.)*").*/\1/' | sort | uniq -d)
[ -z "$twice" ] || fail "converted twice: $twice"
again=$(tail -n +$((before + 1)) "$work/archive/reports/shard-1.jsonl")
again_done=$(grep -c '"reason":"done"' <<<"$again" || true)
echo "shard 1: $before records before the kill; run again: $again_done skipped as done"
[ "$again_done" -ge "$before" ] || fail "the shard run again converted documents done before the kill"

step "podman save"
rm -f "$build/tarvel-image.tar"
podman save --format oci-archive -o "$build/tarvel-image.tar" "$image"
echo "OCI archive: $build/tarvel-image.tar ($(du -m "$build/tarvel-image.tar" | cut -f1) MB)"

step "passed in $((SECONDS - leg_start)) s"
