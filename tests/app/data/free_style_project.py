#!/usr/bin/env python3
"""Writes a "Free Style" project as another program writing the format does:
binary keyed archives inside an XML property list, rects as strings kept in
the item records themselves. Its photo item, turned, is smaller than its picture, which it shows turned
the other way and cut to the item; a text item, first and so beneath the
photo, lies where the picture would reach outside the item; an empty slot
carries an empty photo path.

Usage: free_style_project.py OUTPUT PICTURE
"""
import os
import plistlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from keyed_archive import NULL, UID, archive, class_entry, free_style_page  # noqa: E402


def item(rect, rotation, photo_rect, photo_rotation, imgfile, is_text=False, text=NULL, font=NULL,
         size=0, color=NULL):
    return {
        "$class": UID(3),
        "nvpRect": rect, "nvpRotation": rotation,
        "nvpimgRect": photo_rect, "nvpimgRotation": photo_rotation,
        "imgfile": imgfile, "offsetpt": "{0, 0}",
        "isText": is_text, "isShadow": False, "tsblur": 0.0, "textAlignModel": 0,
        "textstring": text, "fontname": font, "nfontSize": size,
        "textcolor": color, "textshadowcolor": color,
    }


nodes = archive([
    "$null",
    {"NS.objects": [UID(5), UID(2), UID(6)], "$class": UID(4)},
    item("{{60, 80}, {200, 150}}", 10.0, "{{-150, -112}, {500, 375}}", -5.0, UID(9)),
    class_entry("NodeViewProperty", "NSObject"),
    class_entry("NSMutableArray", "NSArray", "NSObject"),
    item("{{300, 200}, {260, 70}}", 0.0, "{{0, 0}, {260, 70}}", 0.0, NULL, True, UID(7), UID(8), 40, UID(10)),
    item("{{380, 60}, {150, 110}}", -8.0, "{{0, 0}, {150, 110}}", 0.0, UID(12)),
    "Hello there",
    "DejaVu Sans",
    sys.argv[2],
    {"NSColorSpace": 1, "NSRGB": b"0 0 0\0", "$class": UID(11)},
    class_entry("NSColor", "NSObject"),
    "",
])

pages = free_style_page(3)

with open(sys.argv[1], "wb") as out:
    plistlib.dump({"nvpNodes": nodes, "ccpNodes": pages}, out, fmt=plistlib.FMT_XML)
