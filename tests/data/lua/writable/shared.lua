return "writable"
