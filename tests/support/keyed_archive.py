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
