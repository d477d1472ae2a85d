#!/usr/bin/python3
"""Exports a collage page with PhotoCollage's own library, as its Save does.

Usage: photocollage_export.py [--twice] WIDTH HEIGHT OUTPUT PHOTO...

Lays the photos out on a page of WIDTH x HEIGHT pixels the way the program
does (its column count rule, its cell packing), then renders and saves the
poster in the calling thread: each photo is opened, turned by its EXIF tag,
resized to its cell and pasted, the borders drawn, and the JPEG written.
Prints the seconds from reading the photos to the written file, so that the
interpreter's start-up and imports are not counted. With --twice the
whole export runs again in the same process and its seconds follow.
"""
import math
import random
import sys
import time

from photocollage import collage, render


def export(width, height, output, files):
    random.seed(1)
    start = time.monotonic()
    photos = render.build_photolist(files)
    ratio = 1.0 * height / width
    average = sum(1.0 * p.h / p.w for p in photos) / len(photos)
    columns = int(round(math.sqrt(average / ratio * 2 * len(photos))))
    page = collage.Page(1.0, ratio, columns)
    for photo in photos:
        page.add_cell(photo)
    page.adjust()
    page.scale_to_fit(width, height)
    task = render.RenderingTask(page, output_file=output,
                                border_width=0.01 * max(page.w, page.h),
                                border_color=(0, 0, 0))
    task.run()
    return time.monotonic() - start, page


def main():
    args = sys.argv[1:]
    twice = args[:1] == ["--twice"]
    if twice:
        args = args[1:]
    width, height, output = int(args[0]), int(args[1]), args[2]
    files = args[3:]
    seconds, page = export(width, height, output, files)
    line = "%.6f %d %d" % (seconds, int(page.w), int(page.h))
    if twice:
        line += " %.6f" % export(width, height, output, files)[0]
    print(line)


if __name__ == "__main__":
    main()
