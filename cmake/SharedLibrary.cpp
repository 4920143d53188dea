// The shared library's own translation unit: everything it exports comes from qvapi_core, which
// is linked in whole.
