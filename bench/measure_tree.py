#!/usr/bin/env python3
"""Runs one command and measures it with every process it starts.

Prints one line: wall_s user_s sys_s hwm_sum_kib pss_peak_kib
  user/sys   CPU time of the command and of every descendant it waited for
             (rusage of the reaped child, which carries its reaped children).
  hwm_sum    sum over all processes seen of each one's peak resident size
             (VmHWM, sampled; pages shared between processes count in each).
  pss_peak   peak of the summed proportional set size of the whole tree at
             one moment (shared pages split between their users).
With --per-process first, also prints to stderr each program's peak PSS in
KiB (processes of one name summed at each moment), one "name kib" a line.
"""
import os
import sys
import threading
import time

INTERVAL = 0.02


def children_map():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces: fields follow the last ')'.
        ppid = int(stat[stat.rfind(b")") + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(name))
    return kids


def tree(root):
    kids = children_map()
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(kids.get(pid, []))
    return found


def read_kib(path, key):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def program_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def main():
    per_process = len(sys.argv) > 1 and sys.argv[1] == "--per-process"
    if per_process:
        del sys.argv[1]
    if len(sys.argv) < 2:
        sys.exit("usage: measure_tree.py [--per-process] COMMAND [ARG...]")
    by_name = {}
    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)
    hwm = {}
    pss_peak = 0
    stop = threading.Event()

    # Samples the tree's memory until the command has ended; the end itself
    # is taken from a blocking wait, so the wall time is not rounded up to
    # the sampling interval (a short job lasts only a few of them).
    def sample():
        nonlocal pss_peak
        while not stop.is_set():
            pss_total = 0
            now_by_name = {}
            for p in tree(pid):
                h = read_kib(f"/proc/{p}/status", "VmHWM:")
                if h is not None:
                    hwm[p] = max(hwm.get(p, 0), h)
                pss = read_kib(f"/proc/{p}/smaps_rollup", "Pss:")
                if pss is not None:
                    pss_total += pss
                    name = program_name(p)
                    now_by_name[name] = now_by_name.get(name, 0) + pss
            pss_peak = max(pss_peak, pss_total)
            for name, pss in now_by_name.items():
                by_name[name] = max(by_name.get(name, 0), pss)
            stop.wait(INTERVAL)

    sampler = threading.Thread(target=sample)
    sampler.start()
    _, status, rusage = os.wait4(pid, 0)
    wall = time.monotonic() - started
    stop.set()
    sampler.join()
    print(f"{wall:.3f} {rusage.ru_utime:.3f} {rusage.ru_stime:.3f} {sum(hwm.values())} {pss_peak}")
    if per_process:
        for name, pss in sorted(by_name.items(), key=lambda item: -item[1]):
            print(f"{name} {pss}", file=sys.stderr)
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 1)


if __name__ == "__main__":
    main()
