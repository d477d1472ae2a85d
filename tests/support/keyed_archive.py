"""What the scripts writing project files as other programs do share: the
binary keyed archive those files keep inside their XML property list."""
import plistlib

UID = plistlib.UID
NULL = UID(0)


def archive(objects):
    return plistlib.dumps({
        "$version": 100000,
        "$archiver": "NSKeyedArchiver",
        "$top": {"root": UID(1)},
        "$objects": objects,
    }, fmt=plistlib.FMT_BINARY)


def class_entry(*chain):
    return {"$classname": chain[0], "$classes": list(chain)}


def free_style_page(ntotal):
    """The page archive of a plain white "Free Style" page of 1600 x 1200
    pixels with `ntotal` slots, as another program writing the format saves
    one."""
    page = {
        "$class": UID(3),
        "nvpRect": "{{100, 100}, {1100, 800}}", "ntype": 4, "pagesize": "{1600, 1200}",
        "nrow": 4, "ncol": 5, "nplace": 10, "padrect": "{{10, 10}, {10, 10}}", "ntotal": ntotal,
        "isTransparence": False, "isGradient": False, "isLinear": False, "isBackGroundImage": False,
        "isBorder": False, "isShadow": False, "isHorizontal": True,
        "fangle": 0.0, "blur": 0.0, "nOpacity": 0.5, "nbordwidth": 2.0,
        "backgroundColor": UID(5), "gradientColorb": UID(5), "gradientColore": UID(5),
        "strBackgroundImage": NULL, "shadowcolor": UID(5), "offsetval": "{0, 0}",
    }
    return archive([
        "$null",
        {"NS.objects": [UID(2)], "$class": UID(4)},
        page,
        class_entry("CreatingCardProperty", "NSObject"),
        class_entry("NSMutableArray", "NSArray", "NSObject"),
        {"NSColorSpace": 1, "NSRGB": b"1 1 1\0", "$class": UID(6)},
        class_entry("NSColor", "NSObject"),
    ])
