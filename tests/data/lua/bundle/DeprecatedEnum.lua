__compat = { "enum:bundle" }
