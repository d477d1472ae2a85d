#!/usr/bin/python3
"""Exports a collage page with PhotoCollage's own library, as its Save does.

Usage: photocollage_export.py WIDTH HEIGHT OUTPUT PHOTO...

Lays the photos out on a page of WIDTH x HEIGHT pixels the way the program
does (its column count rule, its cell packing), then renders and saves the
poster in the calling thread: each photo is opened, turned by its EXIF tag,
resized to its cell and pasted, the borders drawn, and the JPEG written.
Prints the seconds from reading the photos to the written file, so that the
interpreter's start-up and imports are not counted.
"""
import math
import random
import sys
import time

from photocollage import collage, render


def main():
    width, height, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    files = sys.argv[4:]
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
    print("%.6f %d %d" % (time.monotonic() - start, int(page.w), int(page.h)))


if __name__ == "__main__":
    main()
