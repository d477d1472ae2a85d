#!/usr/bin/env python3
"""Checks a project file with Python's own property list reader, which reads
the layout independently of ours. The file's first item record must carry the text
colour RGB (0.5, 0.25, 1) and the text shadow colour grey 0.2 at alpha 0.5.

Usage: check_project.py FILE; prints "ok" or the first thing wrong.
"""
import plistlib
import struct
import sys

NODE_KEYS = ["img", "pfimg", "maskimagepath", "maskstrimage", "bgimagepath", "index", "ntypeview",
             "nvpRotation", "nvpRect", "nvpimgRotation", "nvpimgRect", "imgfile", "pfimgfile", "offsetpt",
             "textAlignModel", "nfontSize", "isText", "isShadow", "tsblur", "textstring", "fontname",
             "textcolor", "textshadowcolor"]
PAGE_KEYS = ["nvpRect", "ntype", "pagesize", "nrow", "ncol", "nplace", "padrect", "ntotal", "bgimagepath",
             "themename", "isTransparence", "isGradient", "isLinear", "isBackGroundImage", "isBorder",
             "isShadow", "isHorizontal", "fangle", "blur", "nOpacity", "nbordwidth", "backgroundColor",
             "gradientColorb", "gradientColore", "strBackgroundImage", "shadowcolor", "offsetval",
             "randomfillset", "rectArray", "divRects", "cgpath", "cgbigrect", "cbrect"]
NODE_RESERVED = {"img": "nil", "pfimg": "nil", "maskimagepath": "nil", "maskstrimage": "nil",
                 "bgimagepath": "nil", "pfimgfile": "nil", "index": 0, "ntypeview": 0}
PAGE_RESERVED = {"bgimagepath": "nil", "themename": "nil", "randomfillset": "nil", "rectArray": "nil",
                 "divRects": "nil", "cgpath": "nil", "cgbigrect": "nil", "cbrect": "{{0, 0}, {0, 0}}"}
FLOAT_KEYS = {"NodeViewProperty": ["nvpRotation", "nvpimgRotation", "tsblur"],
              "CreatingCardProperty": ["fangle", "blur", "nOpacity", "nbordwidth"]}


def fail(message):
    print(message)
    sys.exit(1)


def records(data, class_name, keys, reserved):
    top = plistlib.loads(data)
    if top.get("$archiver") != "NSKeyedArchiver" or top.get("$version") != 100000:
        fail(f"{class_name}: not a keyed archive header")
    objects = top["$objects"]
    if objects[0] != "$null":
        fail(f"{class_name}: $objects does not start with $null")
    deref = lambda uid: objects[uid.data]
    root = deref(top["$top"]["root"])
    if deref(root["$class"])["$classname"] not in ("NSArray", "NSMutableArray"):
        fail(f"{class_name}: root is not an array")
    result = []
    for ref in root["NS.objects"]:
        record = deref(ref)
        entry = deref(record["$class"])
        if entry["$classname"] != class_name or entry["$classes"] != [class_name, "NSObject"]:
            fail(f"{class_name}: class entry {entry}")
        written = [k for k in record if k != "$class"]
        if written != keys:
            fail(f"{class_name}: keys {written}")
        for key, empty in reserved.items():
            value = record[key]
            if empty == "nil":
                if not isinstance(value, plistlib.UID) or deref(value) != "$null":
                    fail(f"{class_name}: reserved {key} is {value!r}, not $null")
            elif value != empty:
                fail(f"{class_name}: reserved {key} is {value!r}")
        for key in FLOAT_KEYS[class_name]:
            value = record[key]
            if struct.unpack("f", struct.pack("f", value))[0] != value:
                fail(f"{class_name}: {key} = {value!r} is not a 32-bit float")
        result.append((record, deref))
    return result


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    if not raw.startswith(b"<?xml"):
        fail("the project file is not an XML property list")
    root = plistlib.loads(raw, fmt=plistlib.FMT_XML)
    if sorted(root) != ["ccpNodes", "nvpNodes"]:
        fail(f"root keys {sorted(root)}")
    nodes = records(root["nvpNodes"], "NodeViewProperty", NODE_KEYS, NODE_RESERVED)
    pages = records(root["ccpNodes"], "CreatingCardProperty", PAGE_KEYS, PAGE_RESERVED)
    if len(pages) != 1:
        fail(f"{len(pages)} page records")
    if not nodes:
        fail("no item records to check colours on")
    first, deref = nodes[0]
    text_color = deref(first["textcolor"])
    if text_color.get("NSColorSpace") != 1 or text_color.get("NSRGB") != b"0.5 0.25 1\0":
        fail(f"text colour {text_color}")
    shadow = deref(first["textshadowcolor"])
    if shadow.get("NSColorSpace") != 3 or shadow.get("NSWhite") != b"0.2 0.5\0":
        fail(f"text shadow colour {shadow}")
    print("ok")


main()
