#!/usr/bin/env python3
"""The intervals between the frames streaming mode sends, as its parent receives them.

    bench/pacing-intervals.py AGENT [--fps 60] [--seconds 10] [--warmup 2] [--paint-fps 120]
                                    [--painter PATH] [--size 1280x720]

Starts a private Xvfb, keeps its screen changing with moving_pattern (faster than the rate
asked, so a new picture is always there and what the agent sends shows its pacing), runs AGENT in
streaming mode at --fps and takes the arrival time of every EncodedFrame on its pipe. Prints the
count, the mean rate and the median, p1, p99 and largest interval in milliseconds, and how many
intervals were shorter than the frame interval less 2 ms. The first --warmup seconds are left
out. The painter is bench/moving_pattern, built with -DMEDIA_AGENT_BENCH=ON or by hand.
"""
import argparse
import os
import struct
import subprocess
import sys
import time

MAGIC = b"KVRA"
CONFIGURE, START, ENCODED_FRAME, STOP = 2, 3, 6, 9


def message(kind, payload=b""):
    return MAGIC + struct.pack("<HHIQ", 1, kind, len(payload), 0) + payload


def read_exact(stream, count):
    data = b""
    while len(data) < count:
        chunk = stream.read(count - len(data))
        if not chunk:
            raise EOFError("the agent's output ended")
        data += chunk
    return data


def free_display():
    for number in range(140, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    raise RuntimeError("no free display number")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(fraction * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("agent")
    parser.add_argument("--fps", type=int, default=60)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--warmup", type=float, default=2)
    parser.add_argument("--paint-fps", type=int, default=120)
    parser.add_argument("--painter", default=os.path.join(os.path.dirname(__file__), "..", "build", "moving_pattern"))
    parser.add_argument("--size", default="1280x720")
    args = parser.parse_args()

    display = free_display()
    server = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", f"{args.size}x24", "-nolisten", "tcp"],
                              stderr=subprocess.DEVNULL)
    environment = dict(os.environ, DISPLAY=f":{display}")
    painter = agent = None
    try:
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                break
            time.sleep(0.05)
        painter = subprocess.Popen([args.painter, "--fps", str(args.paint_fps)], env=environment,
                                   stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        agent = subprocess.Popen([args.agent], env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, bufsize=0)
        width = int(args.size.split("x")[0])
        # Monitor, fps, maximum width, kbit/s, key-frame interval, flags.
        configuration = struct.pack("<6I", 1, args.fps, width, 4000, 1000, 0)
        agent.stdin.write(message(CONFIGURE, configuration) + message(START))
        arrivals = []
        start = time.monotonic()
        end = start + args.warmup + args.seconds
        while time.monotonic() < end:
            header = read_exact(agent.stdout, 20)
            _, kind, length, _ = struct.unpack("<HHIQ", header[4:])
            read_exact(agent.stdout, length)
            now = time.monotonic()
            if kind == ENCODED_FRAME and now - start >= args.warmup:
                arrivals.append(now)
        agent.stdin.write(message(STOP))
        agent.stdin.close()
        agent.wait(timeout=10)
    finally:
        for process in (agent, painter, server):
            if process and process.poll() is None:
                process.terminate()
                process.wait(timeout=10)

    intervals = [1000 * (b - a) for a, b in zip(arrivals, arrivals[1:])]
    if not intervals:
        sys.exit("no frames")
    short = 1000 / args.fps - 2
    print(f"frames={len(arrivals)} rate={len(intervals) / (arrivals[-1] - arrivals[0]):.2f}/s "
          f"median={percentile(intervals, 0.5):.2f} p1={percentile(intervals, 0.01):.2f} "
          f"p99={percentile(intervals, 0.99):.2f} max={max(intervals):.2f} ms "
          f"shorter_than_{short:.2f}ms={sum(1 for i in intervals if i < short)}")


if __name__ == "__main__":
    main()
