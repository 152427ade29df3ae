__compat = { "enum:writable" }
