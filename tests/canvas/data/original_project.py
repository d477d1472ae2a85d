#!/usr/bin/env python3
"""Writes a project file in the format's older layout:
binary keyed archives inside an XML property list, mutable arrays and
strings, colours in the platform's own coding, an older item record that
lacks some keys, and a string shared by two keys.

Usage: original_project.py OUTPUT
"""
import os
import plistlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from keyed_archive import NULL, UID, archive, class_entry  # noqa: E402


def color(space, key, text, class_uid):
    return {"NSColorSpace": space, key: text.encode() + b"\0", "$class": UID(class_uid)}


photo = {
    "$class": UID(3),
    "img": NULL, "pfimg": NULL, "maskimagepath": NULL, "maskstrimage": NULL, "bgimagepath": NULL,
    "index": 0, "ntypeview": 0,
    "nvpRotation": 12.5, "nvpRect": "{{10, 20}, {300, 200}}",
    "nvpimgRotation": -3.25, "nvpimgRect": "{{-5, -6}, {310, 212}}",
    "imgfile": UID(4), "pfimgfile": NULL, "offsetpt": "{0, 0}",
    "textAlignModel": 0, "nfontSize": 0, "isText": False, "isShadow": False, "tsblur": 0.0,
    "textstring": NULL, "fontname": NULL, "textcolor": NULL, "textshadowcolor": NULL,
}
# Written before "pfimgfile", "index" and "ntypeview" existed, keys in
# another order.
text = {
    "textstring": UID(10), "fontname": UID(12), "isText": True, "isShadow": True,
    "tsblur": 0.75, "textAlignModel": 1, "nfontSize": 36,
    "textcolor": UID(5), "textshadowcolor": UID(7), "offsetpt": "{2, -3}",
    "nvpRect": "{{400, 50}, {220, 80}}", "nvpRotation": 0.1,
    "nvpimgRect": "{{0, 0}, {220, 80}}", "nvpimgRotation": 0.0,
    "imgfile": NULL, "img": NULL, "$class": UID(3),
}
nodes = archive([
    "$null",
    {"NS.objects": [UID(2), UID(9)], "$class": UID(8)},
    photo,
    class_entry("NodeViewProperty", "NSObject"),
    "/home/ann/Pictures/beach.jpg",
    color(1, "NSRGB", "0.5 0.25 1", 6),
    class_entry("NSColor", "NSObject"),
    color(3, "NSWhite", "0.2 0.5", 6),
    class_entry("NSMutableArray", "NSArray", "NSObject"),
    text,
    {"NS.string": "Hello, collage", "$class": UID(11)},
    class_entry("NSMutableString", "NSString", "NSObject"),
    "Helvetica-Bold",
])

page = {
    "$class": UID(4),
    "nvpRect": "{{100, 150}, {1280, 800}}", "ntype": 2, "pagesize": "{1600.7, 1200.2}",
    "nrow": 3, "ncol": 4, "nplace": 12, "padrect": "{{5, 6}, {7, 8}}", "ntotal": 2,
    "bgimagepath": NULL, "themename": NULL,
    "isTransparence": False, "isGradient": True, "isLinear": True, "isBackGroundImage": False,
    "isBorder": True, "isShadow": True, "isHorizontal": False,
    "fangle": 45.5, "blur": 3.0, "nOpacity": 0.6, "nbordwidth": 2.5,
    "backgroundColor": UID(5), "gradientColorb": UID(7), "gradientColore": UID(8),
    "strBackgroundImage": UID(9), "shadowcolor": UID(10), "offsetval": "{4, -4}",
    "randomfillset": NULL, "rectArray": NULL, "divRects": NULL, "cgpath": NULL, "cgbigrect": NULL,
    "cbrect": "{{0, 0}, {0, 0}}",
}
pages = archive([
    "$null",
    {"NS.objects": [UID(2)], "$class": UID(3)},
    page,
    class_entry("NSMutableArray", "NSArray", "NSObject"),
    class_entry("CreatingCardProperty", "NSObject"),
    color(1, "NSRGB", "0.5 0.25 1", 6),
    class_entry("NSColor", "NSObject"),
    color(4, "NSWhite", "0.5", 6),
    color(5, "NSCMYK", "0 1 1 0", 6),
    "/usr/share/backgrounds/paper.png",
    {"NSColorSpace": 6, "NSCatalogName": "System", "NSColorName": "controlColor",
     "NSColor": UID(11), "$class": UID(6)},
    color(3, "NSWhite", "0.2 0.5", 6),
])

with open(sys.argv[1], "wb") as out:
    plistlib.dump({"nvpNodes": nodes, "ccpNodes": pages}, out, fmt=plistlib.FMT_XML)
