// The target that owns the test programs' shared precompiled headers needs a
// source of its own.
