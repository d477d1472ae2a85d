#!/usr/bin/env python3
"""Writes a "Free Style" project whose text items set every attribute a text
item saves: font, size, text and shadow colours (RGB and grey, with and
without alpha), each alignment, the shadow on and off with its strength and
offset, and a tilt; beside them a photo item whose picture is not there.

Usage: text_items_project.py OUTPUT
"""
import os
import plistlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from keyed_archive import NULL, UID, archive, class_entry, free_style_page  # noqa: E402

NODE_CLASS = UID(2)
COLOR_CLASS = UID(3)
ARRAY_CLASS = UID(4)


def text_item(rect, tilt, string, font, size, align, color, shadow_color, shadow, strength, offset):
    return {
        "$class": NODE_CLASS,
        "img": NULL, "pfimg": NULL, "maskimagepath": NULL, "maskstrimage": NULL, "bgimagepath": NULL,
        "index": 0, "ntypeview": 0,
        "nvpRect": rect, "nvpRotation": tilt,
        "nvpimgRect": "{{0, 0}, {%s}}" % rect.split("{")[-1].rstrip("}"), "nvpimgRotation": 0.0,
        "imgfile": NULL, "pfimgfile": NULL, "offsetpt": offset,
        "isText": True, "isShadow": shadow, "tsblur": strength, "textAlignModel": align,
        "textstring": string, "fontname": font, "nfontSize": size,
        "textcolor": color, "textshadowcolor": shadow_color,
    }


def color(space, key, text):
    return {"NSColorSpace": space, key: text.encode() + b"\0", "$class": COLOR_CLASS}


objects = [
    "$null",
    {"NS.objects": [UID(5), UID(6), UID(7), UID(8)], "$class": ARRAY_CLASS},
    class_entry("NodeViewProperty", "NSObject"),
    class_entry("NSColor", "NSObject"),
    class_entry("NSMutableArray", "NSArray", "NSObject"),
]
# Indices 5 to 8 are the items; the strings and colours they name follow.
strings = {}


def ref(value):
    if value not in strings:
        strings[value] = len(objects) + 4 + len(strings)
    return UID(strings[value])


items = [
    text_item("{{40, 500}, {420, 90}}", 0.0, ref("Left, shadowed"), ref("DejaVu Serif"), 48, 0,
              ref(("rgb", "0.9 0.1 0.2")), ref(("gray", "0.25 0.6")), True, 0.85, "{4, -6}"),
    text_item("{{500, 420}, {360, 120}}", -17.5, ref("Centred and tilted"), ref("DejaVu Sans Mono"), 30, 1,
              ref(("rgba", "0.1 0.5 0.3 0.5")), ref(("rgb", "0 0 1")), True, 0.3, "{-2.5, 3.25}"),
    {
        "$class": NODE_CLASS,
        "nvpRect": "{{120, 120}, {300, 200}}", "nvpRotation": 6.0,
        "nvpimgRect": "{{-20, -10}, {340, 230}}", "nvpimgRotation": -2.0,
        "imgfile": ref("/photos/missing.jpg"), "offsetpt": "{0, 0}",
        "isText": False, "isShadow": False, "tsblur": 0.0, "textAlignModel": 0,
        "textstring": NULL, "fontname": NULL, "nfontSize": 0, "textcolor": NULL, "textshadowcolor": NULL,
    },
    text_item("{{900, 80}, {500, 200}}", 33.0, ref("Right, no shadow\nsecond line"), ref("DejaVu Sans"), 72, 2,
              ref(("gray", "0.1")), ref(("gray", "0.7 1")), False, 0.0, "{0, 0}"),
]
objects += items
for value, _ in sorted(strings.items(), key=lambda entry: entry[1]):
    if isinstance(value, tuple):
        kind, text = value
        objects.append(color(3, "NSWhite", text) if kind == "gray" else color(1, "NSRGB", text))
    else:
        objects.append(value)
nodes = archive(objects)

pages = free_style_page(1)

with open(sys.argv[1], "wb") as out:
    plistlib.dump({"nvpNodes": nodes, "ccpNodes": pages}, out, fmt=plistlib.FMT_XML)
