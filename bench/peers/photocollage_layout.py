#!/usr/bin/python3
"""Lays out COUNT photos on a page with PhotoCollage's own library.

Usage: photocollage_layout.py COUNT WIDTH HEIGHT REPEATS

The photos alternate between 1600 x 1200 and 1200 x 1600, as on the page
the layout benchmark lays out. Each repeat builds the page the way the
program does (its column count rule, its cell packing, the column heights
adjusted) and scales it to WIDTH x HEIGHT; no picture is read. Prints the
median CPU seconds of one layout (the layout is single-threaded on both
sides, and CPU time holds on a busy machine), without the interpreter's
start-up.
"""
import math
import random
import statistics
import sys
import time

from photocollage import collage


def layout(photos, width, height):
    ratio = 1.0 * height / width
    average = sum(1.0 * p.h / p.w for p in photos) / len(photos)
    columns = max(1, int(round(math.sqrt(average / ratio * 2 * len(photos)))))
    page = collage.Page(1.0, ratio, columns)
    for photo in photos:
        page.add_cell(photo)
    page.adjust()
    page.scale_to_fit(width, height)
    return page


def main():
    count, width, height, repeats = (int(a) for a in sys.argv[1:5])
    photos = [collage.Photo("photo-%d.jpg" % i, 1200 if i % 2 else 1600, 1600 if i % 2 else 1200)
              for i in range(count)]
    times = []
    for _ in range(repeats):
        random.seed(1)
        start = time.process_time()
        layout(photos, width, height)
        times.append(time.process_time() - start)
    print("%.9f" % statistics.median(times))


if __name__ == "__main__":
    main()
